// Folders and files: stat, copyFile, mkdir, rmdir, readdir, rename, unlink, truncate, saveFile.
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "app/path_util.h"
#include "app/private_files.h"
#include "service/confined_files.h"
#include "service/file_params.h"
#include "service/file_service.h"
#include "service/file_stats.h"
#include "service/file_walk.h"

namespace com::quandrel::veltor::service {

using util::PathUtil;
using util::VirtualPath;

namespace {

// canonicalFilePath is empty for a missing file, so two missing paths do not count as the same.
// Links are resolved: a link and its target are one entry.
bool SameEntry(const QString& a, const QString& b) {
  const QString canonical = QFileInfo(a).canonicalFilePath();
  return !canonical.isEmpty() && canonical == QFileInfo(b).canonicalFilePath();
}

// The element of a recursive stat for one entry below `base` (the asked folder, cleaned).
nlohmann::json StatElement(const QString& relative, const nlohmann::json& stats) {
  return nlohmann::json{{"path", relative.toStdString()}, {"stats", stats}};
}

}  // namespace

// A file or a plain call gives one stats object; a recursive call on a folder gives a list that
// opens with the folder itself as "/".
util::ApiResult FileService::Stat(const QString& api, const Json& params) {
  const QString path = FileParams::Text(params, "path");
  const QString local = VirtualPath::ToLocal(path, FileParams::kUsr);
  if (local.isEmpty()) return PermissionDenied(api, path);
  Json stats;
  if (!QFileInfo::exists(local) || !FileStats::Of(local, &stats)) return NoSuchFileOrDirectory(api, path);
  if (!FileParams::Recursive(params) || !QFileInfo(local).isDir()) return Answer(api, "stats", std::move(stats));
  Json list = Json::array({StatElement(QStringLiteral("/"), stats)});
  // Relative paths count from the asked folder; a path given with a final "/" names them
  // without their leading "/".
  const int cut = local.size() + (path.endsWith(QLatin1Char('/')) ? 1 : 0);
  FileWalk::BreadthFirst(local, [&](const QFileInfo& entry) {
    Json entry_stats;
    // An entry whose stats cannot be taken, say one deleted during the walk, is left out and the
    // rest is still answered.
    if (!FileStats::Of(entry.absoluteFilePath(), &entry_stats)) return;
    // With local "/data/usr/d", 11 characters long, the file a.txt in it becomes "/a.txt"; asked
    // with a final "/", the cut is 12 and it becomes "a.txt".
    list.push_back(StatElement(entry.absoluteFilePath().mid(cut), entry_stats));
  });
  return Answer(api, "stats", std::move(list));
}

util::ApiResult FileService::CopyFile(const QString& api, const Json& params) {
  const QString source = FileParams::Text(params, "srcPath");
  const QString target = FileParams::Text(params, "destPath");
  const QString from = VirtualPath::ToLocal(source, FileParams::kAllRoots);
  if (from.isEmpty()) return PermissionDenied(api, source);
  const QString to = VirtualPath::ToLocal(target, FileParams::kUsr);
  if (to.isEmpty()) return PermissionDenied(api, target);
  const QString pair = FileParams::Pair(source, target);
  if (!QFileInfo::exists(from)) return NoSuchFileOrDirectory(api, pair);
  // Copying makes no folders: the target's parent must be there already, unlike in Rename.
  if (!QFileInfo(QFileInfo(to).path()).isDir()) return NoSuchFileOrDirectory(api, target);
  // Comes before the kind tests below, so a folder copied onto itself also counts as done.
  if (source == target || SameEntry(from, to)) return ApiResult::Success(nullptr);
  // A folder is refused on either side. CopyReplacing removes an existing target file first, so
  // the kind of the source is checked before it runs.
  if (QFileInfo(to).isDir() || !QFileInfo(from).isFile() || !CopyReplacing(from, to)) {
    return PermissionDenied(api, pair);
  }
  return ApiResult::Success(nullptr);
}

util::ApiResult FileService::Mkdir(const QString& api, const Json& params) {
  const QString path = FileParams::Text(params, "dirPath");
  const QString local = VirtualPath::ToLocal(path, FileParams::kUsr);
  if (local.isEmpty()) return PermissionDenied(api, path);
  const QFileInfo info(local);
  // exists() follows links and is false for one whose target is gone; isSymLink() catches that
  // name as taken.
  if (info.exists() || info.isSymLink()) return FileAlreadyExists(api, path);
  const QString parent = info.path();
  // Without recursion just the last folder may be new, and the answer names the missing parent,
  // not the asked path.
  if (!FileParams::Recursive(params) && !QFileInfo(parent).isDir()) {
    return NoSuchFileOrDirectory(api, PathUtil::LocalToVirtual(parent));
  }
  if (!util::PrivateFiles::MakePath(local)) return PermissionDenied(api, path);
  return ApiResult::Success(nullptr);
}

util::ApiResult FileService::Rmdir(const QString& api, const Json& params) {
  const QString path = FileParams::Text(params, "dirPath");
  const QString local = VirtualPath::ToLocal(path, FileParams::kUsr);
  // The root of the usr paths cannot be removed itself. Canonical paths are compared, so another
  // spelling of the root is caught too.
  if (local.isEmpty() || SameEntry(local, VirtualPath::RootFolder(VirtualPath::kUsr))) {
    return PermissionDenied(api, path);
  }
  const QFileInfo info(local);
  // isDir() follows links, so a link to a folder needs its own test to be kept from RemoveTree.
  if (!info.isDir() || info.isSymLink()) return NoSuchFileOrDirectory(api, path);
  const QString not_empty = QStringLiteral("directory not empty");
  // RemoveTree takes the contents along, so a plain call has to see the folder empty first.
  if (!FileParams::Recursive(params) && !FileWalk::Entries(local).isEmpty()) return Fail(api, not_empty);
  if (!ConfinedFiles::RemoveTree(local)) {
    return FileParams::Recursive(params) ? PermissionDenied(api, path) : Fail(api, not_empty);
  }
  return ApiResult::Success(nullptr);
}

util::ApiResult FileService::Readdir(const QString& api, const Json& params) {
  const QString path = FileParams::Text(params, "dirPath");
  const QString local = VirtualPath::ToLocal(path, FileParams::kUsr);
  if (local.isEmpty()) return PermissionDenied(api, path);
  if (!QFileInfo(local).isDir()) return NoSuchFileOrDirectory(api, path);
  Json names = Json::array();
  // Bare names without the path, from the same listing that Rmdir uses to see whether a folder is
  // empty.
  for (const QFileInfo& entry : FileWalk::Entries(local)) names.push_back(entry.fileName().toStdString());
  return Answer(api, "files", std::move(names));
}

util::ApiResult FileService::Rename(const QString& api, const Json& params) {
  const QString old_path = FileParams::Text(params, "oldPath");
  const QString new_path = FileParams::Text(params, "fatNewPath");
  const QString from = VirtualPath::ToLocal(old_path, FileParams::kAllRoots);
  if (from.isEmpty()) return PermissionDenied(api, old_path);
  const QString to = VirtualPath::ToLocal(new_path, FileParams::kUsr);
  if (to.isEmpty()) return PermissionDenied(api, new_path);
  const QString pair = FileParams::Pair(old_path, new_path);
  if (!QFileInfo::exists(from)) return NoSuchFileOrDirectory(api, pair);
  // Tested before SameEntry, so an existing folder as target is refused even when it is the source
  // itself.
  if (QFileInfo(to).isDir()) return PermissionDenied(api, pair);
  if (SameEntry(from, to)) return ApiResult::Success(nullptr);
  const QString parent = QFileInfo(to).path();
  // Missing parents are made here. The result is not looked at, as Move decides the answer.
  if (!QFileInfo::exists(parent)) util::PrivateFiles::MakePath(parent);
  if (!ConfinedFiles::Move(from, to)) return PermissionDenied(api, pair);
  return ApiResult::Success(nullptr);
}

util::ApiResult FileService::Unlink(const QString& api, const Json& params) {
  const QString path = FileParams::Text(params, "filePath");
  const QString local = VirtualPath::ToLocal(path, VirtualPath::kUsr | VirtualPath::kStore);
  if (local.isEmpty()) return PermissionDenied(api, path);
  const QFileInfo info(local);
  if (!info.exists()) return NoSuchFileOrDirectory(api, path);
  if (info.isDir()) return Fail(api, QStringLiteral("operation not permitted, unlink ") + path);
  if (!ConfinedFiles::Remove(local)) return PermissionDenied(api, path);
  return ApiResult::Success(nullptr);
}

util::ApiResult FileService::Truncate(const QString& api, const Json& params) {
  const QString path = FileParams::Text(params, "filePath");
  const QString local = VirtualPath::ToLocal(path, FileParams::kUsr);
  if (local.isEmpty()) return PermissionDenied(api, path);
  const QFileInfo info(local);
  if (!info.exists()) return NoSuchFileOrDirectory(api, path);
  if (info.isDir()) return Fail(api, QStringLiteral("illegal operation on a directory, open ") + path);
  const int32_t length = FileParams::Int(params, "length", 0);
  QFile file;
  // The length is tested first, so a negative one is refused without opening the file; Ftruncate
  // takes it as 0 instead. ExistingOnly keeps a file deleted since the check from being created
  // anew. A length above the size makes the file longer.
  if (length < 0 || !ConfinedFiles::Open(file, local, QIODevice::ReadWrite | QIODevice::ExistingOnly) ||
      !file.resize(length)) {
    return PermissionDenied(api, path);
  }
  return ApiResult::Success(nullptr);
}

// The file is moved, not copied, so after a success tempFilePath no longer names it, unless the
// target was already the same file.
util::ApiResult FileService::SaveFile(const QString& api, const Json& params) {
  const QString temp_path = FileParams::Text(params, "tempFilePath");
  const QString temp = VirtualPath::ToLocal(temp_path, FileParams::kAllRoots);
  if (temp.isEmpty()) return PermissionDenied(api, temp_path);
  if (!QFileInfo(temp).isFile()) return FileNotExists(api, temp_path);
  const QString store = PathUtil::UserDataDir(QStringLiteral("store"));
  const QString chosen = FileParams::Text(params, "filePath");
  QString target;
  // Three cases: a text without the scheme, the empty one included, gets a generated name in the
  // store; a usr path is used as given; another velfile path leaves target empty and is refused
  // below.
  if (!chosen.startsWith(QLatin1String("velfile://"))) {
    // The name joins the time in milliseconds and a digest of the temporary file. completeSuffix
    // keeps a double ending: "a.tar.gz" gives "tar.gz".
    target = QStringLiteral("%1/%2%3.%4")
                 .arg(store, QString::number(QDateTime::currentMSecsSinceEpoch()),
                      FileDigest(temp, QCryptographicHash::Md5), QFileInfo(temp).completeSuffix());
  } else if (chosen.startsWith(VirtualPath::Prefix(VirtualPath::kUsr))) {
    target = VirtualPath::ToLocal(chosen, FileParams::kUsr);
  }
  if (store.isEmpty() || target.isEmpty()) return PermissionDenied(api, temp_path);
  util::PrivateFiles::MakePath(QFileInfo(target).path());
  const QFileInfo existing(target);
  if (existing.isDir()) return Fail(api, QStringLiteral("illegal operation on a directory"));
  // Something that is neither file nor folder, such as a pipe, is refused rather than replaced.
  if (existing.exists() && !existing.isFile()) return PermissionDenied(api, temp_path);
  // A file already in its place needs no move and counts as saved.
  if (!SameEntry(temp, target) && !ConfinedFiles::Move(temp, target)) return PermissionDenied(api, temp_path);
  return ApiResult::Success(Json{{"savedFilePath", PathUtil::LocalToVirtual(target).toStdString()}});
}

}  // namespace com::quandrel::veltor::service
