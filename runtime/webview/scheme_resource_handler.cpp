#include "webview/scheme_resource_handler.h"

#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QUrlQuery>
#include <algorithm>

#include "app/path_util.h"
#include "app/virtual_path.h"
#include "app/zip_entry_reader.h"
#include "storage/app_pkg_manager.h"
#include "webview/page_url.h"

namespace com::quandrel::veltor::webview {
namespace {

// The local regular file a script-side path names, inside the applet's usr, tmp or store
// folder; empty otherwise. `text` is decoded already.
QString RegularFile(const QString& text) {
  if (!text.startsWith(QLatin1String("velfile://"))) return QString();
  const QString local = util::VirtualPath::ToLocal(text, util::VirtualPath::kReadable);
  if (local.isEmpty() || !QFileInfo(local).isFile()) return QString();
  return local;
}

// A file inside an archive, named as if the archive were a folder ("velfile://usr/a.zip/d/b.txt"):
// the archive's local path (a regular file the applet may read) and the name inside it;
// false when no leading part of the path is such a file.
bool ArchiveEntry(const QString& path, QString* archive, QString* entry) {
  const int root = QStringLiteral("velfile://").size();
  for (int cut = path.lastIndexOf(QLatin1Char('/')); cut > root; cut = path.lastIndexOf(QLatin1Char('/'), cut - 1)) {
    const QString local = RegularFile(path.left(cut));
    if (local.isEmpty()) continue;
    *archive = local;
    *entry = util::ZipEntryReader::EntryName(path.mid(cut + 1));
    return !entry->isEmpty();
  }
  return false;
}

int QueryInt(const QUrlQuery& query, const char* key) {
  bool ok = false;
  const int value = query.queryItemValue(QLatin1String(key), QUrl::FullyDecoded).toInt(&ok, 10);
  return ok ? value : 0;
}

bool HasParentComponent(const QString& path) {
  for (const QString& part : path.split(QLatin1Char('/'))) {
    if (part == QLatin1String("..")) return true;
  }
  return false;
}

}  // namespace

bool SchemeResourceHandler::ProcessRequest(const QUrl& url, const QString& h5_origin,
                                           const QString& origin_host) {
  const QString scheme = url.scheme();
  if (scheme == QLatin1String(PageUrl::kWebPageScheme)) return ProcessWebPage(url, h5_origin, origin_host);
  if (scheme == QLatin1String("velfile")) return ProcessFile(url);
  if (scheme == QLatin1String("velrequest") && url.host() == QLatin1String("readzipentry")) return ProcessRange(url);
  return false;
}

bool SchemeResourceHandler::ProcessWebPage(const QUrl& url, const QString& h5_origin, const QString& origin_host) {
  if (origin_host.isEmpty() || url.host() != origin_host || !PageUrl::IsWebPageOf(url, h5_origin)) return false;
  QString base = QUrl(h5_origin).path(QUrl::FullyDecoded);
  while (base.endsWith(QLatin1Char('/'))) base.chop(1);
  const QString path = url.path(QUrl::FullyDecoded);
  if (!path.startsWith(base + QLatin1Char('/'))) return false;
  const QString rest = path.mid(base.size() + 1);
  // Only a relative path inside the package: never the empty one, an absolute one or one
  // that climbs out.
  if (rest.isEmpty() || rest.startsWith(QLatin1Char('/')) || rest.contains(QChar(0)) ||
      rest.contains(QLatin1Char('\\')) || HasParentComponent(rest)) {
    return false;
  }
  const QString code_dir = util::PathUtil::CurrentAppletCodeDir();
  if (code_dir.isEmpty()) return false;
  std::string bytes;
  if (!manager::AppPkgManager::GetInstance().LoadContent((code_dir + QLatin1Char('/') + rest).toStdString(), &bytes)) {
    return false;
  }
  data_ = QByteArray::fromStdString(bytes);
  mime_type_ = QMimeDatabase().mimeTypeForFileNameAndData(rest, data_).name();
  return true;
}

bool SchemeResourceHandler::ProcessFile(const QUrl& url) {
  const QString local = RegularFile(QStringLiteral("velfile://") + url.host() + url.path(QUrl::FullyDecoded));
  if (local.isEmpty()) return false;
  // A file that exists but cannot be opened (a link among them) is served empty. The type
  // comes from the bytes served, never from a second look at the path.
  if (!util::VirtualPath::ReadLocal(local, &data_)) data_.clear();
  mime_type_ = QMimeDatabase().mimeTypeForFileNameAndData(local, data_).name();
  return true;
}

bool SchemeResourceHandler::ProcessRange(const QUrl& url) {
  const QUrlQuery query(url);
  const int start = QueryInt(query, "start");
  int length = QueryInt(query, "len");
  if (length < 1) length = QueryInt(query, "size");
  const QString encoding = query.queryItemValue(QStringLiteral("encoding"), QUrl::FullyDecoded);
  const QString path = query.queryItemValue(QStringLiteral("path"), QUrl::FullyDecoded);
  QString local = RegularFile(path);
  QString entry;
  if (local.isEmpty() && !ArchiveEntry(path, &local, &entry)) return false;
  const qint64 offset = std::max(0, start);
  QByteArray bytes;
  if (!entry.isEmpty()) {
    // A file inside an archive (readZipEntry), read where it lies.
    if (!util::ZipEntryReader::Read(local, entry, offset, std::max(0, length), &bytes)) return false;
  } else {
    QFile file;
    if (!util::VirtualPath::OpenLocal(file, local, QIODevice::ReadOnly)) return false;
    // Never more than the file holds, whatever length the page asks for.
    const qint64 available = std::max<qint64>(0, file.size() - offset);
    const qint64 wanted = std::min<qint64>(std::max(0, length), available);
    if (wanted > 0 && file.seek(offset)) bytes = file.read(wanted);
  }
  if (encoding == QLatin1String("hex")) {
    data_ = bytes.toHex();
  } else if (encoding == QLatin1String("base64")) {
    data_ = bytes.toBase64();
  } else {
    data_ = bytes;
  }
  if (data_.isEmpty()) return false;
  mime_type_ = encoding == QLatin1String("binary") ? QStringLiteral("application/octet-stream")
                                                   : QStringLiteral("text/plain");
  return true;
}

}  // namespace com::quandrel::veltor::webview
