#include "app/virtual_path.h"

#include "app/path_util.h"
#include "app/safe_path.h"

namespace com::quandrel::veltor::util {
namespace {

constexpr VirtualPath::Root kNamedRoots[] = {VirtualPath::kUsr, VirtualPath::kTmp, VirtualPath::kStore};
constexpr char kScheme[] = "velfile://";

const char* FolderName(VirtualPath::Root root) {
  switch (root) {
    case VirtualPath::kUsr:
      return "usr";
    case VirtualPath::kTmp:
      return "tmp";
    case VirtualPath::kStore:
      return "store";
  }
  return "";
}

}  // namespace

QString VirtualPath::Prefix(Root root) {
  return QLatin1String(kScheme) + QLatin1String(FolderName(root)) + QLatin1Char('/');
}

VirtualPath::Root VirtualPath::RootOf(const QString& text) {
  for (Root root : kNamedRoots) {
    if (text.startsWith(Prefix(root))) return root;
  }
  return Root(0);
}

QString VirtualPath::UserDataFolder() { return PathUtil::UserDataDirEx(QString(), true); }

QString VirtualPath::RootFolder(Root root) {
  const QString user_data = UserDataFolder();
  if (user_data.isEmpty()) return user_data;
  return user_data + QLatin1Char('/') + QLatin1String(FolderName(root));
}

QString VirtualPath::ToLocal(const QString& text, Roots roots) {
  if (text.isEmpty() || text.contains(QChar(0))) return QString();
  // The mapping replaces every "velfile://" in the text, so a second one would splice the
  // user-data folder into the middle of the path.
  if (text.count(QLatin1String(kScheme)) != 1) return QString();
  const Root root = RootOf(text);
  if (root == 0 || (roots & root) == 0) return QString();
  const QString folder = RootFolder(root);
  if (folder.isEmpty()) return QString();
  const QString mapped = PathUtil::ConvertPath(text);
  if (mapped.isEmpty()) return QString();
  return SafePath::Confine(folder, mapped);
}

bool VirtualPath::OpenLocal(QFile& file, const QString& local, QIODevice::OpenMode mode) {
  const QString folder = UserDataFolder();
  return !folder.isEmpty() && !local.isEmpty() && SafePath::OpenFile(file, folder, local, mode);
}

bool VirtualPath::ReadLocal(const QString& local, QByteArray* bytes) {
  QFile file;
  if (!OpenLocal(file, local, QIODevice::ReadOnly)) return false;
  *bytes = file.readAll();
  // After a read error *bytes may hold a partial file, so use it only on true.
  return file.error() == QFileDevice::NoError;
}

}  // namespace com::quandrel::veltor::util
