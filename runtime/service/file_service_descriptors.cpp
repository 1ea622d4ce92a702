// The descriptor calls: open, close, write, read, fstat, ftruncate.
#include <QFile>
#include <QFileInfo>
#include <algorithm>

#include "service/file_encoding.h"
#include "service/file_params.h"
#include "service/file_service.h"
#include "service/file_stats.h"

namespace com::quandrel::veltor::service {

using util::VirtualPath;

namespace {

// Most bytes Read asks for in one call: a request for 10000 bytes goes as 4096, 4096 and 1808.
constexpr qint64 kReadChunk = 4096;

const QString kOffsetOutOfRange = QStringLiteral("the value of \"offset\" is out of range");

}  // namespace

// A flag that matches no branch, "r" among them, gets just readable and keeps OpenFile's defaults
// for the rest. size is the current length of the file and matters to the append flags alone.
OpenFile OpenFile::FromFlag(const std::string& flag, int64_t size) {
  OpenFile file;
  file.readable = true;
  if (flag == "r+") {
    file.writable = true;
  } else if (flag == "w" || flag == "wx" || flag == "w+" || flag == "wx+") {
    file.readable = flag.back() == '+';
    file.writable = file.create = file.truncate = true;
    file.exclusive = flag.find('x') != std::string::npos;
  } else if (flag == "a" || flag == "ax" || flag == "a+" || flag == "ax+" || flag == "as" || flag == "as+") {
    file.readable = flag.back() == '+';
    file.writable = file.create = true;
    file.exclusive = flag.find('x') != std::string::npos;
    file.sync = flag.find('s') != std::string::npos;
    // A 120 byte file opened with "a" starts at 120, so a first write without a position lands
    // behind the old data.
    file.position = size;
  }
  return file;
}

// No file handle stays open between calls: the table keeps the path, the rights and the position,
// and Read, Write and Ftruncate open the file anew from them.
util::ApiResult FileService::Open(const QString& api, const Json& params) {
  const QString path = FileParams::Text(params, "filePath");
  const QString local = VirtualPath::ToLocal(path, FileParams::kUsr);
  if (local.isEmpty()) return PermissionDenied(api, path);
  if (!QFileInfo(QFileInfo(local).path()).isDir()) return NoSuchFileOrDirectory(api, path);
  const QFileInfo info(local);
  OpenFile entry = OpenFile::FromFlag(FileParams::Text(params, "flag").toStdString(), info.exists() ? info.size() : 0);
  // Must come before the file is opened below, or "wx" would empty the file it has to refuse.
  if (entry.exclusive && info.exists()) return FileAlreadyExists(api, path);
  if (!info.exists() || entry.truncate) {
    if (!info.exists() && !entry.create) return NoSuchFileOrDirectory(api, path);
    // Creates a missing file; empties it when the flag says so.
    QFile file;
    // WriteOnly alone truncates in Qt, so Append is added when the flag does not ask for an empty
    // file.
    const QIODevice::OpenMode mode =
        QIODevice::WriteOnly | (entry.truncate ? QIODevice::Truncate : QIODevice::Append);
    if (!VirtualPath::OpenLocal(file, local, mode)) return NoSuchFileOrDirectory(api, path);
    if (entry.truncate) entry.position = 0;
  }
  entry.path = local.toStdString();
  std::lock_guard<std::mutex> lock(mutex_);
  // Counting up instead of filling gaps keeps a closed number from being handed to the next file.
  entry.fd = ++lastFd_;
  openFiles_[entry.fd] = entry;
  return Answer(api, "fd", entry.fd);
}

util::ApiResult FileService::Close(const QString& api, const Json& params) {
  const int32_t fd = FileParams::Int(params, "fd", -1);
  if (fd < 1) return BadFileDescriptor(api);
  std::lock_guard<std::mutex> lock(mutex_);
  // erase gives 0 for an unknown number, so closing twice fails the second time.
  if (openFiles_.erase(fd) == 0) return BadFileDescriptor(api);
  return ApiResult::Success(nullptr);
}

util::ApiResult FileService::Write(const QString& api, const Json& params) {
  const int32_t fd = FileParams::Int(params, "fd", -1);
  if (fd < 1) return BadFileDescriptor(api);
  QByteArray bytes;
  if (!FileEncoding::ToBytes(FileParams::Text(params, "encoding", "utf8"), FileParams::Text(params, "data"), &bytes)) {
    return Fail(api, QStringLiteral("invalid encoding"));
  }
  const qint64 offset = std::max(0, FileParams::Int(params, "offset", 0));
  // An offset past the data would leave a negative count.
  if (offset > bytes.size()) return Fail(api, kOffsetOutOfRange);
  const qint64 available = bytes.size() - offset;
  const int32_t length = FileParams::Int(params, "length", 0);
  // With 10 bytes and offset 4, 6 are available: length 3 writes 3, while length 0 or 9 writes all
  // 6. An offset of 10 leaves 0 bytes to write and is no error.
  const qint64 count = length < 1 || length > available ? available : length;
  const int32_t position = FileParams::Int(params, "position", -1);
  return WithDescriptor(api, fd, [&](OpenFile& entry) {
    if (!entry.writable) return BadFileDescriptor(api);
    QFile file;
    // ReadWrite keeps the old content outside the written range; WriteOnly alone would truncate
    // the file.
    QIODevice::OpenMode mode = QIODevice::ReadWrite;
    if (entry.sync) mode |= QIODevice::Unbuffered;
    if (!VirtualPath::OpenLocal(file, QString::fromStdString(entry.path), mode)) {
      return PermissionDenied(api, QString());
    }
    // A missing or negative position continues where the entry stands. A given one also moves the
    // entry, so writing 3 bytes at 5 leaves it at 8.
    const qint64 at = position >= 0 ? position : entry.position;
    if (!file.seek(at)) return PermissionDenied(api, QString());
    const qint64 written = std::max<qint64>(0, file.write(bytes.constData() + offset, count));
    file.flush();
    entry.position = at + written;
    return Answer(api, "bytesWritten", written);
  });
}

// The answer carries the whole target buffer, arrayBufferLength bytes: zeros up to offset, the
// bytes read, then zeros to the end.
util::ApiResult FileService::Read(const QString& api, const Json& params) {
  const int32_t fd = FileParams::Int(params, "fd", -1);
  if (fd < 1) return BadFileDescriptor(api);
  const int32_t buffer_length = FileParams::Int(params, "arrayBufferLength", 0);
  int32_t length = FileParams::Int(params, "length", 0);
  // The whole target buffer travels as Base64: its size is capped.
  if (buffer_length > kMaxReadBuffer) return Fail(api, QStringLiteral("the value of length is out of range"));
  auto answer = [&api](qint64 read, const QByteArray& buffer) {
    Json value{{"bytesRead", read}, {"base64", buffer.toBase64().toStdString()}};
    return ApiResult::Success(IsSync(api) ? Json{{"data", std::move(value)}} : std::move(value));
  };
  // There is nothing to read, so the descriptor is not looked up and the buffer comes back as
  // zeros.
  if (length < 1 || buffer_length < 1) return answer(0, QByteArray(std::max(0, buffer_length), '\0'));
  const int32_t raw_offset = FileParams::Int(params, "offset", 0);
  if (raw_offset >= buffer_length) return Fail(api, kOffsetOutOfRange);
  const int32_t offset = std::max(0, raw_offset);
  // With a buffer of 16 and offset 10, a length of 20 is cut to 6.
  length = std::min(length, buffer_length - offset);
  const int32_t position = FileParams::Int(params, "position", -1);
  return WithDescriptor(api, fd, [&](OpenFile& entry) {
    if (!entry.readable) return PermissionDenied(api, QString());
    QFile file;
    const qint64 at = position >= 0 ? position : entry.position;
    if (!VirtualPath::OpenLocal(file, QString::fromStdString(entry.path), QIODevice::ReadOnly) || !file.seek(at)) {
      return PermissionDenied(api, QString());
    }
    const qint64 size = file.size();
    // A start past the end makes size - at negative, which counts as 0. For a file of 100 bytes,
    // at 96 and length 6 give 4.
    const qint64 wanted = std::max<qint64>(0, std::min<qint64>(length, size - at));
    QByteArray buffer(offset, '\0');
    qint64 read = 0;
    while (read < wanted) {
      const QByteArray chunk = file.read(std::min(kReadChunk, wanted - read));
      // Ends the loop when the file gives less than its size promised; without it the loop would
      // not finish.
      if (chunk.isEmpty()) break;
      buffer.append(chunk);
      read += chunk.size();
    }
    entry.position = at > size ? size : std::min<qint64>(at + length, size);
    // The count is not negative: offset + length was cut to buffer_length above, and read is at
    // most length.
    buffer.append(QByteArray(buffer_length - buffer.size(), '\0'));
    return answer(read, buffer);
  });
}

util::ApiResult FileService::Fstat(const QString& api, const Json& params) {
  return WithDescriptor(api, FileParams::Int(params, "fd", -1), [&](OpenFile& entry) {
    Json stats;
    if (!FileStats::Of(QString::fromStdString(entry.path), &stats)) return BadFileDescriptor(api);
    return Answer(api, "stats", std::move(stats));
  });
}

util::ApiResult FileService::Ftruncate(const QString& api, const Json& params) {
  const int32_t length = std::max(0, FileParams::Int(params, "length", 0));
  return WithDescriptor(api, FileParams::Int(params, "fd", -1), [&](OpenFile& entry) {
    if (!entry.writable) return BadFileDescriptor(api);
    QFile file;
    const QString path = QString::fromStdString(entry.path);
    // ExistingOnly keeps a file deleted since Open from being created again.
    if (VirtualPath::OpenLocal(file, path, QIODevice::ReadWrite | QIODevice::ExistingOnly)) {
      file.resize(length);
    }
    return ApiResult::Success(nullptr);
  });
}

}  // namespace com::quandrel::veltor::service
