// Page packages: the package of a page is on disk and open before its view is made, missing
// packages are fetched, and each package's script list is injected into the service view.
#include <memory>
#include <string>

#include "api/veltor_open_api.h"
#include "app/path_util.h"
#include "app/veltor_service.h"
#include "domain/json_util.h"
#include "domain/log_category.h"
#include "manager/app_page_manager.h"
#include "manager/sub_package_config.h"
#include "storage/app_pkg_manager.h"
#include "storage/package_store.h"

namespace com::quandrel::veltor::manager {

namespace JsonUtil = util::JsonUtil;
using nlohmann::json;
using service::PackageStore;
using service::VelTorService;

namespace {

constexpr char kMainPackage[] = "__APP__";

const domain::Applet& CurrentApplet() { return VelTorService::GetInstance().applet_; }

}  // namespace

// Calls the continuation with false once the page's package is ready and with true when it cannot
// be had. Except when files must be fetched, this happens before the method returns, so callers
// must have their state in order first.
void AppPageManager::LoadPackageFor(const PageModel& model, Continuation continuation) {
  const domain::Applet& applet = CurrentApplet();
  // An applet without a package list has nothing to load, so the page may go ahead. With a list, a
  // page that no package claims is a failure.
  if (!applet.packages.is_array()) {
    continuation(false);
    return;
  }
  const json package = FindPackageOfPage(model.path);
  if (PackageStore::IsEmptyJson(package)) {
    continuation(true);
    return;
  }
  // Collects the packages the page's preload rule names, leaving out those already on disk and
  // names the applet does not list.
  json preload = json::array();
  for (const QString& name : GetPreloadPackages(VelTorService::GetInstance().app_config_, model.path)) {
    if (PackageStore::PackageFileExists(applet, name)) continue;
    const json found = FindPackageByName(name);
    if (!PackageStore::IsEmptyJson(found)) preload.push_back(found);
  }
  // The page does not wait for these downloads; its own package alone decides below whether it can
  // open.
  if (!preload.empty() && open_api_) open_api_->DownloadApplet(util::kExtraErrorSide, applet, package, preload);

  if (PackageStore::PackageFilesExist(applet, package)) {
    LoadSubPackage(JsonUtil::GetQString(package, "name"), JsonUtil::GetBool(package, "independent", false));
    continuation(false);
    return;
  }
  WaitForPackage(model, package, std::move(continuation));
}

// The page waits until its package's files are all on disk after a finished download; a
// fatal download failure meanwhile fails its route (the route's own time limit bounds the rest).
void AppPageManager::WaitForPackage(const PageModel& model, const json& package, Continuation continuation) {
  // Nothing could fetch the files, so the route fails now and does not sit until its time limit.
  if (!open_api_) {
    continuation(true);
    return;
  }
  // Shared by both slots, because each must cut the other's connection and the two connections are
  // known only after the slots have been made.
  struct Wait {
    QMetaObject::Connection done;
    QMetaObject::Connection fatal;
    Continuation continuation;
  };
  auto wait = std::make_shared<Wait>();
  wait->continuation = std::move(continuation);
  auto finish = [wait](bool failed) {
    QObject::disconnect(wait->done);
    QObject::disconnect(wait->fatal);
    // Moved out and cleared before the call, so the continuation runs once even if a signal comes
    // back in while it is running.
    Continuation next = std::move(wait->continuation);
    wait->continuation = nullptr;
    if (next) next(failed);
  };
  const QString name = JsonUtil::GetQString(package, "name");
  const bool independent = JsonUtil::GetBool(package, "independent", false);
  wait->done = connect(open_api_, &api::VeltorOpenApi::DownloadAppletDone, this,
                       [this, finish, package, name, independent](const domain::Applet&, bool) {
                         // The signal may belong to another download, so its arguments are ignored
                         // and the files on disk decide. If some are still lacking, both
                         // connections stay for the next finish. The applet is read afresh here,
                         // not as it was when the wait began.
                         if (!PackageStore::PackageFilesExist(CurrentApplet(), package)) return;
                         LoadSubPackage(name, independent);
                         finish(false);
                       });
  // The error is not tied to a package either: whichever download fails fatally during the wait
  // fails this page.
  wait->fatal = connect(open_api_, &api::VeltorOpenApi::OpenApiFatalError, this,
                        [finish](util::ExtraErrorType, const util::ErrorCode& error) {
                          VT_LOG(Error) << "package download failed: " << error.message;
                          finish(true);
                        });
  const util::ExtraErrorType kind =
      model.openType == QLatin1String("reLaunch") ? util::kExtraErrorReLaunch : util::kExtraErrorSide;
  // Started only after both connections exist, so a signal sent from within the call is not
  // missed.
  open_api_->DownloadApplet(kind, CurrentApplet(), package, json::array());
}

// Sets up a package and sends its service scripts out. A dependent sub-package first brings in the
// main package, whose scripts therefore go out before its own; an independent one skips that.
void AppPageManager::LoadSubPackage(const QString& name, bool independent) {
  AppPkgManager& packages = AppPkgManager::GetInstance();
  const bool main = name == QLatin1String(kMainPackage);
  if (!main) {
    packages.SetupPackage(name.toStdString());
  } else {
    packages.SetupApplet();
    // loaded_packages_ outlasts a new service view, while service_scripts_ is emptied for it, so
    // the tab bar is not set up again when the main scripts have to be sent anew.
    if (!loaded_packages_.contains(name)) emit NotifyOther(kInitTabBar, QVariant());
  }
  if (!independent && !main && !loaded_packages_.contains(QLatin1String(kMainPackage))) {
    // The nested call cannot recurse further, since the name is now the main package's.
    LoadSubPackage(QLatin1String(kMainPackage), true);
  }
  // The package setup above is repeated on every visit; only the scripts are held to once per
  // service view.
  if (service_scripts_.contains(name)) return;
  const QString dir = util::PathUtil::PackageCodeDir(name) + QLatin1Char('/');
  std::string text;
  packages.LoadContent((dir + QStringLiteral("__subPackageConfig.json")).toStdString(), &text);
  VT_LOG(Debug) << "__subPackageConfig.json :" << QString::fromStdString(text);
  QStringList scripts;
  // Both faults return before the package is recorded as loaded, so the next visit reads its
  // configuration again.
  switch (SubPackageConfig::Scripts(text, dir, main, CurrentApplet().isLazyLoading, &scripts)) {
    case SubPackageConfig::Fault::kNotJson:
      VT_LOG(Critical) << "__subPackageConfig load fail";
      return;
    case SubPackageConfig::Fault::kNotArray:
      VT_LOG(Critical) << "__subPackageConfig field not array:" << QString::fromStdString(text);
      return;
    case SubPackageConfig::Fault::kNone:
      break;
  }
  // Sent one by one in the order of the list, and the package is marked only after the last.
  for (const QString& script : scripts) {
    VT_LOG(Debug) << "lazyload :" << script;
    emit NotifyOther(kRunServiceScript, script);
  }
  service_scripts_.insert(name);
  if (!loaded_packages_.contains(name)) loaded_packages_.append(name);
}

// Returns a copy of the first package that lists the page, or a JSON null, which callers test with
// IsEmptyJson.
json AppPageManager::FindPackageOfPage(const QString& path) {
  const json& packages = CurrentApplet().packages;
  if (!packages.is_array()) return nullptr;
  for (const json& package : packages) {
    const json pages = JsonUtil::GetValue(package, "pages");
    if (!pages.is_array()) continue;
    for (const json& entry : pages) {
      const QString text = JsonUtil::ToQString(entry);
      // The entry "a/b" matches both "a/b" and "a/b.html", so the path may come with or without
      // its ending.
      if (text + QStringLiteral(".html") == path || text == path) return package;
    }
  }
  return nullptr;
}

json AppPageManager::FindPackageByName(const QString& name) {
  const json& packages = CurrentApplet().packages;
  if (!packages.is_array()) return nullptr;
  for (const json& package : packages) {
    if (JsonUtil::GetQString(package, "name") == name) return package;
  }
  return nullptr;
}

// With the rule {"pages/a":{"packages":["sub"]}}, the path "pages/a" gives ["sub"]. A page without
// a rule, or a rule whose "packages" is not an array, gives an empty list.
QStringList AppPageManager::GetPreloadPackages(const domain::AppConfig& config, const QString& path) {
  QStringList names;
  const json entry = JsonUtil::GetValue(config.preloadRule, path.toStdString().c_str());
  const json list = JsonUtil::GetValue(entry, "packages");
  if (!list.is_array()) return names;
  for (const json& element : list) names << JsonUtil::ToQString(element);
  return names;
}

}  // namespace com::quandrel::veltor::manager
