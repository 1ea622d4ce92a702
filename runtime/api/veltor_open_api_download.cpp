// The package download pipeline: a finished reply is checked against the published digest
// (packed packages are decompressed on their way to disk) and only then replaces the file
// in place. A download never writes its target directly: it writes a file of its own
// beside it (another runtime may be fetching the same package at the same time) and
// renames that over the target once everything was written and checked. A write, close or
// rename that fails is a failure and leaves the file in place as it was.
#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QNetworkReply>

#include "api/launch_timeline.h"
#include "api/open_api_errors.h"
#include "api/veltor_open_api.h"
#include "app/performance_recorder.h"
#include "app/private_files.h"
#include "app/staged_file.h"
#include "domain/json_util.h"
#include "domain/log_category.h"
#include "storage/stored_packages.h"
#include "veltor_sdkcore_business.h"

namespace com::quandrel::veltor::api {

namespace JsonUtil = util::JsonUtil;
using util::PrivateFiles;
using util::StagedFile;

namespace {

constexpr qint64 kChunk = 16384;

int64_t NowMs() { return QDateTime::currentMSecsSinceEpoch(); }

void AddPerformance(const char* name, int64_t start) {
  const int64_t end = NowMs();
  util::PerformanceRecorder::GetInstance().Add("loadPackage", name, start, end, static_cast<int32_t>(end - start));
}

QString Hex(QCryptographicHash& hash) { return QString::fromLatin1(hash.result().toHex()); }

}  // namespace

// What a package form stores, with the names of its performance records (none when null).
struct VeltorOpenApi::PackageWrite {
  QString target;
  PackageSource source;
  int64_t start_time = 0;
  const char* download_record = nullptr;
  const char* unpack_record = nullptr;
};

PackageSource VeltorOpenApi::SelectPackageSource(const Json& package) { return PackageSource::Select(package); }

VeltorOpenApi::StoreResult VeltorOpenApi::StorePackage(QNetworkReply* reply, const PackageWrite& write) {
  // A target that could not be named safely is never written.
  if (write.target.isEmpty() || !PrivateFiles::MakePath(QFileInfo(write.target).absolutePath())) {
    VT_LOG(Error).noquote() << "open file error: no usable target for " << write.source.url;
    return StoreResult::kOpenFailed;
  }
  const auto algorithm = static_cast<QCryptographicHash::Algorithm>(write.source.hashAlgorithm);
  const StoreResult result = write.source.fileType == PackageSource::kPacked ? StorePacked(reply, write, algorithm)
                                                                              : StoreZip(reply, write, algorithm);
  // What now lies on disk is what later starts check the package against.
  if (result == StoreResult::kStored) service::StoredPackages::Remember(write.target);
  return result;
}

VeltorOpenApi::StoreResult VeltorOpenApi::StorePacked(QNetworkReply* reply, const PackageWrite& write,
                                                      QCryptographicHash::Algorithm algorithm) {
  QCryptographicHash hash(algorithm);
  const int64_t t0 = NowMs();
  StagedFile staged(write.target);
  vt_business_stream* stream =
      staged.IsCreated() ? vt_sdkcore_business_decompress_stream_start(staged.NativePath()) : nullptr;
  if (!stream) {
    VT_LOG(Error).noquote() << "open file error" << write.target;
    return StoreResult::kOpenFailed;
  }
  bool written = true;
  bool decoded = true;
  for (QByteArray chunk = reply->read(kChunk); !chunk.isEmpty(); chunk = reply->read(kChunk)) {
    const int32_t result = vt_sdkcore_business_decompress_stream_update(stream, chunk.constData(), chunk.size());
    if (result != 0) VT_LOG(Error).noquote() << "vt_sdkcore_business_decompress_stream_update err " << result;
    if (result == VT_BUSINESS_STREAM_WRITE_ERROR) written = false;
    if (result == VT_BUSINESS_STREAM_ZSTD_ERROR) decoded = false;
    hash.addData(chunk);
  }
  if (write.download_record) AddPerformance(write.download_record, write.start_time);
  if (vt_sdkcore_business_decompress_stream_end(stream) != 0) written = false;
  if (write.unpack_record) AddPerformance(write.unpack_record, t0);
  if (!written) {
    VT_LOG(Error).noquote() << "write file error" << staged.Path();
    return StoreResult::kOpenFailed;
  }
  // The published digest is of the compressed bytes, which never reach the disk: it is
  // taken over exactly the bytes this download alone decompressed into its own file.
  if (Hex(hash) != write.source.digest) return StoreResult::kDigestMismatch;
  // Bytes that match their digest but do not decompress would only store a damaged package
  // under the final name; they fail like a package that does not match.
  if (!decoded) {
    VT_LOG(Error).noquote() << "package stream does not decompress" << staged.Path();
    return StoreResult::kDigestMismatch;
  }
  return staged.Commit() ? StoreResult::kStored : StoreResult::kOpenFailed;
}

VeltorOpenApi::StoreResult VeltorOpenApi::StoreZip(QNetworkReply* reply, const PackageWrite& write,
                                                   QCryptographicHash::Algorithm algorithm) {
  const QByteArray body = reply->readAll();
  if (write.download_record) AddPerformance(write.download_record, write.start_time);
  StagedFile staged(write.target);
  if (!staged.Write(body)) {
    VT_LOG(Error).noquote() << "open file error" << write.target;
    return StoreResult::kOpenFailed;
  }
  // The digest is checked on the file as written, so only bytes that match it can be moved
  // into place.
  if (staged.Digest(algorithm) != write.source.digest) return StoreResult::kDigestMismatch;
  return staged.Commit() ? StoreResult::kStored : StoreResult::kOpenFailed;
}

bool VeltorOpenApi::WriteFile(const QString& target, const QByteArray& body) {
  StagedFile staged(target);
  if (!staged.Write(body)) {
    VT_LOG(Error).noquote() << "write file error" << target;
    return false;
  }
  return staged.Commit();
}

// ---- base-library form

void VeltorOpenApi::WatchDownload(QNetworkReply* reply, const QString& target, const PackageSource& source,
                                  int64_t start_time, ResultCallback callback) {
  OnReplyFinished(reply, [this, target, source, start_time, callback](QNetworkReply* r) {
    OnDownloadBaseLibraryFinished(r, target, source, start_time, callback);
  });
}

void VeltorOpenApi::OnDownloadBaseLibraryFinished(QNetworkReply* reply, const QString& target,
                                                  const PackageSource& source, int64_t start_time,
                                                  const ResultCallback& callback) {
  LaunchTimeline::Instance().Record("DownloadBaseLibrary finished", 3);
  if (reply->error() != QNetworkReply::NoError) {
    callback(static_cast<int32_t>(StoreResult::kTransferFailed));
    return;
  }
  const auto result = StorePackage(reply, {target, source, start_time, "downloadFramework", "unzipFramework"});
  callback(static_cast<int32_t>(result));
}

// ---- update form

void VeltorOpenApi::OnDownloadPackageFinished(QNetworkReply* reply, const AppletDownload& download) {
  // A failed transfer is not tested here: whatever arrived fails the digest check.
  const auto result = StorePackage(reply, {download.target, download.source, 0, nullptr, nullptr});
  if (result == StoreResult::kDigestMismatch) {
    VT_LOG(Error).noquote() << "GetAppletInfo md5 fail";
  } else if (result == StoreResult::kOpenFailed) {
    VT_LOG(Info).noquote() << "DownloadPackage cannot write " << download.target;
  } else if (link_) {
    link_->NotifyUpdateReady();
  }
}

// ---- applet form

void VeltorOpenApi::OnDownloadAppletFinished(QNetworkReply* reply, const AppletDownload& download) {
  if (reply->error() != QNetworkReply::NoError) {
    DecrementPending();
    Fail(download.kind, HandleOpenApiError(reply));
    return;
  }
  const auto result =
      StorePackage(reply, {download.target, download.source, download.start_time, "downloadPackage", "unzipApp"});
  if (result == StoreResult::kDigestMismatch) {
    VT_LOG(Error).noquote() << "GetAppletInfo md5 fail";
    Fail(download.kind, OpenApiErrors::AppletDigestError());
  } else if (result == StoreResult::kOpenFailed) {
    // The launch must not wait for a package that will never arrive.
    DecrementPending();
    Fail(download.kind, OpenApiErrors::AppletOpenError());
  } else {
    CompleteAppletPackage(download);
  }
}

void VeltorOpenApi::DecrementPending() {
  std::lock_guard<std::mutex> lock(download_lock_);
  --pending_package_count_;
}

void VeltorOpenApi::CompleteAppletPackage(const AppletDownload& download) {
  if (download.explicit_list) return;
  bool more = false;
  {
    std::lock_guard<std::mutex> lock(download_lock_);
    --pending_package_count_;
    LaunchTimeline::Instance().Record("DownloadApplet success: " + download.name.toStdString(), 3);
    more = pending_package_count_ != 0 && download.applet.hasSubPackages;
  }
  if (!more) emit DownloadAppletDone(download.applet, false);
}

// ---- file form

void VeltorOpenApi::Download(const QString& location, const QString& target, DoneCallback callback) {
  OnReplyFinished(network_manager_->get(BuildRequest(ServerUrl(location), {})),
                  [this, location, target, callback](QNetworkReply* reply) {
                    OnDownloadFinished(reply, location, target, callback);
                  });
}

void VeltorOpenApi::OnDownloadFinished(QNetworkReply* reply, const QString& location, const QString& target,
                                       const DoneCallback& callback) {
  if (reply->error() != QNetworkReply::NoError) {
    VT_LOG(Error).noquote() << "OpenApi::Download error: " << location << reply->errorString();
    callback(false);
    return;
  }
  VT_LOG(Debug).noquote() << "OpenApi::Download finished" << target;
  VT_LOG(Trace).noquote() << location;
  if (!PrivateFiles::MakePath(QFileInfo(target).absolutePath()) || !WriteFile(target, reply->readAll())) {
    VT_LOG(Error).noquote() << "OpenApi::Download rename file error";
    VT_LOG(Trace).noquote() << location;
    callback(false);
    return;
  }
  callback(true);
}

}  // namespace com::quandrel::veltor::api
