/*
 * Turns a path into a device by one of two routes: a virtual path becomes an opened QFile, any
 * other is confined to the package's code folder and loaded whole into a QBuffer. ResolvePath
 * clears the previous result before it chooses, so after a failure device() is null and path() is
 * empty.
 */
#include "service/vel_tor_file.h"

#include <QBuffer>
#include <QFile>
#include <string>

#include "app/path_util.h"
#include "app/safe_path.h"
#include "app/virtual_path.h"
#include "storage/app_pkg_manager.h"

namespace com::quandrel::veltor::service {

VelTorFile::~VelTorFile() {
  if (device_) device_->close();
}

bool VelTorFile::ResolvePath(const QString& path) {
  device_.reset();
  path_.clear();
  if (path.isEmpty()) return false;
  if (path.startsWith(QLatin1String("http://")) || path.startsWith(QLatin1String("https://"))) return false;
  QString virtual_path = path;
  if (virtual_path.startsWith(QLatin1String("vcfile://"))) virtual_path.replace(0, 9, QStringLiteral("velfile://"));
  if (!virtual_path.startsWith(QLatin1String("velfile://"))) return ResolvePackagePath(path);
  const QString local = util::VirtualPath::ToLocal(virtual_path, util::VirtualPath::kReadable);
  if (local.isEmpty()) return false;
  auto file = std::make_unique<QFile>();
  if (!util::VirtualPath::OpenLocal(*file, local, QIODevice::ReadOnly)) return false;
  path_ = local;
  device_ = std::move(file);
  return true;
}

bool VelTorFile::ResolvePackagePath(const QString& path) {
  const QString code_dir = util::PathUtil::CurrentAppletCodeDir();
  if (code_dir.isEmpty()) return false;
  const QString inside = util::SafePath::Confine(code_dir, path);
  if (inside.isEmpty()) return false;
  std::string bytes;
  if (!manager::AppPkgManager::GetInstance().LoadContent(inside.toStdString(), &bytes)) return false;
  path_ = inside;
  device_ = std::make_unique<QBuffer>();
  // The buffer gets its own copy of the bytes. QBuffer ignores setData once it is open, so this
  // must come before any open.
  static_cast<QBuffer*>(device_.get())->setData(QByteArray::fromStdString(bytes));
  return true;
}

}  // namespace com::quandrel::veltor::service
