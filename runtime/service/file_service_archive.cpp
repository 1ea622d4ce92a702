// Zip archives: readZipEntry, unzip, readCompressedFile.
#include <veltor/veltor_settings.h>

#include <QDir>
#include <QFileInfo>
#include <QUrl>

#include "app/path_util.h"
#include "app/private_files.h"
#include "app/safe_path.h"
#include "app/zip_entry_reader.h"
#include "app/zip_util.h"
#include "domain/json_util.h"
#include "service/file_params.h"
#include "service/file_service.h"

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

using util::ZipEntryReader;

// "velrequest://readzipentry?path=...": the file's path inside the archive, written as if the
// archive were a folder ("velfile://usr/a.zip/d/b.txt"), percent-encoded except for the
// scheme's ":" and the "/" separators, so any name survives the query (the encoding too; the
// names the API knows need no escape). The page's load reads the range from the archive
// where it lies.
QString EntryUrl(const QString& archive, const QString& name, const QString& encoding, int64_t start, int64_t length,
                 int64_t size) {
  const QByteArray path = QUrl::toPercentEncoding(PathUtil::LocalToVirtual(archive) + QLatin1Char('/') + name, "/:");
  return QStringLiteral("velrequest://readzipentry?path=%1&start=%2&len=%3&size=%4&encoding=%5")
      .arg(QString::fromLatin1(path), QString::number(start), QString::number(length), QString::number(size),
           QString::fromLatin1(QUrl::toPercentEncoding(encoding)));
}

nlohmann::json EntryAnswer(const QString& archive, const ZipEntryReader::Entry& entry, const QString& encoding,
                           int64_t start, int64_t length) {
  return nlohmann::json{{"encoding", encoding.toStdString()},
                        {"url", EntryUrl(archive, entry.name, encoding, start, length, entry.size).toStdString()},
                        {"errMsg", "readZipEntry:ok"}};
}

// The encoding one entry request asks for: missing or not a text gives "", "" gives "base64".
QString EntryEncoding(const nlohmann::json& request) {
  const nlohmann::json value = util::JsonUtil::GetValue(request, "encoding");
  if (!value.is_string()) return QString();
  const QString text = QString::fromStdString(value.get<std::string>());
  return text.isEmpty() ? QStringLiteral("base64") : text;
}

// The archive's file, or folder, of an entry name (null when it holds neither).
const ZipEntryReader::Entry* Lookup(const std::vector<ZipEntryReader::Entry>& listing, const QString& name,
                                    ZipEntryReader::Entry* folder) {
  for (const ZipEntryReader::Entry& entry : listing) {
    if (!entry.folder && entry.name == name) return &entry;
  }
  for (const ZipEntryReader::Entry& entry : listing) {
    if (entry.name.startsWith(name + QLatin1Char('/'))) {
      *folder = ZipEntryReader::Entry{name, 0, true};
      return folder;
    }
  }
  return nullptr;
}

// A name the walk of a folder leaves out: one of its parts is hidden.
bool IsHidden(const QString& name) {
  for (const QString& part : name.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
    if (part.startsWith(QLatin1Char('.'))) return true;
  }
  return false;
}

// The members for a list (or object) of entry requests, and the files they name.
nlohmann::json ListedEntries(const QString& archive, const std::vector<ZipEntryReader::Entry>& listing,
                             const nlohmann::json& requests, QStringList* files) {
  nlohmann::json entries = nlohmann::json::object();
  for (const auto& request : requests) {
    const QString path = util::JsonUtil::GetQString(request, "path");
    const QString name = ZipEntryReader::EntryName(path);
    ZipEntryReader::Entry folder;
    const ZipEntryReader::Entry* entry = name.isEmpty() ? nullptr : Lookup(listing, name, &folder);
    if (entry == nullptr) continue;
    if (!entry->folder) files->append(entry->name);
    entries[path.toStdString()] = EntryAnswer(archive, *entry, EntryEncoding(request),
                                              util::JsonUtil::GetInt64(request, "position", 0),
                                              util::JsonUtil::GetInt64(request, "length", 0));
  }
  return entries;
}

// Every file of the archive that a walk of its folders would find, keyed by its name.
nlohmann::json AllEntries(const QString& archive, const std::vector<ZipEntryReader::Entry>& listing,
                          const QString& encoding, QStringList* files) {
  nlohmann::json entries = nlohmann::json::object();
  for (const ZipEntryReader::Entry& entry : listing) {
    if (entry.folder || IsHidden(entry.name)) continue;
    files->append(entry.name);
    entries[entry.name.toStdString()] = EntryAnswer(archive, entry, encoding, 0, 0);
  }
  return entries;
}

}  // namespace

util::ApiResult FileService::ReadZipEntry(const QString& api, const Json& params) {
  const QString path = FileParams::Text(params, "filePath");
  const QString archive = VirtualPath::ToLocal(path, FileParams::kAllRoots);
  if (archive.isEmpty()) return NoSuchFileOrDirectory(api, path);
  const QString encoding = FileParams::Text(params, "encoding", "binary");
  const Json requests = util::JsonUtil::GetValue(params, "entries");
  const bool all = requests.is_string() && requests.get<std::string>() == "all";
  if (!all && !requests.is_array() && !requests.is_object()) return Fail(api, QStringLiteral("entries not valid"));
  // The archive is read where it lies: nothing is unpacked and nothing stays behind. Every
  // file answered is read through once, so that its address serves it whole.
  std::vector<ZipEntryReader::Entry> listing;
  if (!ZipEntryReader::List(archive, AppletLimits(), &listing)) return PermissionDenied(api, path);
  QStringList files;
  Json entries = all ? AllEntries(archive, listing, encoding, &files) : ListedEntries(archive, listing, requests, &files);
  if (!ZipEntryReader::Verify(archive, files)) return PermissionDenied(api, path);
  return ApiResult::Success(Json{{"entries", std::move(entries)}});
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
