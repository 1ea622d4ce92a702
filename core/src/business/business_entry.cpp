// Entries of an open packed package: the path walk, stat and reads.
#include <cjson/cJSON.h>
#include <sys/stat.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>

#include "business_internal.h"

namespace {

struct FileCloser {
  void operator()(FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<FILE, FileCloser>;

const cJSON* Child(const cJSON* node, const char* name, size_t name_length) {
  const cJSON* files = cJSON_GetObjectItemCaseSensitive(node, "files");
  if (!cJSON_IsObject(files)) return nullptr;
  // Compared by length and bytes because name points into a longer path and may have no
  // terminating zero at its end. Of duplicate names the first wins.
  for (const cJSON* item = files->child; item; item = item->next) {
    if (item->string && std::strlen(item->string) == name_length &&
        std::memcmp(item->string, name, name_length) == 0) {
      return item;
    }
  }
  return nullptr;
}

// The order counts: the index can be looked at only once the handle is known to be non-null.
int32_t CheckHandle(const vt_business_handle* handle, const char* path) {
  if (!handle) return VT_BUSINESS_NO_HANDLE;
  if (!handle->index) return VT_BUSINESS_NO_INDEX;
  if (!path || !*path) return VT_BUSINESS_EMPTY_PATH;
  return 0;
}

uint64_t CurrentSize(FILE* file) {
  struct stat info {};
  if (fstat(fileno(file), &info) != 0 || info.st_size < 0) return 0;
  return uint64_t(info.st_size);
}

}  // namespace

// The decimal text of an entry offset: leading blanks, an optional sign, then digits up to
// the first other character; no digits give 0. False when the value does not fit 63 bits.
bool vt_business_parse_offset(const char* text, int64_t* value) {
  while (std::isspace(static_cast<unsigned char>(*text))) ++text;
  bool negative = false;
  // The sign is compared before the pointer moves past it. " -12" gives -12, which
  // vt_business_file_entry then refuses.
  if (*text == '+' || *text == '-') negative = *text++ == '-';
  uint64_t magnitude = 0;
  for (; std::isdigit(static_cast<unsigned char>(*text)); ++text) {
    magnitude = magnitude * 10 + uint64_t(*text - '0');
    if (magnitude > uint64_t(std::numeric_limits<int64_t>::max())) return false;
  }
  *value = negative ? -int64_t(magnitude) : int64_t(magnitude);
  return true;
}

// Goes down one "files" object per path segment; a segment below a plain file fails because Child
// finds no "files" there. node is set only on success.
int32_t vt_business_walk(const cJSON* index, const char* path, const cJSON** node) {
  const cJSON* current = index;
  const char* rest = path;
  while (true) {
    while (*rest == '/') ++rest;
    if (!*rest) return VT_BUSINESS_NO_ENTRY;  // nothing but "/" where a name should be
    const char* end = std::strchr(rest, '/');
    const size_t length = end ? size_t(end - rest) : std::strlen(rest);
    current = Child(current, rest, length);
    if (!current) return VT_BUSINESS_NO_ENTRY;
    // One or two trailing slashes are dropped here: "a//" ends at a. With three, the loop goes on,
    // finds no further name and reports VT_BUSINESS_NO_ENTRY.
    if (!end || end[1] == '\0' || (end[1] == '/' && end[2] == '\0')) break;
    rest = end + 1;
  }
  *node = current;
  return 0;
}

int32_t vt_business_file_entry(const vt_business_handle* handle, const cJSON* node,
                               vt_business_entry* entry) {
  const cJSON* size = cJSON_GetObjectItemCaseSensitive(node, "size");
  const cJSON* offset = cJSON_GetObjectItemCaseSensitive(node, "offset");
  if (cJSON_GetObjectItemCaseSensitive(node, "files") || !cJSON_IsNumber(size) ||
      size->valueint < 0 || !cJSON_IsString(offset)) {
    return VT_BUSINESS_NO_SIZE;
  }
  int64_t start = 0;
  if (!vt_business_parse_offset(offset->valuestring, &start) || start < 0) return VT_BUSINESS_SHORT_READ;
  const uint64_t position = handle->data_offset + uint64_t(start);
  const uint64_t length = uint64_t(size->valueint);
  // The position is tested first so that the subtraction cannot wrap below zero. In a file of 1000
  // bytes, position 900 allows a length of 100 but not 101.
  if (position > handle->file_size || length > handle->file_size - position) {
    return VT_BUSINESS_SHORT_READ;
  }
  entry->size = uint32_t(length);
  entry->position = position;
  return 0;
}

int32_t vt_business_file_stat(vt_business_handle* handle, const char* path,
                              vt_business_stat* stat) {
  int32_t status = CheckHandle(handle, path);
  if (status != 0) return status;
  const cJSON* node = nullptr;
  status = vt_business_walk(handle->index, path, &node);
  if (status != 0) return status;
  // Folders report size 0. A file must also pass the range check of vt_business_file_entry; if it
  // fails, stat is left untouched.
  vt_business_stat result{0, VT_BUSINESS_TYPE_FOLDER};
  if (!cJSON_GetObjectItemCaseSensitive(node, "files")) {
    vt_business_entry entry;
    status = vt_business_file_entry(handle, node, &entry);
    if (status != 0) return status;
    result = {entry.size, VT_BUSINESS_TYPE_FILE};
  }
  if (stat) *stat = result;
  return 0;
}

int32_t vt_business_read(vt_business_handle* handle, const char* path, char* buffer,
                         uint32_t* length, uint32_t offset) {
  int32_t status = CheckHandle(handle, path);
  if (status != 0) return status;
  if (!length || (!buffer && *length > 0)) return VT_SDKCORE_BAD_ARGUMENT;
  // Opened afresh for each read, since the handle keeps just the path. As this precedes the walk,
  // a package that cannot be opened is reported before an unknown entry.
  File file(std::fopen(handle->path.c_str(), "rb"));
  if (!file) return VT_BUSINESS_CANNOT_OPEN;
  const cJSON* node = nullptr;
  status = vt_business_walk(handle->index, path, &node);
  if (status != 0) return status;
  vt_business_entry entry;
  status = vt_business_file_entry(handle, node, &entry);
  if (status != 0) return status;
  // An empty entry ends here too, even at offset 0.
  if (entry.size <= offset) return VT_BUSINESS_BAD_OFFSET;
  // Clears the whole buffer while *length still holds its size; the next line may lower it, and
  // the bytes past the data stay zero.
  if (*length > 0) std::memset(buffer, 0, *length);
  // The sum is taken in 64 bits so it cannot wrap. With 100 bytes in the entry, offset 90 and room
  // for 64, *length becomes 10.
  if (uint64_t(*length) + offset > entry.size) *length = entry.size - offset;
  const uint64_t position = entry.position + offset;
  // Checks against the size the file has now; vt_business_file_entry used the one recorded at
  // opening, and the file may have shrunk since.
  if (position + *length > CurrentSize(file.get())) return VT_BUSINESS_SHORT_READ;
  if (fseeko(file.get(), off_t(position), SEEK_SET) != 0) return VT_BUSINESS_SEEK_FAILED;
  if (std::fread(buffer, 1, *length, file.get()) != *length) return VT_BUSINESS_SHORT_READ;
  return 0;
}

int32_t vt_business_read_all(vt_business_handle* handle, const char* path, char* buffer,
                             uint32_t length) {
  // vt_business_read may lower the count it is given, so it gets a local copy.
  uint32_t wanted = length;
  return vt_business_read(handle, path, buffer, &wanted, 0);
}
