#pragma once

#include <QCryptographicHash>
#include <QFile>
#include <QString>

#include <cstdint>
#include <memory>

#include "app/staged_file.h"

class QNetworkReply;
struct vt_business_stream;

namespace com::quandrel::veltor::api {

// Takes a package download's body as it arrives and writes it to a staged file beside the
// target, so that no package is ever held whole in memory: a packed package goes through
// the bounded decompression stream, any other file is written as it comes, and every byte
// is hashed on its way. The body may bring no more than it declared and no more than the
// cap; a reply that announces or brings more is aborted and the download counts as too
// large. A failed reply's body (the server's error answer) is left in the reply, bounded,
// for the error handling. Main thread only.
class PackageSink {
 public:
  enum class Outcome { kStored, kDigestMismatch, kWriteFailed, kTooLarge };

  PackageSink(const QString& target, bool packed, QCryptographicHash::Algorithm algorithm, int64_t max_bytes);
  ~PackageSink();
  PackageSink(const PackageSink&) = delete;
  PackageSink& operator=(const PackageSink&) = delete;

  // Takes the reply's bytes from now on (connect before the event loop runs again).
  static void Attach(const std::shared_ptr<PackageSink>& sink, QNetworkReply* reply);
  // The reply was cut because it brought, or announced, more than allowed.
  bool TooLarge() const { return too_large_; }
  // Once the reply finished without error: takes what is left, completes the file, checks the
  // digest (of the bytes as they arrived, before decompression) and moves the file over the
  // target. When the first byte arrived (ms since the epoch; 0 before any).
  Outcome Finish(QNetworkReply* reply, const QString& digest);
  int64_t FirstByteTime() const { return first_byte_ms_; }

 private:
  void Take(QNetworkReply* reply);
  void Feed(QNetworkReply* reply, const QByteArray& chunk);
  void Cut(QNetworkReply* reply);
  bool Open();
  bool CloseStream();

  QString target_;
  bool packed_;
  int64_t max_bytes_;
  QCryptographicHash::Algorithm algorithm_;
  QCryptographicHash hash_;
  std::unique_ptr<util::StagedFile> staged_;
  QFile file_;
  vt_business_stream* stream_ = nullptr;
  int64_t received_ = 0;
  int64_t first_byte_ms_ = 0;
  bool opened_ = false;
  bool write_failed_ = false;
  bool decode_failed_ = false;
  bool too_large_ = false;
};

}  // namespace com::quandrel::veltor::api
