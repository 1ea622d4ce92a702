// Whole-file reading and writing, file information and access.
#include <QFile>
#include <QFileInfo>
#include <cmath>
#include <limits>

#include "app/private_files.h"
#include "domain/json_util.h"
#include "service/file_encoding.h"
#include "service/file_params.h"
#include "service/file_service.h"

namespace com::quandrel::veltor::service {

using util::VirtualPath;

namespace {

const QString kPositionOutOfRange = QStringLiteral("the value of position is out of range1");
const QString kLengthOutOfRange = QStringLiteral("the value of length is out of range");
const QString kInvalidEncoding = QStringLiteral("invalid encoding");

}  // namespace

// The path is mapped first and a missing parent folder is created; the content is then converted
// in full before the old file is truncated.
util::ApiResult FileService::WriteFile(const QString& api, const Json& params) {
  const QString path = FileParams::Text(params, "filePath");
  const QString local = VirtualPath::ToLocal(path, FileParams::kUsr);
  if (local.isEmpty()) return PermissionDenied(api, path);
  const QFileInfo parent(QFileInfo(local).path());
  if (!parent.exists()) util::PrivateFiles::MakePath(parent.absoluteFilePath());
  // A second QFileInfo is built because the first one may have cached "does not exist" from before
  // MakePath. This test also catches a MakePath that failed and a parent that is a regular file.
  if (!QFileInfo(parent.absoluteFilePath()).isDir()) return NoSuchFileOrDirectory(api, path);
  if (QFileInfo(local).isDir()) {
    return Fail(api, QStringLiteral("Error: EISDIR: illegal operation on a directory, open ") + path);
  }
  // The encoding is checked before the file is touched, so a wrong name costs no content.
  QByteArray bytes;
  if (!FileEncoding::ToBytes(FileParams::Text(params, "encoding"), FileParams::Text(params, "data"), &bytes)) {
    return Fail(api, kInvalidEncoding);
  }
  QFile file;
  if (!VirtualPath::OpenLocal(file, local, QIODevice::WriteOnly | QIODevice::Truncate)) {
    return NoSuchFileOrDirectory(api, path);
  }
  // QFile buffers its writes, so a full disk may show up at the flush and not at write(). Without
  // the flush the call could answer success for content that never reached the file.
  if (file.write(bytes) != bytes.size() || !file.flush()) return PermissionDenied(api, path);
  return ApiResult::Success(nullptr);
}

// Position and length count bytes of the stored file, before the encoding is applied. With a size
// of 10 and position 4, no length gives the 6 bytes up to the end, length 6 is the largest
// accepted, and length 7 is out of range.
util::ApiResult FileService::ReadFile(const QString& api, const Json& params) {
  const QString path = FileParams::Text(params, "filePath");
  const QString local = VirtualPath::ToLocal(path, VirtualPath::kReadable);
  if (local.isEmpty()) return PermissionDenied(api, path);
  const QFileInfo info(local);
  if (!info.exists()) return NoSuchFileOrDirectory(api, path);
  // A folder counts as size 0, so with the default position and length it passes the range checks
  // and gets its own refusal further down.
  const qint64 size = info.isDir() ? 0 : info.size();
  const double position = util::JsonUtil::GetDouble(params, "position", 0);
  // An empty file has no valid position, as even 0 is not below its size; this exception lets a
  // plain read of it answer an empty text. Otherwise the position must be a whole number from 0 to
  // size - 1. It is read as a double so that 2.5 is refused and not cut to 2.
  const bool empty_read = size == 0 && position == 0;
  if (!empty_read && (position < 0 || position != std::floor(position) || position >= static_cast<double>(size))) {
    return Fail(api, kPositionOutOfRange);
  }
  // The cast loses nothing: the checks above leave a whole number that is 0 or lies inside the
  // file.
  const qint64 start = static_cast<qint64>(position);
  const int32_t length = FileParams::Int(params, "length", 0);
  // A length of 0 or below counts as not given and selects the rest of the file.
  const qint64 count = length > 0 ? length : size - start;
  // Without "length" the answer holds the rest of the file, which must fit one text.
  if (count > std::numeric_limits<int32_t>::max() || start + count > size) return Fail(api, kLengthOutOfRange);
  QFile file;
  if (info.isDir() || !VirtualPath::OpenLocal(file, local, QIODevice::ReadOnly)) {
    return NoSuchFileOrDirectory(api, path);
  }
  QByteArray bytes;
  if (count > 0 && file.seek(start)) bytes = file.read(count);
  QString text;
  if (!FileEncoding::ToText(FileParams::Text(params, "encoding", "utf-8"), bytes, &text)) {
    return Fail(api, kInvalidEncoding);
  }
  return ApiResult::Success(Json{{"data", text.toStdString()}});
}

// Appending never creates the file: a missing path or a folder is refused before the open.
util::ApiResult FileService::AppendFile(const QString& api, const Json& params) {
  const QString path = FileParams::Text(params, "filePath");
  const QString local = VirtualPath::ToLocal(path, FileParams::kUsr);
  if (local.isEmpty()) return PermissionDenied(api, path);
  const QFileInfo info(local);
  if (!info.exists() || info.isDir()) return NoSuchFile(api, path);
  QFile file;
  // ExistingOnly covers the gap after the check above: a file deleted in between makes the open
  // fail instead of coming back as a new one.
  if (!VirtualPath::OpenLocal(file, local, QIODevice::WriteOnly | QIODevice::Append | QIODevice::ExistingOnly)) {
    return PermissionDenied(api, path);
  }
  const QString data = FileParams::Text(params, "data");
  if (data.isEmpty()) return Fail(api, QStringLiteral("data parameter not set"));
  QByteArray bytes;
  // Converting after the open costs no content here, unlike in WriteFile, because the append mode
  // does not truncate.
  if (!FileEncoding::ToBytes(FileParams::Text(params, "encoding"), data, &bytes)) return Fail(api, kInvalidEncoding);
  if (file.write(bytes) != bytes.size() || !file.flush()) return PermissionDenied(api, path);
  return ApiResult::Success(nullptr);
}

util::ApiResult FileService::GetFileInfo(const QString& api, const Json& params) {
  const QString path = FileParams::Text(params, "filePath");
  if (path.isEmpty()) return PermissionDenied(api, QString());
  const QString local = VirtualPath::ToLocal(path, FileParams::kAllRoots);
  // An unmapped path and a missing file share one answer below, which leaves out the path.
  const QFileInfo info(local);
  if (local.isEmpty() || !info.exists()) return FileNotExists(api, QString());
  if (info.isDir()) return Fail(api, path + QStringLiteral(" is directory"));
  // The match is exact and case-sensitive; any other value, "SHA1" or a missing one included,
  // selects MD5.
  const bool sha1 = FileParams::Text(params, "digestAlgorithm") == QLatin1String("sha1");
  const QString digest = FileDigest(local, sha1 ? QCryptographicHash::Sha1 : QCryptographicHash::Md5);
  return ApiResult::Success(Json{{"size", static_cast<int64_t>(info.size())}, {"digest", digest.toStdString()}});
}

util::ApiResult FileService::Access(const QString& api, const Json& params) {
  const QString path = FileParams::Text(params, "path");
  // The root folders themselves pass: the test sees the path with a final "/".
  const QString tested = path.endsWith(QLatin1Char('/')) ? path : path + QLatin1Char('/');
  const QString local = VirtualPath::ToLocal(tested, FileParams::kAllRoots);
  // This tests existence alone, not read or write permission. The error quotes the path as the
  // caller gave it, without the added "/".
  if (local.isEmpty() || !QFileInfo::exists(local)) return NoSuchFileOrDirectory(api, path);
  return ApiResult::Success(nullptr);
}

}  // namespace com::quandrel::veltor::service
