/*
 * Writes a sound file whose length is not known until the end. Open puts down a header with a data
 * size of 0 to hold the place, Append adds samples behind it and counts the bytes, and Finish
 * writes the header again over the first 44 bytes. A failed write in Append sticks in failed_
 * until the next Open, so Finish reports it as well.
 */
#include "service/wav_writer.h"

#include <QtEndian>
#include <algorithm>

#include "app/private_files.h"

namespace com::quandrel::veltor::service {
namespace {

constexpr int kBitsPerSample = 16;

void Put32(QByteArray& out, uint32_t value) {
  char bytes[4];
  qToLittleEndian(value, bytes);
  out.append(bytes, 4);
}

void Put16(QByteArray& out, uint16_t value) {
  char bytes[2];
  qToLittleEndian(value, bytes);
  out.append(bytes, 2);
}

}  // namespace

// A file left open still gets its sizes, but the result is lost; call Finish to learn of a
// failure.
WavWriter::~WavWriter() {
  if (file_.isOpen()) Finish();
}

// With 44100 Hz and 2 channels a block is 2 * 16 / 8 = 4 bytes and the byte rate 176400. 1000
// bytes of samples give a RIFF size of 1036, as that field leaves out the first 8 of the 44 header
// bytes.
QByteArray WavWriter::Header(int sample_rate, int channels, int64_t data_bytes) {
  // The cap keeps 36 + data within 32 bits; without it the RIFF size would wrap.
  const auto data = static_cast<uint32_t>(std::min<int64_t>(data_bytes, UINT32_MAX - 36));
  const int block = channels * kBitsPerSample / 8;
  QByteArray header;
  header.append("RIFF");
  Put32(header, 36 + data);
  header.append("WAVEfmt ");
  Put32(header, 16);
  Put16(header, 1);  // PCM
  Put16(header, static_cast<uint16_t>(channels));
  Put32(header, static_cast<uint32_t>(sample_rate));
  Put32(header, static_cast<uint32_t>(sample_rate * block));
  Put16(header, static_cast<uint16_t>(block));
  Put16(header, kBitsPerSample);
  header.append("data");
  Put32(header, data);
  return header;
}

bool WavWriter::Open(const QString& path, int sample_rate, int channels) {
  file_.setFileName(path);
  sample_rate_ = sample_rate;
  channels_ = channels;
  data_bytes_ = 0;
  failed_ = false;
  if (!util::PrivateFiles::Open(file_, QIODevice::WriteOnly | QIODevice::Truncate)) return false;
  const QByteArray header = Header(sample_rate_, channels_, 0);
  return file_.write(header) == header.size();
}

bool WavWriter::Append(const QByteArray& samples) {
  if (!file_.isOpen()) return false;
  if (file_.write(samples) != samples.size()) failed_ = true;
  data_bytes_ += samples.size();
  return !failed_;
}

bool WavWriter::Finish() {
  if (!file_.isOpen()) return false;
  const QByteArray header = Header(sample_rate_, channels_, data_bytes_);
  // flush comes before close, which returns no result, so a late write error still counts.
  const bool written = file_.seek(0) && file_.write(header) == header.size() && file_.flush();
  file_.close();
  return written && !failed_;
}

}  // namespace com::quandrel::veltor::service
