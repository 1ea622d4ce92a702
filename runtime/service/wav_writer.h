#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <cstdint>

namespace com::quandrel::veltor::service {

// Writes 16-bit PCM sound as a RIFF/WAVE file: the header first, with its sizes filled in
// when the file is finished.
class WavWriter {
 public:
  WavWriter() = default;
  WavWriter(const WavWriter&) = delete;
  WavWriter& operator=(const WavWriter&) = delete;
  ~WavWriter();

  bool Open(const QString& path, int sample_rate, int channels);
  bool Append(const QByteArray& samples);
  // Fills in the sizes and closes the file; true when everything reached the disk.
  bool Finish();

  int64_t data_bytes() const { return data_bytes_; }
  bool is_open() const { return file_.isOpen(); }

  // The 44-byte header of a file with that many bytes of samples.
  static QByteArray Header(int sample_rate, int channels, int64_t data_bytes);

 private:
  QFile file_;
  int sample_rate_ = 0;
  int channels_ = 0;
  int64_t data_bytes_ = 0;
  bool failed_ = false;
};

}  // namespace com::quandrel::veltor::service
