/*
 * Writes a package as a header, a sealed JSON index and the raw bytes of the files. The index is
 * built first, from names and sizes alone, and the contents are copied afterwards. Both steps walk
 * the same vector in the same order, which is what makes the recorded offsets match the data. A
 * file whose copied byte count differs from its listed size fails the package.
 */
#include "packed_package_writer.h"

#include <cjson/cJSON.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>

#include "veltor_sdkcore_common.h"

namespace com::quandrel::veltor::packer {

namespace {

struct JsonDeleter {
  void operator()(cJSON* json) const { cJSON_Delete(json); }
};
using Json = std::unique_ptr<cJSON, JsonDeleter>;

// The "files" object of the folder that holds name, created on the way.
cJSON* FolderOf(cJSON* root_files, const std::string& name, std::string* leaf) {
  // For "a/b/c.js" the loop visits "a", then "b" inside a's own "files" object, and leaves "c.js"
  // as the leaf. A name without a slash skips the loop and stays in root_files.
  cJSON* files = root_files;
  size_t start = 0;
  for (size_t slash = name.find('/'); slash != std::string::npos;
       start = slash + 1, slash = name.find('/', start)) {
    const std::string folder = name.substr(start, slash - start);
    cJSON* entry = cJSON_GetObjectItemCaseSensitive(files, folder.c_str());
    if (!entry) {
      entry = cJSON_AddObjectToObject(files, folder.c_str());
      cJSON_AddObjectToObject(entry, "files");
    }
    files = cJSON_GetObjectItemCaseSensitive(entry, "files");
  }
  *leaf = name.substr(start);
  return files;
}

bool Seal(const std::string& text, std::string* sealed) {
  // Rounds up to a multiple of 16, adding at least one byte: 15 gives 16, 16 gives 32. The
  // capacity is then four characters per started group of three bytes, plus one: 16 gives 25.
  const uint64_t padded = (text.size() + 16) / 16 * 16;
  uint32_t capacity = uint32_t((padded + 2) / 3 * 4 + 1);
  sealed->assign(capacity, '\0');
  if (vt_sdkcore_encode_sm_content(text.data(), uint32_t(text.size()), sealed->data(),
                                   &capacity) != 0) {
    return false;
  }
  // capacity was passed by pointer and is read back here as the sealed length, cutting off the
  // unused end.
  sealed->resize(capacity);
  return true;
}

bool AppendFile(const PackageFile& file, std::ofstream* out) {
  std::ifstream in(file.source, std::ios::binary);
  std::vector<char> buffer(1 << 20);
  uint64_t copied = 0;
  // A source that ends early stops the loop with copied below file.size. An empty file skips the
  // loop and succeeds.
  while (in && copied < file.size) {
    in.read(buffer.data(), std::streamsize(buffer.size()));
    out->write(buffer.data(), in.gcount());
    copied += uint64_t(in.gcount());
  }
  return copied == file.size && *out;
}

}  // namespace

std::string PackedIndexJson(const std::vector<PackageFile>& files) {
  Json root(cJSON_CreateObject());
  cJSON_AddStringToObject(root.get(), "version", "1.0");
  cJSON* root_files = cJSON_AddObjectToObject(root.get(), "files");
  // Counts from the first file's first byte, not from the start of the package. Files of 10, 0 and
  // 5 bytes get the offsets 0, 10 and 10.
  uint64_t offset = 0;
  for (const PackageFile& file : files) {
    // The folder first: it fills `leaf`, which must not be read before (the order in which
    // one call's arguments are worked out is unspecified).
    std::string leaf;
    cJSON* folder = FolderOf(root_files, file.name, &leaf);
    cJSON* entry = cJSON_AddObjectToObject(folder, leaf.c_str());
    cJSON_AddNumberToObject(entry, "size", double(file.size));
    cJSON_AddStringToObject(entry, "offset", std::to_string(offset).c_str());
    offset += file.size;
  }
  char* printed = cJSON_PrintUnformatted(root.get());
  std::string text(printed ? printed : "");
  cJSON_free(printed);
  return text;
}

bool WritePackedPackage(const std::vector<PackageFile>& files, const std::string& output,
                        std::string* error) {
  std::string sealed;
  if (!Seal(PackedIndexJson(files), &sealed)) {
    *error = "cannot seal the index";
    return false;
  }
  const uint32_t length = uint32_t(sealed.size()) + 8;
  char header[16] = {};
  // Stores the low byte first: 600 sealed bytes give length 608, or 0x260, so header[4] to
  // header[7] hold 0x60, 0x02, 0 and 0.
  for (int i = 0; i < 4; ++i) header[4 + i] = char((length >> (8 * i)) & 0xff);
  std::ofstream out(output, std::ios::binary | std::ios::trunc);
  if (!out.is_open()) {
    *error = "cannot create " + output + ": " + std::strerror(errno);
    return false;
  }
  out.write(header, sizeof header);
  out.write(sealed.data(), std::streamsize(sealed.size()));
  for (const PackageFile& file : files) {
    if (!AppendFile(file, &out)) {
      *error = "cannot copy " + file.source.string() + " into " + output;
      return false;
    }
  }
  // Closing flushes buffered bytes, so a write failure may show up only now; hence the test after
  // it.
  out.close();
  if (!out) *error = "cannot write " + output;
  return bool(out);
}

}  // namespace com::quandrel::veltor::packer
