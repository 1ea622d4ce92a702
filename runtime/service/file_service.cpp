/*
 * Provides the common ground of the file operations: shaping answers, digesting or encoding whole
 * files, locked access to open descriptors, and cleaning of temporary files and old package code.
 * The API name runs through the answers, because its "Sync" ending decides both the result's key
 * and the failure prefix. The failure helpers that take a text build it in Kind and pass it to
 * Fail. The descriptor table is reached under mutex_, and the cleaning steps skip any folder whose
 * path comes back empty.
 */
#include "service/file_service.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "app/path_util.h"
#include "app/veltor_service.h"
#include "app/virtual_path.h"
#include "domain/json_util.h"
#include "storage/package_store.h"

namespace com::quandrel::veltor::service {

using util::PathUtil;

namespace {

constexpr qint64 kDigestChunk = 64 * 1024;

util::ApiResult Kind(const QString& api, const char* kind, const QString& text) {
  QString message = QLatin1String(kind);
  if (!text.isEmpty()) message += QStringLiteral(", ") + api + QLatin1Char(' ') + text;
  return FileService::Fail(api, message);
}

void RemoveFolder(const QString& path) {
  // An empty path makes QDir mean the current directory, which would then be deleted with
  // everything in it.
  if (path.isEmpty()) return;
  QDir folder(path);
  if (folder.exists()) folder.removeRecursively();
}

}  // namespace

FileService& FileService::GetInstance() {
  static FileService instance;
  return instance;
}

bool FileService::IsSync(const QString& api) { return api.endsWith(QLatin1String("Sync")); }

util::ApiResult FileService::Answer(const QString& api, const char* key, Json value) {
  Json data = Json::object();
  data[IsSync(api) ? "data" : key] = std::move(value);
  return ApiResult::Success(data);
}

util::ApiResult FileService::Fail(const QString& api, const QString& message) {
  return util::JsonUtil::MakeErrMsg(IsSync(api) ? api + QStringLiteral(":fail ") + message : message);
}

util::ApiResult FileService::PermissionDenied(const QString& api, const QString& text) {
  return Kind(api, "permission denied", text);
}

util::ApiResult FileService::NoSuchFileOrDirectory(const QString& api, const QString& text) {
  return Kind(api, "no such file or directory", text);
}

util::ApiResult FileService::NoSuchFile(const QString& api, const QString& text) {
  return Kind(api, "no such file", text);
}

util::ApiResult FileService::FileNotExists(const QString& api, const QString& text) {
  return Kind(api, "file not exists", text);
}

util::ApiResult FileService::FileAlreadyExists(const QString& api, const QString& text) {
  return Kind(api, "file already exists", text);
}

util::ApiResult FileService::BadFileDescriptor(const QString& api) {
  return Fail(api, QStringLiteral("bad file descriptor"));
}

QString FileService::FileDigest(const QString& local_path, QCryptographicHash::Algorithm algorithm) {
  QFile file;
  if (!util::VirtualPath::OpenLocal(file, local_path, QIODevice::ReadOnly)) return QString();
  QCryptographicHash hash(algorithm);
  while (!file.atEnd()) {
    const QByteArray chunk = file.read(kDigestChunk);
    // An empty chunk before the end means a read error; without this exit the loop might never
    // finish. An empty file skips the loop and still gets a digest, that of no bytes.
    if (chunk.isEmpty()) return QString();
    hash.addData(chunk);
  }
  return QString::fromLatin1(hash.result().toHex());
}

QString FileService::FileToBase64(const QString& local_path) {
  QByteArray bytes;
  // An empty file also yields an empty text, so callers cannot tell it from a failed read.
  if (!util::VirtualPath::ReadLocal(local_path, &bytes)) return QString();
  return QString::fromLatin1(bytes.toBase64());
}

util::ApiResult FileService::WithDescriptor(const QString& api, int32_t fd,
                                            const std::function<ApiResult(OpenFile&)>& work) {
  if (fd < 1) return BadFileDescriptor(api);
  // Held until work returns. The mutex is not recursive, so work must not call WithDescriptor
  // again, and it must not keep the entry's reference, which is protected only during the call.
  std::lock_guard<std::mutex> lock(mutex_);
  const auto entry = openFiles_.find(fd);
  if (entry == openFiles_.end()) return BadFileDescriptor(api);
  return work(entry->second);
}

void FileService::ClearTempDir() {
  const QString user_data = PathUtil::UserDataDirEx(QString(), true);
  // With an empty base the path below would be "/tmp", the system's own temporary folder.
  if (user_data.isEmpty()) return;
  RemoveFolder(user_data + QStringLiteral("/tmp"));
}

void FileService::CleanAppletCode() {
  VelTorService& context = VelTorService::GetInstance();
  const domain::Applet& applet = context.applet_;
  // Without a version there is no current package to compare with, so nothing is cleaned.
  if (applet.version.isEmpty()) return;
  const QString code_dir = PathUtil::MakeAppletCodeDir();
  const QString suffix = PackageStore::PackageSuffix(applet, QLatin1String(PackageStore::kMainPackage));
  const QString current = PathUtil::AppletDirId(applet.version, applet.fileMd5);
  // An empty suffix is contained in every name and would select unrelated files for removal.
  if (!code_dir.isEmpty() && !suffix.isEmpty()) {
    // Hidden adds names that start with a dot, and System adds entries such as broken links; a
    // plain file listing leaves both out.
    const QFileInfoList entries = QDir(code_dir).entryInfoList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QFileInfo& entry : entries) {
      const QString name = entry.fileName();
      // Files with another suffix stay, and so do those whose name contains the current version's
      // id.
      if (name.contains(suffix) && !name.contains(current)) QFile::remove(entry.absoluteFilePath());
    }
  }
  const QString qr_code = PackageStore::GetQrCode(context.GetConfig());
  const QString qr_type = context.GetConfig().GetQrType();
  for (const char* kind : {"temporary", "trial", "review"}) {
    // Without a code all three folders go. With a code of type "trial", the "temporary" and
    // "review" folders go and "trial" stays.
    if (qr_code.isEmpty() || qr_type != QLatin1String(kind)) RemoveCodeDir(QLatin1String(kind));
  }
}

void FileService::RemoveCodeDir(const QString& kind) { RemoveFolder(PathUtil::AppletCodeDirById(kind)); }

}  // namespace com::quandrel::veltor::service
