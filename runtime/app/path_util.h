#pragma once

#include <QString>

#include "domain/applet.h"

namespace com::quandrel::veltor::util {

// Every folder and file the runtime keeps under its data root R, computed from the current
// configuration: R/D/code/I/..., R/D/userdata/U/I, R/D/framework..., where D is the domain
// MD5, I the identify value, U the host user id (or "default") and Q the "qr_type" setting
// when "qr_code" is set. Names that come from outside (I, U, Q, ids, versions, package
// names) must each be one safe path component; otherwise the path is empty and nothing is
// created.
class PathUtil {
 public:
  static QString DataRoot();
  static QString AppletDirId(const QString& a, const QString& b);
  // R/D/code/I[/Q]/<version>_<fileMd5> of an applet record.
  static QString AppletCodeDir(const domain::Applet& applet);
  // AppletCodeDir of the current applet of the runtime context.
  static QString CurrentAppletCodeDir();
  // R/D/code/I[/Q]/<name>; "__APP__" names the current applet's own folder.
  static QString PackageCodeDir(const QString& name);
  // R/D/code/I/<id>, whatever the QR setting says.
  static QString AppletCodeDirById(const QString& id);
  // R/D/code/I[/Q]/<leaf>: the code folder of an applet version (leaf = version "_" fileMd5)
  // or of a package.
  static QString CodeDir(const QString& leaf);
  // R/D/code/I[/Q], created when missing unless the runtime is pending or has no app id.
  static QString MakeAppletCodeDir();
  // R/D/userdata/U/I[/sub]; created when missing unless no_create.
  static QString UserDataDirEx(const QString& sub_path, bool no_create);
  static QString UserDataDir(const QString& sub_path) { return UserDataDirEx(sub_path, false); }
  static QString DataPath(const QString& name);
  // R/<folder>/framework<version>.vkpkg (form 1) or .vkpkgz (otherwise).
  static QString FrameworkPackagePath(const QString& folder, const QString& version, int form);
  static QString FrameworkDir(const QString& folder);
  static QString CodeFrameworkDir(const QString& folder);
  // The bundle's "Contents" folder + "/Resources/" + name.
  static QString ResourcesDir(const QString& name);

  // A local path inside the user data folder to its "velfile://" form; others unchanged.
  static QString LocalToVirtual(const QString& local_path);
  // A script-side path ("velfile://", "http://", "https://", "vcfile://") to the local path
  // in the user data folder. A mapped path that leaves that folder after cleaning maps to an
  // empty text. Any other text comes back unchanged.
  static QString ConvertPath(const QString& path);

 private:
  static QString DomainDir();
  static QString JoinSafe(const QString& base, const QStringList& components);
};

}  // namespace com::quandrel::veltor::util
