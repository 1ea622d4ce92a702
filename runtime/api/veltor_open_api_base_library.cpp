// The base library: ask which version is current, keep the local package when it is that
// version, else download it and record it.
#include <QDateTime>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>

#include "api/launch_timeline.h"
#include "api/open_api_errors.h"
#include "api/veltor_open_api.h"
#include "app/path_util.h"
#include "app/performance_recorder.h"
#include "domain/json_util.h"
#include "domain/log_category.h"
#include "storage/base_library_repository.h"

namespace com::quandrel::veltor::api {

namespace JsonUtil = util::JsonUtil;

// Finds out which base library the server considers current and ends with either
// DownloadBaseLibraryDone or a call to Fail. The answer is checked for a version, a package
// location and a usable file path before anything is fetched. A local file of that version is
// reused; otherwise the package goes through the shared download pipeline, whose result code comes
// back to the last method here. The record is built once from the answer and carried along by
// value, so the same data reaches the path, the repository and the signal. With offline_failed
// set, the library is still brought up to date but the launch is reported as failed.
void VeltorOpenApi::GetBaseLibrary(const QString& domain_hash, const QString& current_version, bool offline_failed) {
  LaunchTimeline::Instance().Record("GetBaseLibrary begin", 3);
  const auto params = StampParams({{"sdkPlat", kSdkPlatform}, {"sdkVer", kSdkVersion}});
  QNetworkReply* reply = SignedGet(ApiUrl("/runtime/latest-basic-pack"), params);
  const int64_t send_time = QDateTime::currentMSecsSinceEpoch();
  // Everything is captured by copy, since the reply arrives after this method has returned and
  // references to its parameters would dangle.
  OnReplyFinished(reply, [=](QNetworkReply* r) {
    OnGetBaseLibraryFinished(r, send_time, domain_hash, current_version, offline_failed);
  });
}

// Only starts the transfer. The caller must attach WatchDownload to the returned reply before
// control goes back to the event loop, or arriving bytes would find no sink.
QNetworkReply* VeltorOpenApi::DownloadBaseLibrary(const PackageSource& source) {
  return network_manager_->get(BuildRequest(ServerUrl(source.url), {}));
}

void VeltorOpenApi::OnGetBaseLibraryFinished(QNetworkReply* reply, int64_t send_time, const QString& domain_hash,
                                             const QString& current_version, bool offline_failed) {
  LaunchTimeline::Instance().Record("GetBaseLibrary finished", 3);
  if (reply->error() != QNetworkReply::NoError) {
    Fail(util::kExtraErrorLaunch, HandleOpenApiError(reply));
    return;
  }
  const QByteArray body = ReadBody(reply);
  const int64_t now = QDateTime::currentMSecsSinceEpoch();
  util::PerformanceRecorder::GetInstance().Add("loadPackage", "frameworkInfo", send_time, now,
                                               static_cast<int32_t>(now - send_time));
  VT_LOG(Debug).noquote() << "OpenApi::GetBaseLibrary:" << QString::fromUtf8(body);
  const auto data = JsonUtil::GetValue(JsonUtil::Parse(body.toStdString()), "data");
  const PackageSource source = SelectPackageSource(data);
  // An answer that names no version or no package is no answer: nothing is fetched for it
  // (an empty location would ask the server's root).
  if (!data.is_object() || JsonUtil::GetQString(data, "version").isEmpty() || source.url.trimmed().isEmpty()) {
    VT_LOG(Error).noquote() << "GetBaseLibrary: the answer names no version or no package";
    Fail(util::kExtraErrorLaunch, OpenApiErrors::ServerDataError());
    return;
  }
  domain::BaseLibrary record;
  // The same hash selects the directory path below, which ties the record to the file it
  // describes.
  record.appstore = domain_hash;
  record.version = JsonUtil::GetQString(data, "version");
  record.desc = JsonUtil::GetQString(data, "desc");
  // Any type other than kPacked is recorded as kZip, so the record and the file path know just
  // these two forms.
  record.pkg_file_type = source.fileType == PackageSource::kPacked ? PackageSource::kPacked : PackageSource::kZip;

  // The server's version names a file: a version that is not part of one safe file name
  // leaves no path, and nothing is fetched for it.
  const QString path = util::PathUtil::FrameworkPackagePath(domain_hash, record.version, record.pkg_file_type);
  if (path.isEmpty()) {
    VT_LOG(Error).noquote() << "GetBaseLibrary can't open file: unusable version " << record.version;
    Fail(util::kExtraErrorLaunch, OpenApiErrors::BaseLibraryOpenError());
    return;
  }
  // Both conditions are needed. With version 3.1.0 on both sides but the file deleted, the package
  // is downloaded again; a file that exists for a version other than the current one is fetched
  // anew as well.
  if (current_version == record.version && QFile::exists(path)) {
    VT_LOG(Info).noquote() << "BaseLibrary exists cache";
    if (!offline_failed) {
      emit DownloadBaseLibraryDone(record);
      return;
    }
    // The record is written again although the file is kept, and only then is the failure
    // reported. In the plain case above, the record is emitted without touching the repository.
    service::BaseLibraryRepository::UpsertModel(record);
    Fail(util::kExtraErrorLaunch, OpenApiErrors::OfflineFileError());
    return;
  }
  // Taken before the request is issued, so the measured download time includes connecting and
  // waiting for the server.
  const int64_t start = QDateTime::currentMSecsSinceEpoch();
  QNetworkReply* download = DownloadBaseLibrary(source);
  LaunchTimeline::Instance().Record("DownloadBaseLibrary begin", 3);
  // The callback runs inside the download's finished handler, while the reply still lives.
  WatchDownload(download, path, source, start, [this, record, download, offline_failed](int32_t result) {
    OnBaseLibraryDownloaded(result, record, download, offline_failed);
  });
}

// Turns the pipeline's result into the one outcome the launch sees. Every failure leaves the
// repository untouched, so an earlier record stays valid together with the earlier file.
void VeltorOpenApi::OnBaseLibraryDownloaded(int32_t result, const domain::BaseLibrary& record, QNetworkReply* reply,
                                            bool offline_failed) {
  switch (static_cast<StoreResult>(result)) {
    case StoreResult::kStored:
      VT_LOG(Info).noquote() << "DownloadBaseLibrary success:" << record.version;
      // Stored only after the checked file has been renamed into place; the other order could
      // leave a record that names a version not on disk.
      service::BaseLibraryRepository::UpsertModel(record);
      if (offline_failed) {
        Fail(util::kExtraErrorLaunch, OpenApiErrors::OfflineFileError());
      } else {
        emit DownloadBaseLibraryDone(record);
      }
      break;
    case StoreResult::kDigestMismatch:
      VT_LOG(Error).noquote() << "GetBaseLibrary md5 fail";
      Fail(util::kExtraErrorLaunch, OpenApiErrors::BaseLibraryDigestError());
      break;
    case StoreResult::kOpenFailed:
      VT_LOG(Error).noquote() << "GetBaseLibrary can't open file";
      Fail(util::kExtraErrorLaunch, OpenApiErrors::BaseLibraryOpenError());
      break;
    // This result is set by the download handler before the sink is finished. It is the only case
    // that reads the reply, which therefore has to be alive during the callback.
    case StoreResult::kTransferFailed:
      Fail(util::kExtraErrorLaunch, HandleOpenApiError(reply));
      break;
    case StoreResult::kTooLarge:
      VT_LOG(Error).noquote() << "GetBaseLibrary package too large";
      Fail(util::kExtraErrorLaunch, OpenApiErrors::PackageTooLarge());
      break;
  }
}

}  // namespace com::quandrel::veltor::api
