/*
 * Works out whether a start can use packages already on disk, by comparing the database records
 * with the files they describe. The two check functions write their verdict into the
 * PackageCacheState and, when it is kUsable, hand the record to VelTorService as the current one.
 * For an applet, GetStartPackage picks the package to start from, PackageFilesExist derives which
 * files that needs, and PackageFilePath names each of them.
 */
#include "storage/package_store.h"

#include "app/path_util.h"
#include "app/safe_path.h"
#include "app/veltor_service.h"
#include "domain/json_util.h"
#include "storage/applet_info_repository.h"
#include "storage/base_library_repository.h"
#include "storage/stored_packages.h"

namespace com::quandrel::veltor::service {

namespace {

namespace json_util = util::JsonUtil;
using Json = nlohmann::json;

// An array gives its elements, an object its member values, null nothing, else itself.
std::vector<Json> Elements(const Json& value) {
  std::vector<Json> elements;
  if (value.is_array() || value.is_object()) {
    for (const Json& element : value) elements.push_back(element);
  } else if (!value.is_null()) {
    elements.push_back(value);
  }
  return elements;
}

}  // namespace

bool PackageStore::IsEmptyJson(const Json& value) {
  return value.is_null() || ((value.is_array() || value.is_object()) && value.empty());
}

void PackageStore::CheckCachedApplet(PackageCacheState& state) {
  const VelTorBootConfig& config = VelTorService::GetInstance().GetConfig();
  // A start by QR code or without an applet id is fetched without looking at the database, and no
  // record is deleted.
  if (!GetQrCode(config).isEmpty() || config.app_id_.isEmpty()) {
    state.applet_state = kMustFetch;
    return;
  }
  const domain::Applet applet = AppletInfoRepository::GetModel(config.app_id_);
  // An empty fileMd5 rules the record out before any file is looked at.
  if (!applet.fileMd5.isEmpty() && PackageFilesExist(applet, GetStartPackage(applet))) {
    VelTorService::GetInstance().SetAppletInfo(applet);
    state.applet_state = kUsable;
    return;
  }
  state.applet_state = kMustFetch;
  AppletInfoRepository::Delete(config.app_id_);
}

void PackageStore::CheckCachedBaseLibrary(PackageCacheState& state) {
  const QString scope = VelTorService::GetInstance().GetConfig().domain_md5_;
  const domain::BaseLibrary record = BaseLibraryRepository::GetModelById(scope);
  // Any stored type other than 2 is treated as form 1, the zip form.
  const int form = record.pkg_file_type == 2 ? 2 : 1;
  // A package that is there but not whole is removed by its check and fetched again.
  if (record.version.isEmpty() ||
      !StoredPackages::Check(util::PathUtil::FrameworkPackagePath(scope, record.version, form))) {
    state.framework_state = kMustFetch;
    BaseLibraryRepository::DeleteModelById(scope);
    return;
  }
  VelTorService::GetInstance().SetFrameworkInfo(record);
  state.framework_state = kUsable;
}

QString PackageStore::GetQrCode(const VelTorBootConfig& config) {
  return config.GetSetting("qr_code");
}

QString PackageStore::GetStartPagePath(const VelTorBootConfig& config) {
  // One slash goes at most: "/pages/a" becomes "pages/a", "//a" becomes "/a".
  QString page = json_util::GetQString(config.settings_, "page_path");
  if (page.startsWith(QLatin1Char('/'))) page.remove(0, 1);
  return page;
}

Json PackageStore::GetStartPackage(const domain::Applet& applet) {
  Json package =
      FindPackageByPage(applet, GetStartPagePath(VelTorService::GetInstance().GetConfig()));
  if (IsEmptyJson(package)) package = FindPackageByPage(applet, applet.entryPagePath);
  if (IsEmptyJson(package)) package = FindPackageByName(applet, QLatin1String(kMainPackage));
  return package;
}

Json PackageStore::FindPackageByPage(const domain::Applet& applet, const QString& page) {
  // Held as a JSON string, so a page entry of another type simply compares unequal instead of
  // throwing.
  const Json wanted = page.toStdString();
  for (const Json& entry : Elements(applet.packages)) {
    // The key is tested first because operator[] on a const JSON object requires it to exist.
    if (!entry.is_object() || !entry.contains("pages")) continue;
    // Elements lets "pages" be an array, an object whose values are pages, or one bare string.
    for (const Json& candidate : Elements(entry["pages"])) {
      if (candidate == wanted) return entry;
    }
  }
  return nullptr;
}

Json PackageStore::FindPackageByName(const domain::Applet& applet, const QString& name) {
  for (const Json& entry : Elements(applet.packages)) {
    if (json_util::GetQString(entry, "name") == name) return entry;
  }
  // This entry carries no "name", and it also answers for unknown sub-package names: asked for "b"
  // without such an entry, IsCompressedPackage goes by the applet's own vkpkgUrl.
  return Json{{"fileMd5", applet.fileMd5.toStdString()},
              {"fileUrl", applet.url.toStdString()},
              {"vkpkgUrl", applet.vkpkgUrl.toStdString()},
              {"vkpkgSha256", applet.vkpkgSha256.toStdString()}};
}

bool PackageStore::IsCompressedPackage(const domain::Applet& applet, const QString& name) {
  return !json_util::GetQString(FindPackageByName(applet, name), "vkpkgUrl").isEmpty();
}

bool PackageStore::PackageFilesExist(const domain::Applet& applet, const Json& start_package) {
  QStringList names;
  if (!applet.hasSubPackages) {
    names << QLatin1String(kMainPackage);
  } else if (!IsEmptyJson(start_package)) {
    const QString name = json_util::GetQString(start_package, "name");
    names << name;
    // A sub-package "shop" needs its own file and the main package's; with "independent" true it
    // needs only its own.
    if (!json_util::GetBool(start_package, "independent", false) && name != kMainPackage) {
      names << QLatin1String(kMainPackage);
    }
  }
  if (applet.fileMd5.isEmpty()) return false;
  for (const QString& name : names) {
    // Stops at the first file that fails, so later ones are not checked.
    if (!PackageFileExists(applet, name)) return false;
  }
  return true;
}

QString PackageStore::PackageSuffix(const domain::Applet& applet, const QString& name) {
  return IsCompressedPackage(applet, name) ? QStringLiteral(".vkpkgz") : QStringLiteral(".vkpkg");
}

std::string PackageStore::PackageSuffixUtf8(const domain::Applet& applet, const std::string& name) {
  return PackageSuffix(applet, QString::fromStdString(name)).toStdString();
}

QString PackageStore::PackageFilePath(const domain::Applet& applet, const QString& name) {
  const QString stem = util::PathUtil::AppletCodeDir(applet);
  // Without this return the suffix alone would become a relative file name such as ".vkpkg".
  if (stem.isEmpty()) return QString();
  // The name does not enter the path here, so it needs no check. Below it does: stem "code/x" and
  // name "shop" in packed form give "code/x_shop.vkpkgz".
  if (name == kMainPackage || !applet.hasSubPackages) return stem + PackageSuffix(applet, name);
  // The name comes from the server's package list and becomes part of a file name.
  if (!util::SafePath::IsSafeComponent(name)) return QString();
  return stem + QLatin1Char('_') + name + PackageSuffix(applet, name);
}

bool PackageStore::PackageFileExists(const domain::Applet& applet, const QString& name) {
  return StoredPackages::Check(PackageFilePath(applet, name));
}

}  // namespace com::quandrel::veltor::service
