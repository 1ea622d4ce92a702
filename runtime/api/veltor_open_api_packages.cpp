// What an applet needs on disk: its main package and the sub-packages its start page needs,
// an updated package while it runs, its logo and the icons of its menu items.
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QMetaEnum>
#include <QNetworkAccessManager>
#include <QNetworkReply>

#include "api/launch_timeline.h"
#include "api/open_api_errors.h"
#include "api/package_sink.h"
#include "api/veltor_open_api.h"
#include "app/path_util.h"
#include "app/private_files.h"
#include "app/safe_path.h"
#include "domain/json_util.h"
#include "domain/log_category.h"
#include "storage/package_store.h"

namespace com::quandrel::veltor::api {

namespace JsonUtil = util::JsonUtil;
using service::PackageStore;
using util::SafePath;

namespace {

// The largest height and the largest width of a stored logo, in pixels.
constexpr int kLogoSize = 256;

// The logo file of the running applet; empty when its folder has no safe path.
QString LogoPath(const QString& name) {
  const QString folder = util::PathUtil::MakeAppletCodeDir();
  // Without a folder the result must be empty and not "/" plus the name, which would point at the
  // file system's root. Callers test for the empty value.
  return folder.isEmpty() ? QString() : folder + "/" + name;
}

// The applet's sequence is part of the name, so sequence 7 waits as "logo_7.png" and is promoted
// only for an applet with that same sequence.
QString PendingLogoName(const domain::Applet& applet) {
  return QStringLiteral("logo_%1.png").arg(applet.sequence);
}

}  // namespace

bool VeltorOpenApi::PackageJsonFileExists(const domain::Applet& applet, const Json& package) {
  if (PackageStore::IsEmptyJson(package)) return false;
  return PackageStore::PackageFileExists(applet, JsonUtil::GetQString(package, "name"));
}

bool VeltorOpenApi::MainPackageFileExists(const domain::Applet& applet) {
  return PackageStore::PackageFileExists(applet, kMainPackage);
}

QString VeltorOpenApi::MenuIconDir() { return util::PathUtil::DataRoot() + "/icons"; }

// Fills the list with what has to be fetched before the start page can run. True with an empty
// list means everything needed is on disk; false means the failure has already been reported
// through Fail, so the caller just stops.
bool VeltorOpenApi::RequiredPackages(ExtraErrorType kind, const domain::Applet& applet, const Json& start,
                                     Json* list) {
  // Without sub-packages the start package is listed without looking at the disk, so it is fetched
  // each time.
  if (!applet.hasSubPackages) {
    *list = Json::array({start});
    return true;
  }
  *list = Json::array();
  if (!PackageJsonFileExists(applet, start)) list->push_back(start);
  const QString name = JsonUtil::GetQString(start, "name");
  // The main package is left out when the start package is independent, is the main package
  // itself, or finds the main one on disk. Otherwise a dependent start package with neither file
  // on disk gives two entries: the start package, then the main one.
  if (JsonUtil::GetBool(start, "independent", false) || name == kMainPackage || MainPackageFileExists(applet)) {
    return true;
  }
  const Json main = PackageStore::FindPackageByName(applet, kMainPackage);
  if (PackageStore::IsEmptyJson(main)) {
    VT_LOG(Error).noquote() << "main package not exists";
    Fail(kind, OpenApiErrors::MainPackageMissing());
    return false;
  }
  list->push_back(main);
  return true;
}

// Gathers what one fetch needs but reports no failure itself. Both callers must check the target
// and the source location before sending a request.
VeltorOpenApi::AppletDownload VeltorOpenApi::PackageDownload(const domain::Applet& applet, const Json& package) {
  AppletDownload download;
  download.applet = applet;
  download.name = JsonUtil::GetQString(package, "name");
  download.source = SelectPackageSource(package);
  // Names and versions from the server become parts of a file name; a package without a
  // safe file name has no target and is not fetched.
  download.target = PackageStore::PackageFilePath(applet, download.name);
  return download;
}

// Works in two passes: the first checks every entry and builds the downloads, the second sends
// them. One bad entry therefore stops the whole launch before any request has gone out.
void VeltorOpenApi::DownloadApplet(ExtraErrorType kind, const domain::Applet& applet, const Json& start_package,
                                   const Json& packages) {
  LaunchTimeline::Instance().Record("DownloadApplet begin version" + applet.version.toStdString(), 3);
  // A list given by the caller is taken as it is: it skips the check of what is on disk and leaves
  // the pending count untouched. Each download carries this flag on to its finish handler.
  const bool explicit_list = packages.is_array() && !packages.empty();
  Json list = packages;
  if (!explicit_list && !RequiredPackages(kind, applet, start_package, &list)) return;

  std::vector<AppletDownload> downloads;
  for (const auto& entry : list) {
    if (PackageStore::IsEmptyJson(entry)) continue;  // an empty entry is neither fetched nor counted
    AppletDownload download = PackageDownload(applet, entry);
    if (download.target.isEmpty()) {
      VT_LOG(Error).noquote() << "package data loss: no usable file name for " << download.name;
      Fail(kind, OpenApiErrors::PackageDataLoss());
      return;
    }
    if (download.source.url.trimmed().isEmpty()) {
      // A package the description gives no location for is not there to fetch (an empty
      // location would ask the server's root).
      VT_LOG(Error).noquote() << "package data loss: no location for " << download.name;
      // An applet without sub-packages has just the one package, so a missing location there
      // counts as a missing main package whatever its name is.
      const bool main = !applet.hasSubPackages || download.name == QLatin1String(kMainPackage);
      Fail(kind, main ? OpenApiErrors::MainPackageMissing() : OpenApiErrors::PackageDataLoss());
      return;
    }
    download.kind = kind;
    download.explicit_list = explicit_list;
    downloads.push_back(std::move(download));
  }
  // The count has to be in place before the first request is sent, so that no reply can finish
  // against an older value.
  if (!explicit_list && !StartPendingCount(applet, downloads)) return;
  for (auto& download : downloads) {
    QNetworkRequest request = BuildRequest(ServerUrl(download.source.url), {});
    if (!applet.groupId.isEmpty()) request.setRawHeader("organid", applet.groupId.toUtf8());
    // Must be set before the lambda below copies the download, or the finish handler would not see
    // the start time.
    download.start_time = QDateTime::currentMSecsSinceEpoch();
    QNetworkReply* reply = network_manager_->get(request);
    const std::shared_ptr<PackageSink> sink = WatchPackage(reply, download.target, download.source);
    // The lambda's shared pointer keeps the sink alive until the reply has finished, after this
    // loop has moved on.
    OnPackageFinished(reply, [this, sink, download](QNetworkReply* r) { OnDownloadAppletFinished(r, *sink, download); });
  }
}

// Returns false when nothing is left to fetch; the done signal has then already been sent, and the
// caller must not go on.
bool VeltorOpenApi::StartPendingCount(const domain::Applet& applet, const std::vector<AppletDownload>& downloads) {
  if (applet.hasSubPackages) {
    if (downloads.empty()) {  // everything is on disk already
      emit DownloadAppletDone(applet, false);
      return false;
    }
    QString names;
    for (const auto& download : downloads) names += download.name + " - ";
    VT_LOG(Info).noquote() << " DownloadApplet required packages: " << names;
  }
  std::lock_guard<std::mutex> lock(download_lock_);
  if (pending_package_count_ != 0) VT_LOG(Error).noquote() << " DownloadApplet count fata error" << pending_package_count_;
  // The new count replaces the old one and is not added to it: three downloads set it to 3. The
  // lock guards this field alone and is released on return.
  pending_package_count_ = static_cast<int32_t>(downloads.size());
  return true;
}

// Fetches the start package of an applet that is already running. A package that cannot be fetched
// is only logged, not passed to Fail, and neither the launch's pending count nor its list of
// required packages is involved.
void VeltorOpenApi::DownloadPackage(const domain::Applet& applet) {
  const AppletDownload download = PackageDownload(applet, StartPackageOf(applet));
  if (download.target.isEmpty() || download.source.url.trimmed().isEmpty()) {
    VT_LOG(Error).noquote() << "DownloadPackage: no usable file name or location for " << download.name;
    return;
  }
  QNetworkReply* reply = network_manager_->get(BuildRequest(ServerUrl(download.source.url), {}));
  const std::shared_ptr<PackageSink> sink = WatchPackage(reply, download.target, download.source);
  OnPackageFinished(reply, [this, sink, download](QNetworkReply* r) { OnDownloadPackageFinished(r, *sink, download); });
}

// ---- logo and menu icons

void VeltorOpenApi::DownloadAppletLogo(const domain::Applet& applet) {
  const QString logo = applet.logo.trimmed();
  const QString server = Config().domain_.trimmed();
  // A relative location such as "/img/a.png" does not begin with "http", so it passes this test
  // and is resolved by ServerUrl further down.
  if (logo.startsWith("http") && !logo.startsWith(server)) return;  // a logo on another host
  if (logo.isEmpty()) {
    // No logo named: nothing to fetch (an empty location would ask the server's root).
    emit DownloadAppletLogoDone(applet.name);
    return;
  }
  // Runs before the request: a logo fetched earlier comes into use now, and the new one can then
  // wait under the pending name.
  PromotePendingLogo(applet);
  OnReplyFinished(network_manager_->get(BuildRequest(ServerUrl(applet.logo), {})),
                  [this, applet](QNetworkReply* reply) { OnDownloadAppletLogoFinished(reply, applet); });
}

void VeltorOpenApi::OnDownloadAppletLogoFinished(QNetworkReply* reply, const domain::Applet& applet) {
  VT_LOG(Info).noquote() << "OpenApi::DownloadAppletLogo response "
                         << QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(reply->error());
  if (reply->error() != QNetworkReply::NoError) {
    VT_LOG(Error).noquote() << "OpenApi::DownloadAppletLogo error: " << reply->errorString();
  } else if (const QString in_use = LogoPath("logo.png"); !in_use.isEmpty()) {
    // A logo already in use is not overwritten. The first download becomes "logo.png" directly;
    // later ones wait under the pending name until PromotePendingLogo moves them.
    const QString target = QFile::exists(in_use) ? LogoPath(PendingLogoName(applet)) : in_use;
    if (util::PrivateFiles::MakePath(QFileInfo(target).absolutePath()) && WriteFile(target, AllBytes(reply))) {
      QImage image(target);
      // Each step keeps the proportions, so both may be needed: 1024 wide by 512 high becomes 512
      // by 256, then 256 by 128. An unreadable image has height 0 and skips all three steps,
      // leaving the file as it was received.
      if (image.height() > kLogoSize) image = image.scaledToHeight(kLogoSize);
      if (!image.isNull() && image.width() > kLogoSize) image = image.scaledToWidth(kLogoSize);
      // The format follows the file's suffix, so a logo received in another readable format is
      // rewritten as PNG.
      if (!image.isNull()) image.save(target, QFileInfo(target).suffix().toLatin1().constData());
    }
  }
  // Sent after a failed request or a failed write too, so a listener is not left waiting.
  emit DownloadAppletLogoDone(applet.name);
}

void VeltorOpenApi::PromotePendingLogo(const domain::Applet& applet) {
  const QString pending = LogoPath(PendingLogoName(applet));
  // Must come before the removal below; otherwise the current logo would be deleted with nothing
  // to take its place.
  if (pending.isEmpty() || !QFile::exists(pending)) return;
  const QString in_use = LogoPath("logo.png");
  // QFile::rename does not replace an existing file, so the old logo has to go first.
  QFile::remove(in_use);
  QFile::rename(pending, in_use);
}

void VeltorOpenApi::DownloadMenuIcons(const domain::Applet& applet) {
  const QString folder = MenuIconDir();
  util::PrivateFiles::MakePath(folder);
  for (const auto& item : applet.menuItems) {
    for (const char* key : {"image", "darkImage"}) {
      const QString location = JsonUtil::GetQString(item, key);
      // Keeps what follows the last slash: "/icons/home.png" gives "home.png". An icon already
      // stored under that name is not fetched again.
      const QString name = location.mid(location.lastIndexOf('/') + 1);
      // The icon's name comes from the server and names a file in a shared folder.
      if (!SafePath::IsSafeComponent(name) || QFile::exists(folder + "/" + name)) continue;
      VT_LOG(Debug).noquote() << " DownloadMenuIcons " << JsonUtil::Dump(item);
      Download(location, folder + "/" + name, [](bool) {});
    }
  }
}

}  // namespace com::quandrel::veltor::api
