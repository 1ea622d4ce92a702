// The package download pipeline: a package's bytes go to disk as they arrive (packed
// packages are decompressed on their way), bounded by what the reply declares and by the
// package limit, and the file is checked against the published digest before it replaces
// the file in place. A download never writes its target directly: it writes a file of its own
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
#include "api/package_sink.h"
#include "api/veltor_open_api.h"
#include "app/performance_recorder.h"
#include "app/private_files.h"
#include "app/staged_file.h"
#include "domain/json_util.h"
#include "domain/log_category.h"
#include "storage/stored_packages.h"

namespace com::quandrel::veltor::api {

namespace JsonUtil = util::JsonUtil;
using util::PrivateFiles;
using util::StagedFile;

namespace {

int64_t NowMs() { return QDateTime::currentMSecsSinceEpoch(); }

void AddPerformance(const char* name, int64_t start) {
  const int64_t end = NowMs();
  util::PerformanceRecorder::GetInstance().Add("loadPackage", name, start, end, static_cast<int32_t>(end - start));
}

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

std::shared_ptr<PackageSink> VeltorOpenApi::WatchPackage(QNetworkReply* reply, const QString& target,
                                                         const PackageSource& source) const {
  auto sink = std::make_shared<PackageSink>(target, source.fileType == PackageSource::kPacked,
                                            static_cast<QCryptographicHash::Algorithm>(source.hashAlgorithm),
                                            package_limit_);
  PackageSink::Attach(sink, reply);
  return sink;
}

VeltorOpenApi::StoreResult VeltorOpenApi::StorePackage(QNetworkReply* reply, PackageSink& sink,
                                                       const PackageWrite& write) {
  const PackageSink::Outcome outcome = sink.Finish(reply, write.source.digest);
  if (write.download_record) AddPerformance(write.download_record, write.start_time);
  if (write.unpack_record && write.source.fileType == PackageSource::kPacked) {
    AddPerformance(write.unpack_record, sink.FirstByteTime() != 0 ? sink.FirstByteTime() : NowMs());
  }
  switch (outcome) {
    case PackageSink::Outcome::kStored:
      // What now lies on disk is what later starts check the package against.
      service::StoredPackages::Remember(write.target);
      return StoreResult::kStored;
    case PackageSink::Outcome::kDigestMismatch:
      return StoreResult::kDigestMismatch;
    case PackageSink::Outcome::kTooLarge:
      return StoreResult::kTooLarge;
    case PackageSink::Outcome::kWriteFailed:
      break;
  }
  return StoreResult::kOpenFailed;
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
  const std::shared_ptr<PackageSink> sink = WatchPackage(reply, target, source);
  OnPackageFinished(reply, [this, sink, target, source, start_time, callback](QNetworkReply* r) {
    OnDownloadBaseLibraryFinished(r, *sink, {target, source, start_time, "downloadFramework", "unzipFramework"},
                                  callback);
  });
}

void VeltorOpenApi::OnDownloadBaseLibraryFinished(QNetworkReply* reply, PackageSink& sink, const PackageWrite& write,
                                                  const ResultCallback& callback) {
  LaunchTimeline::Instance().Record("DownloadBaseLibrary finished", 3);
  if (sink.TooLarge()) {
    callback(static_cast<int32_t>(StoreResult::kTooLarge));
  } else if (reply->error() != QNetworkReply::NoError) {
    callback(static_cast<int32_t>(StoreResult::kTransferFailed));
  } else {
    callback(static_cast<int32_t>(StorePackage(reply, sink, write)));
  }
}

// ---- update form

void VeltorOpenApi::OnDownloadPackageFinished(QNetworkReply* reply, PackageSink& sink, const AppletDownload& download) {
  // A failed transfer is not tested here: whatever arrived fails the digest check.
  const auto result = StorePackage(reply, sink, {download.target, download.source, 0, nullptr, nullptr});
  if (result == StoreResult::kDigestMismatch) {
    VT_LOG(Error).noquote() << "GetAppletInfo md5 fail";
  } else if (result == StoreResult::kOpenFailed || result == StoreResult::kTooLarge) {
    VT_LOG(Info).noquote() << "DownloadPackage cannot write " << download.target;
  } else if (link_) {
    link_->NotifyUpdateReady();
  }
}

// ---- applet form

void VeltorOpenApi::OnDownloadAppletFinished(QNetworkReply* reply, PackageSink& sink, const AppletDownload& download) {
  if (sink.TooLarge()) {
    // The launch must not wait for a package that will never arrive.
    DecrementPending();
    Fail(download.kind, OpenApiErrors::PackageTooLarge());
    return;
  }
  if (reply->error() != QNetworkReply::NoError) {
    DecrementPending();
    Fail(download.kind, HandleOpenApiError(reply));
    return;
  }
  const auto result = StorePackage(reply, sink,
                                   {download.target, download.source, download.start_time, "downloadPackage", "unzipApp"});
  if (result == StoreResult::kDigestMismatch) {
    VT_LOG(Error).noquote() << "GetAppletInfo md5 fail";
    Fail(download.kind, OpenApiErrors::AppletDigestError());
  } else if (result == StoreResult::kOpenFailed || result == StoreResult::kTooLarge) {
    DecrementPending();
    Fail(download.kind, result == StoreResult::kTooLarge ? OpenApiErrors::PackageTooLarge()
                                                         : OpenApiErrors::AppletOpenError());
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
  if (!PrivateFiles::MakePath(QFileInfo(target).absolutePath()) || !WriteFile(target, AllBytes(reply))) {
    VT_LOG(Error).noquote() << "OpenApi::Download rename file error";
    VT_LOG(Trace).noquote() << location;
    callback(false);
    return;
  }
  callback(true);
}

}  // namespace com::quandrel::veltor::api
