// Builds zip archives for tests, hostile ones included.
#pragma once

#include <sys/stat.h>
#include <zip.h>

#include <QByteArray>
#include <QFile>
#include <QString>
#include <string>
#include <vector>

namespace zip_maker {

// Entries whose names end in "/" are folders; `link` makes a symbolic-link entry whose
// content is the link's target.
struct ZipEntry {
  std::string name;
  std::string content;
  bool link = false;
};

// A password encrypts the files.
inline bool MakeZip(const QString& path, const std::vector<ZipEntry>& entries, const char* password = nullptr) {
  int error = 0;
  zip_t* archive = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (archive == nullptr) return false;
  for (const ZipEntry& entry : entries) {
    if (!entry.name.empty() && entry.name.back() == '/') {
      if (zip_dir_add(archive, entry.name.c_str(), ZIP_FL_ENC_UTF_8) < 0) return false;
      continue;
    }
    zip_source_t* source = zip_source_buffer(archive, entry.content.data(), entry.content.size(), 0);
    const zip_int64_t index = zip_file_add(archive, entry.name.c_str(), source, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
    if (index < 0) return false;
    if (password != nullptr && zip_file_set_encryption(archive, index, ZIP_EM_AES_256, password) != 0) return false;
    if (entry.link && zip_file_set_external_attributes(archive, index, 0, ZIP_OPSYS_UNIX,
                                                       static_cast<zip_uint32_t>(S_IFLNK | 0777) << 16) != 0) {
      return false;
    }
  }
  return zip_close(archive) == 0;
}

// Rewrites the uncompressed size that the local header and the central directory announce
// for every entry, as a bomb's forged header would.
inline bool ForgeSizes(const QString& path, quint32 size) {
  QFile file(path);
  if (!file.open(QIODevice::ReadWrite)) return false;
  QByteArray bytes = file.readAll();
  const auto put = [&bytes](int at) {
    if (at + 4 > bytes.size()) return;
    for (int i = 0; i < 4; ++i) bytes[at + i] = 0;
  };
  int patched = 0;
  for (int at = 0; at + 4 <= bytes.size(); ++at) {
    const QByteArray tag = bytes.mid(at, 4);
    int field = -1;
    if (tag == QByteArray("PK\x03\x04", 4)) field = at + 22;  // local header
    if (tag == QByteArray("PK\x01\x02", 4)) field = at + 24;  // central directory
    if (field < 0) continue;
    put(field);
    for (int i = 0; i < 4; ++i) bytes[field + i] = static_cast<char>((size >> (8 * i)) & 0xff);
    ++patched;
  }
  file.seek(0);
  return patched > 0 && file.write(bytes) == bytes.size();
}

}  // namespace zip_maker
