#pragma once

#include <QString>
#include <nlohmann/json.hpp>
#include <string>

#include "app/veltor_boot_config.h"
#include "domain/applet.h"

namespace com::quandrel::veltor::service {

struct PackageCacheState;

// Decides, at the start of an applet, whether the base library and the applet can be taken
// from what earlier runs left on disk, and answers questions about an applet's packages.
// Stateless; main thread (it reads the database).
//
// An applet has a main package "__APP__" and optionally sub-packages, each one file in the
// applet's code folder: the code path + suffix for the main package (and for every name of
// an applet without sub-packages), the code path + "_" + name + suffix for a sub-package;
// the suffix is ".vkpkgz" for the packed form, ".vkpkg" for the zip form.
class PackageStore {
 public:
  static constexpr char kMainPackage[] = "__APP__";
  enum Verdict : int32_t { kMustFetch = 1, kUsable = 2 };

  // applet_state: 2 and the cached applet made current, or 1 (and a stale record dropped).
  static void CheckCachedApplet(PackageCacheState& state);
  // framework_state: 2 and the cached base library made current, or 1 (and the record
  // dropped) when its package is missing or fails its check.
  static void CheckCachedBaseLibrary(PackageCacheState& state);

  static QString GetQrCode(const VelTorBootConfig& config);
  // The setting "page_path" without one leading "/".
  static QString GetStartPagePath(const VelTorBootConfig& config);
  // The entry holding the start page, else the entry page, else "__APP__".
  static nlohmann::json GetStartPackage(const domain::Applet& applet);
  static nlohmann::json FindPackageByPage(const domain::Applet& applet, const QString& page);
  // The entry of that name; else a main-package entry built from the record (never null).
  static nlohmann::json FindPackageByName(const domain::Applet& applet, const QString& name);
  static bool IsCompressedPackage(const domain::Applet& applet, const QString& name);
  static bool PackageFilesExist(const domain::Applet& applet, const nlohmann::json& start_package);

  // File names of packages.
  static QString PackageSuffix(const domain::Applet& applet, const QString& name);
  static std::string PackageSuffixUtf8(const domain::Applet& applet, const std::string& name);
  // The package's file; empty when the applet's folder or the name cannot be one safe path
  // component (such a package counts as missing).
  static QString PackageFilePath(const domain::Applet& applet, const QString& name);
  // Whether the package's file is there and passes its check (StoredPackages): a file that
  // fails is removed, so that it is fetched again.
  static bool PackageFileExists(const domain::Applet& applet, const QString& name);

  // Null, an empty array and an empty object.
  static bool IsEmptyJson(const nlohmann::json& value);
};

}  // namespace com::quandrel::veltor::service
