#include "app/virtual_path.h"

#include "app/path_util.h"
#include "app/safe_path.h"

namespace com::quandrel::veltor::util {
namespace {

constexpr VirtualPath::Root kNamedRoots[] = {VirtualPath::kUsr, VirtualPath::kTmp, VirtualPath::kStore};

const char* FolderName(VirtualPath::Root root) {
  switch (root) {
    case VirtualPath::kUsr:
      return "usr";
    case VirtualPath::kTmp:
      return "tmp";
    case VirtualPath::kStore:
      return "store";
    case VirtualPath::kAnyRoot:
      break;
  }
  return "";
}

}  // namespace

QString VirtualPath::Prefix(Root root) {
  const QString base = QStringLiteral("velfile://");
  return root == kAnyRoot ? base : base + QLatin1String(FolderName(root)) + QLatin1Char('/');
}

VirtualPath::Root VirtualPath::RootOf(const QString& text) {
  for (Root root : kNamedRoots) {
    if (text.startsWith(Prefix(root))) return root;
  }
  return text.startsWith(Prefix(kAnyRoot)) ? kAnyRoot : Root(0);
}

QString VirtualPath::RootFolder(Root root) {
  const QString user_data = PathUtil::UserDataDirEx(QString(), true);
  if (user_data.isEmpty() || root == kAnyRoot) return user_data;
  return user_data + QLatin1Char('/') + QLatin1String(FolderName(root));
}

QString VirtualPath::ToLocal(const QString& text, Roots roots) {
  if (text.isEmpty() || text.contains(QChar(0))) return QString();
  // The mapping replaces every "velfile://" in the text, so a second one would splice the
  // user-data folder into the middle of the path.
  if (text.count(Prefix(kAnyRoot)) != 1) return QString();
  Root root = RootOf(text);
  if (root == 0) return QString();
  // A text under a named root that the caller does not allow may still be read through
  // "any root"; a named root the caller allows is judged against its own folder.
  if ((roots & root) == 0) {
    if ((roots & kAnyRoot) == 0) return QString();
    root = kAnyRoot;
  }
  const QString folder = RootFolder(root);
  if (folder.isEmpty()) return QString();
  const QString mapped = PathUtil::ConvertPath(text);
  if (mapped.isEmpty()) return QString();
  return SafePath::Confine(folder, mapped);
}

}  // namespace com::quandrel::veltor::util
