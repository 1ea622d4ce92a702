// The package download pipeline: a finished reply is checked against the published digest
// (packed packages are decompressed on their way to disk) and only then replaces the file
// in place. A download never writes its target directly: it writes target + ".downloading"
// and renames that over the target once everything was written and checked.
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkReply>

#include <cstdio>

#include "api/launch_timeline.h"
#include "api/open_api_errors.h"
#include "api/veltor_open_api.h"
#include "app/json_util.h"
#include "app/log_category.h"
#include "app/performance_recorder.h"
#include "storage/package_store.h"
#include "veltor_sdkcore_business.h"

namespace com::quandrel::veltor::api {

namespace JsonUtil = util::JsonUtil;
using service::PackageStore;

namespace {

constexpr qint64 kChunk = 16384;

int64_t NowMs() { return QDateTime::currentMSecsSinceEpoch(); }

void AddPerformance(const char* name, int64_t start) {
  const int64_t end = NowMs();
  util::PerformanceRecorder::GetInstance().Add("loadPackage", name, start, end, static_cast<int32_t>(end - start));
}

QString TempPath(const QString& target) { return target + ".downloading"; }

// Moves the finished temporary file over the target in one step; the old target stays
// until then. On failure the temporary file goes and the target is untouched.
bool Replace(const QString& target) {
  const bool ok = std::rename(QFile::encodeName(TempPath(target)).constData(), QFile::encodeName(target).constData()) == 0;
  if (!ok) QFile::remove(TempPath(target));
  return ok;
}

}  // namespace

// What a package form stores, with the names of its performance records (empty: none).
struct VeltorOpenApi::PackageWrite {
  QString target;
  PackageSource source;
  int64_t start_time = 0;
  const char* download_record = nullptr;
  const char* unpack_record = nullptr;
};

PackageSource VeltorOpenApi::SelectPackageSource(const Json& package) {
  PackageSource source;
  const QString packed_url = JsonUtil::GetQString(package, "vkpkgUrl");
  if (!packed_url.isEmpty()) {
    source = {packed_url, JsonUtil::GetQString(package, "vkpkgSha256"), QCryptographicHash::Sha256,
              PackageSource::kPacked};
  } else if (!JsonUtil::GetQString(package, "fileUrl").isEmpty()) {
    source = {JsonUtil::GetQString(package, "fileUrl"), JsonUtil::GetQString(package, "fileMd5"),
              QCryptographicHash::Md5, PackageSource::kZip};
  } else {
    source = {JsonUtil::GetQString(package, "downUrl"), JsonUtil::GetQString(package, "downMd5"),
              QCryptographicHash::Md5, PackageSource::kZip};
  }
  return source;
}

VeltorOpenApi::StoreResult VeltorOpenApi::StorePackage(QNetworkReply* reply, const PackageWrite& write) {
  if (write.target.isEmpty()) return StoreResult::kOpenFailed;
  QDir().mkpath(QFileInfo(write.target).absolutePath());
  const auto algorithm = static_cast<QCryptographicHash::Algorithm>(write.source.hashAlgorithm);
  return write.source.fileType == PackageSource::kPacked ? StorePacked(reply, write, algorithm)
                                                          : StoreZip(reply, write, algorithm);
}

VeltorOpenApi::StoreResult VeltorOpenApi::StorePacked(QNetworkReply* reply, const PackageWrite& write,
                                                      QCryptographicHash::Algorithm algorithm) {
  QCryptographicHash hash(algorithm);
  const int64_t t0 = NowMs();
  vt_business_stream* stream = vt_sdkcore_business_decompress_stream_start(QFile::encodeName(TempPath(write.target)));
  if (!stream) {
    VT_LOG(Error).noquote() << "open file error" << TempPath(write.target);
    return StoreResult::kOpenFailed;
  }
  bool complete = true;
  for (QByteArray chunk = reply->read(kChunk); !chunk.isEmpty(); chunk = reply->read(kChunk)) {
    const int32_t result = vt_sdkcore_business_decompress_stream_update(stream, chunk.constData(), chunk.size());
    if (result != 0) {
      VT_LOG(Error).noquote() << "vt_sdkcore_business_decompress_stream_update err " << result;
      complete = false;
    }
    hash.addData(chunk);
  }
  if (write.download_record) AddPerformance(write.download_record, write.start_time);
  if (vt_sdkcore_business_decompress_stream_end(stream) != 0) complete = false;
  if (write.unpack_record) AddPerformance(write.unpack_record, t0);
  // A package that did not decompress in full, or did not reach the disk in full, is as
  // unusable as one whose digest is wrong.
  if (!complete || QString::fromLatin1(hash.result().toHex()) != write.source.digest) {
    QFile::remove(TempPath(write.target));
    return StoreResult::kDigestMismatch;
  }
  return Replace(write.target) ? StoreResult::kStored : StoreResult::kOpenFailed;
}

VeltorOpenApi::StoreResult VeltorOpenApi::StoreZip(QNetworkReply* reply, const PackageWrite& write,
                                                   QCryptographicHash::Algorithm algorithm) {
  const QByteArray body = reply->readAll();
  if (write.download_record) AddPerformance(write.download_record, write.start_time);
  if (QString::fromLatin1(QCryptographicHash::hash(body, algorithm).toHex()) != write.source.digest) {
    return StoreResult::kDigestMismatch;
  }
  return WriteFile(write.target, body) ? StoreResult::kStored : StoreResult::kOpenFailed;
}

bool VeltorOpenApi::WriteFile(const QString& target, const QByteArray& body) {
  QFile file(TempPath(target));
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
    VT_LOG(Error).noquote() << "open file error" << file.error() << file.errorString();
    return false;
  }
  const bool written = file.write(body) == body.size() && file.flush();
  file.close();
  if (!written || file.error() != QFileDevice::NoError) {
    VT_LOG(Error).noquote() << "write file error" << file.errorString();
    QFile::remove(TempPath(target));
    return false;
  }
  return Replace(target);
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
    callback(-3);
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
  QDir().mkpath(QFileInfo(target).absolutePath());
  if (!WriteFile(target, reply->readAll())) {
    VT_LOG(Error).noquote() << "OpenApi::Download rename file error";
    VT_LOG(Trace).noquote() << location;
    callback(false);
    return;
  }
  callback(true);
}

}  // namespace com::quandrel::veltor::api
