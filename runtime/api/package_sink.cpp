#include "api/package_sink.h"
#include "api/reply_body.h"

#include <QDateTime>
#include <QFileInfo>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <veltor/veltor_settings.h>

#include "app/private_files.h"
#include "domain/log_category.h"
#include "veltor_sdkcore_business.h"

namespace com::quandrel::veltor::api {

namespace {

constexpr qint64 kChunk = 16384;

// Whether the reply's status says that its body is the package (and not an error answer).
bool CarriesPackage(QNetworkReply* reply) {
  const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  if (!status.isValid()) return reply->error() == QNetworkReply::NoError;
  const int code = status.toInt();
  return code >= 200 && code < 300;
}

}  // namespace

PackageSink::PackageSink(const QString& target, bool packed, QCryptographicHash::Algorithm algorithm,
                         int64_t max_bytes)
    : target_(target), packed_(packed), max_bytes_(max_bytes), algorithm_(algorithm), hash_(algorithm) {}

PackageSink::~PackageSink() { CloseStream(); }

void PackageSink::Attach(const std::shared_ptr<PackageSink>& sink, QNetworkReply* reply) {
  // The sink takes the bytes out as they come, so the network layer reads no further ahead
  // than a little and what waits in memory stays small however fast the server sends.
  new ReplyBody(reply);
  reply->setReadBufferSize(ReplyBody::kReadAhead);
  QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [sink, reply] {
    reply->setReadBufferSize(ReplyBody::kReadAhead);
    const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
    if (CarriesPackage(reply) && length.isValid() && length.toLongLong() > sink->max_bytes_) sink->Cut(reply);
  });
  QObject::connect(reply, &QNetworkReply::readyRead, reply, [sink, reply] { sink->Take(reply); });
}

void PackageSink::Take(QNetworkReply* reply) {
  if (!CarriesPackage(reply)) {
    // The server's error answer is kept for the error handling, as long as it is an answer.
    ReplyBody* answer = ReplyBody::Of(reply);
    if (answer == nullptr || too_large_) return;
    answer->bytes += reply->readAll();
    if (answer->bytes.size() > settings::kReplyMaxBytes) {
      answer->bytes.clear();
      Cut(reply);
    }
    return;
  }
  for (QByteArray chunk = reply->read(kChunk); !chunk.isEmpty(); chunk = reply->read(kChunk)) {
    if (!too_large_) Feed(reply, chunk);
  }
}

void PackageSink::Feed(QNetworkReply* reply, const QByteArray& chunk) {
  if (!opened_ && !Open()) write_failed_ = true;
  received_ += chunk.size();
  if (received_ > max_bytes_) return Cut(reply);
  hash_.addData(chunk);
  if (write_failed_) return;
  if (!packed_) {
    if (file_.write(chunk) != chunk.size()) write_failed_ = true;
    return;
  }
  if (decode_failed_) return;
  const int32_t result = vt_sdkcore_business_decompress_stream_update(stream_, chunk.constData(), size_t(chunk.size()));
  if (result != 0) VT_LOG(Error).noquote() << "vt_sdkcore_business_decompress_stream_update err " << result;
  if (result == VT_BUSINESS_STREAM_WRITE_ERROR) write_failed_ = true;
  if (result == VT_BUSINESS_STREAM_ZSTD_ERROR) decode_failed_ = true;
  if (result == VT_BUSINESS_STREAM_TOO_LARGE) Cut(reply);
}

void PackageSink::Cut(QNetworkReply* reply) {
  if (too_large_) return;
  too_large_ = true;
  VT_LOG(Error).noquote() << "package larger than allowed, download stopped: " << target_;
  CloseStream();
  staged_.reset();  // nothing of it stays on disk
  reply->abort();
}

bool PackageSink::Open() {
  opened_ = true;
  first_byte_ms_ = QDateTime::currentMSecsSinceEpoch();
  // A target that could not be named safely is never written.
  if (target_.isEmpty() || !util::PrivateFiles::MakePath(QFileInfo(target_).absolutePath())) return false;
  staged_ = std::make_unique<util::StagedFile>(target_);
  if (!staged_->IsCreated()) return false;
  if (packed_) {
    stream_ = vt_sdkcore_business_decompress_stream_start_bounded(staged_->NativePath().constData(),
                                                                  uint64_t(max_bytes_));
    return stream_ != nullptr;
  }
  file_.setFileName(staged_->Path());
  return file_.open(QIODevice::WriteOnly | QIODevice::Truncate);
}

bool PackageSink::CloseStream() {
  bool closed = true;
  if (stream_) closed = vt_sdkcore_business_decompress_stream_end(stream_) == 0;
  stream_ = nullptr;
  if (file_.isOpen()) {
    closed = file_.flush() && closed;
    file_.close();
    closed = closed && file_.error() == QFileDevice::NoError;
  }
  return closed;
}

PackageSink::Outcome PackageSink::Finish(QNetworkReply* reply, const QString& digest) {
  if (!too_large_) Take(reply);
  if (too_large_) return Outcome::kTooLarge;
  if (!opened_ && !Open()) write_failed_ = true;  // an empty body still gets its (empty) file
  if (!CloseStream()) write_failed_ = true;
  if (write_failed_ || !staged_ || !staged_->IsCreated()) {
    VT_LOG(Error).noquote() << "open file error" << target_;
    return Outcome::kWriteFailed;
  }
  // The published digest is of the bytes as they arrived, before any decompression.
  if (QString::fromLatin1(hash_.result().toHex()) != digest) return Outcome::kDigestMismatch;
  if (decode_failed_) {
    // Bytes that match their digest but do not decompress would only store a damaged package.
    VT_LOG(Error).noquote() << "package stream does not decompress" << staged_->Path();
    return Outcome::kDigestMismatch;
  }
  // A plain file is checked once more as it lies on disk, so only bytes that match reach the target.
  if (!packed_ && staged_->Digest(algorithm_) != digest) {
    return Outcome::kDigestMismatch;
  }
  return staged_->Commit() ? Outcome::kStored : Outcome::kWriteFailed;
}

}  // namespace com::quandrel::veltor::api
