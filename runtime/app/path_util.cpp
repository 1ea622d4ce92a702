/*
 * Builds paths from the data root component by component and turns script paths into disk paths
 * and back. A component that JoinSafe refuses empties the whole path, and an empty base passes
 * through later joins, so a caller needs to test only the final text. Script paths may hold
 * several components, so they go through SafePath::Confine instead. The configuration is read
 * afresh at each call, so a result holds only for the settings of that moment.
 */
#include "app/path_util.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStringList>

#include "app/private_files.h"
#include "app/safe_path.h"
#include "app/veltor_service.h"

namespace com::quandrel::veltor::util {
namespace {

const service::VelTorBootConfig& Config() { return service::VelTorService::GetInstance().GetConfig(); }

QString UserFolderName() {
  const QString& user = Config().current_user_id_;
  return user.isEmpty() ? QStringLiteral("default") : user;
}

// The components between R/D/code and the leaf: I, and Q when a QR launch is on.
QStringList CodeComponents(bool with_qr) {
  QStringList components{QStringLiteral("code"), Config().identify_};
  if (with_qr && !Config().GetQrCode().isEmpty()) components << Config().GetQrType();
  return components;
}

QString WithSlash(const QString& path) { return path.isEmpty() ? path : path + QLatin1Char('/'); }

constexpr const char* kMappedPrefixes[] = {"velfile://", "http://", "https://", "vcfile://"};

}  // namespace

QString PathUtil::JoinSafe(const QString& base, const QStringList& components) {
  if (base.isEmpty()) return QString();
  QString path = base;
  for (const QString& component : components) {
    if (!SafePath::IsSafeComponent(component)) return QString();
    path += QLatin1Char('/') + component;
  }
  return path;
}

QString PathUtil::DataRoot() { return Config().data_root_; }

QString PathUtil::DomainDir() { return JoinSafe(DataRoot(), {Config().domain_md5_}); }

QString PathUtil::AppletDirId(const QString& a, const QString& b) { return a + QLatin1Char('_') + b; }

QString PathUtil::AppletCodeDirById(const QString& id) { return JoinSafe(DomainDir(), CodeComponents(false) << id); }

QString PathUtil::CodeDir(const QString& leaf) { return JoinSafe(DomainDir(), CodeComponents(true) << leaf); }

QString PathUtil::AppletCodeDir(const domain::Applet& applet) {
  return CodeDir(AppletDirId(applet.version, applet.fileMd5));
}

QString PathUtil::CurrentAppletCodeDir() { return AppletCodeDir(service::VelTorService::GetInstance().applet_); }

QString PathUtil::PackageCodeDir(const QString& name) {
  if (name == QLatin1String("__APP__")) return CurrentAppletCodeDir();
  return CodeDir(name);
}

QString PathUtil::MakeAppletCodeDir() {
  const QString dir = JoinSafe(DomainDir(), CodeComponents(true));
  // The path is returned even when these conditions or a failed creation leave the folder missing,
  // so a non-empty result does not prove that it exists.
  if (!dir.isEmpty() && !QFileInfo(dir).isDir() && !Config().pending_ && !Config().app_id_.isEmpty()) {
    PrivateFiles::MakePath(dir);
  }
  return dir;
}

QString PathUtil::UserDataDirEx(const QString& sub_path, bool no_create) {
  const QString base = JoinSafe(DomainDir(), {QStringLiteral("userdata"), UserFolderName(), Config().identify_});
  if (base.isEmpty()) return QString();
  QString dir = base;
  if (!sub_path.isEmpty()) {
    // A sub path may hold several components, so the single-component check does not fit. "a/../b"
    // becomes base/b, while "../x" is refused before anything is created.
    dir = SafePath::Confine(base, sub_path);
    if (dir.isEmpty()) return QString();
  }
  if (!no_create && !QFileInfo(dir).isDir()) PrivateFiles::MakePath(dir);
  return dir;
}

QString PathUtil::DataPath(const QString& name) { return DataRoot() + QLatin1Char('/') + name; }

QString PathUtil::FrameworkPackagePath(const QString& folder, const QString& version, int form) {
  // Version "3" with form 1 gives "framework3.vkpkg". The version is checked as part of this
  // joined name, so a slash in it empties the path.
  const QString name = QStringLiteral("framework") + version + (form == 1 ? ".vkpkg" : ".vkpkgz");
  return JoinSafe(DataRoot(), {folder, name});
}

QString PathUtil::FrameworkDir(const QString& folder) {
  return JoinSafe(DataRoot(), {folder, QStringLiteral("framework")});
}

QString PathUtil::CodeFrameworkDir(const QString& folder) {
  return JoinSafe(DataRoot(), {folder, QStringLiteral("code"), QStringLiteral("framework")});
}

QString PathUtil::ResourcesDir(const QString& name) {
  QDir contents(QCoreApplication::applicationDirPath());
  contents.cdUp();
  return contents.path() + QStringLiteral("/Resources/") + name;
}

QString PathUtil::LocalToVirtual(const QString& local_path) {
  // The trailing slash keeps a sibling with a longer name from matching: ".../app1/" does not
  // occur in ".../app10/x". Asking for the folder also creates it when it is missing.
  const QString root = WithSlash(UserDataDirEx(QString(), false));
  if (root.isEmpty()) return local_path;
  QString result = local_path;
  return result.replace(root, QStringLiteral("velfile://"));
}

QString PathUtil::ConvertPath(const QString& path) {
  for (const char* prefix : kMappedPrefixes) {
    const QString scheme = QString::fromLatin1(prefix);
    if (!path.startsWith(scheme)) continue;
    const QString root = UserDataDirEx(QString(), false);
    if (root.isEmpty()) return QString();
    QString mapped = path;
    mapped.replace(scheme, WithSlash(root));
    const QString confined = SafePath::Confine(root, mapped);
    if (confined.isEmpty()) return QString();
    // Confine cleans the path and so drops a final slash; it is put back for callers that passed a
    // folder as "a/".
    return mapped.endsWith(QLatin1Char('/')) ? WithSlash(confined) : confined;
  }
  return path;
}

}  // namespace com::quandrel::veltor::util
