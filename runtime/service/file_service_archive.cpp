// Zip archives: readZipEntry, unzip, readCompressedFile.
#include <veltor/veltor_settings.h>

#include <QDir>
#include <QFileInfo>
#include <QUrl>
#include <QUuid>

#include "app/path_util.h"
#include "app/private_files.h"
#include "app/safe_path.h"
#include "app/zip_util.h"
#include "domain/json_util.h"
#include "service/file_params.h"
#include "service/file_service.h"
#include "service/file_walk.h"

namespace com::quandrel::veltor::service {

using util::PathUtil;
using util::VirtualPath;

namespace {

util::ZipUtil::Limits AppletLimits() {
  util::ZipUtil::Limits limits;
  limits.max_total_bytes = settings::kAppletZipMaxBytes;
  limits.max_entries = settings::kAppletZipMaxEntries;
  return limits;
}

// "velrequest://readzipentry?path=...": the file's velfile path percent-encoded except for
// the scheme's ":" and the "/" separators, so any name survives the query (the encoding too;
// the names the API knows need no escape).
QString EntryUrl(const QString& local, const QString& encoding, int64_t start, int64_t length, int64_t size) {
  const QByteArray path = QUrl::toPercentEncoding(PathUtil::LocalToVirtual(local), "/:");
  return QStringLiteral("velrequest://readzipentry?path=%1&start=%2&len=%3&size=%4&encoding=%5")
      .arg(QString::fromLatin1(path), QString::number(start), QString::number(length), QString::number(size),
           QString::fromLatin1(QUrl::toPercentEncoding(encoding)));
}

nlohmann::json EntryAnswer(const QString& local, const QString& encoding, int64_t start, int64_t length) {
  const int64_t size = QFileInfo(local).size();
  return nlohmann::json{{"encoding", encoding.toStdString()},
                        {"url", EntryUrl(local, encoding, start, length, size).toStdString()},
                        {"errMsg", "readZipEntry:ok"}};
}

// The encoding one entry request asks for: missing or not a text gives "", "" gives "base64".
QString EntryEncoding(const nlohmann::json& request) {
  const nlohmann::json value = util::JsonUtil::GetValue(request, "encoding");
  if (!value.is_string()) return QString();
  const QString text = QString::fromStdString(value.get<std::string>());
  return text.isEmpty() ? QStringLiteral("base64") : text;
}

// The members for a list (or object) of entry requests.
nlohmann::json ListedEntries(const QString& folder, const nlohmann::json& requests) {
  nlohmann::json entries = nlohmann::json::object();
  for (const auto& request : requests) {
    const QString path = util::JsonUtil::GetQString(request, "path");
    if (path.isEmpty()) continue;
    const QString local =
        util::SafePath::Confine(folder, folder + (path.startsWith(QLatin1Char('/')) ? QString() : QStringLiteral("/")) + path);
    if (local.isEmpty() || !QFileInfo::exists(local)) continue;
    entries[path.toStdString()] = EntryAnswer(local, EntryEncoding(request),
                                              util::JsonUtil::GetInt64(request, "position", 0),
                                              util::JsonUtil::GetInt64(request, "length", 0));
  }
  return entries;
}

// Every file of the extraction folder, keyed by its path inside it.
nlohmann::json AllEntries(const QString& folder, const QString& encoding) {
  nlohmann::json entries = nlohmann::json::object();
  FileWalk::BreadthFirst(folder, [&](const QFileInfo& entry) {
    if (entry.isDir()) return;
    const QString local = entry.absoluteFilePath();
    entries[local.mid(folder.size() + 1).toStdString()] = EntryAnswer(local, encoding, 0, 0);
  });
  return entries;
}

}  // namespace

util::ApiResult FileService::ReadZipEntry(const QString& api, const Json& params) {
  const QString path = FileParams::Text(params, "filePath");
  // Extraction folders lie beside the archive, and their URLs are served: only the three
  // roots may hold them, never the user-data folder itself.
  const QString archive = VirtualPath::ToLocal(path, FileParams::kAllRoots);
  if (archive.isEmpty()) return NoSuchFileOrDirectory(api, path);
  const QString encoding = FileParams::Text(params, "encoding", "binary");
  const Json requests = util::JsonUtil::GetValue(params, "entries");
  const bool all = requests.is_string() && requests.get<std::string>() == "all";
  if (!all && !requests.is_array() && !requests.is_object()) return Fail(api, QStringLiteral("entries not valid"));
  const QString folder = QFileInfo(archive).path() + QLatin1Char('/') + QUuid::createUuid().toString();
  if (!util::PrivateFiles::MakePath(folder) ||
      !util::ZipUtil::Unzip(archive, folder, QString(), AppletLimits())) {
    return PermissionDenied(api, path);
  }
  return ApiResult::Success(Json{{"entries", all ? AllEntries(folder, encoding) : ListedEntries(folder, requests)}});
}

util::ApiResult FileService::Unzip(const QString& api, const Json& params) {
  const QString zip_path = FileParams::Text(params, "zipFilePath");
  const QString target_path = FileParams::Text(params, "targetPath");
  const QString pair = FileParams::Pair(zip_path, target_path);
  const QString archive = VirtualPath::ToLocal(zip_path, VirtualPath::kUsr | VirtualPath::kStore);
  if (archive.isEmpty()) return PermissionDenied(api, pair);
  if (!zip_path.endsWith(QLatin1String(".zip"), Qt::CaseInsensitive)) return NoSuchFileOrDirectory(api, zip_path);
  const QString target = VirtualPath::ToLocal(target_path, FileParams::kUsr);
  if (target.isEmpty()) return PermissionDenied(api, pair);
  if (!QFileInfo(archive).isFile()) return NoSuchFileOrDirectory(api, pair);
  const QFileInfo existing(target);
  if (existing.exists() && !existing.isDir()) {
    return Fail(api, QStringLiteral("Error: illegal operation on a file, ") + api + QLatin1Char(' ') + pair);
  }
  if (!QFileInfo(existing.path()).isDir()) return NoSuchFileOrDirectory(api, pair);
  if (!util::PrivateFiles::MakePath(target) || !util::ZipUtil::Unzip(archive, target, QString(), AppletLimits())) {
    return PermissionDenied(api, pair);
  }
  return ApiResult::Success(nullptr);
}

util::ApiResult FileService::ReadCompressedFile(const QString& /*api*/, const Json& /*params*/) {
  return util::JsonUtil::MakeErrMsg(QStringLiteral("not implement"));
}

}  // namespace com::quandrel::veltor::service
