// Opening a packed package: header, sealed index, parsed index tree.
#include <cjson/cJSON.h>
#include <sys/stat.h>

#include <cstdio>
#include <memory>
#include <new>
#include <vector>

#include "business_internal.h"

namespace {

constexpr uint64_t kHeaderSize = 16;
constexpr uint64_t kOpenerSlack = 108;  // room the opener may need beyond its input

struct FileCloser {
  void operator()(FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<FILE, FileCloser>;

bool FileSize(FILE* file, uint64_t* size) {
  struct stat info {};
  if (fstat(fileno(file), &info) != 0 || info.st_size < 0) return false;
  *size = static_cast<uint64_t>(info.st_size);
  return true;
}

uint32_t LittleEndian32(const unsigned char* bytes) {
  return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 |
         uint32_t(bytes[3]) << 24;
}

// Reads the sealed index after checking that the header's length fits inside the file,
// so a damaged header can never make us allocate more than the file holds.
int32_t ReadSealedIndex(FILE* file, uint64_t file_size, std::vector<char>* sealed) {
  unsigned char head[8];
  if (std::fread(head, 1, sizeof head, file) != sizeof head) return VT_BUSINESS_SHORT_READ;
  const uint64_t length = LittleEndian32(head + 4);
  if (length < 8 || file_size < kHeaderSize || length - 8 > file_size - kHeaderSize) {
    return VT_BUSINESS_SHORT_READ;
  }
  if (std::fseek(file, long(kHeaderSize), SEEK_SET) != 0) return VT_BUSINESS_SEEK_FAILED;
  sealed->assign(length - 7, '\0');  // the text and a terminating zero
  if (std::fread(sealed->data(), 1, length - 8, file) != length - 8) {
    return VT_BUSINESS_SHORT_READ;
  }
  return 0;
}

}  // namespace

int32_t vt_business_parse_index(const std::vector<char>& sealed, cJSON** index) {
  // The opener reads the sealed text with its terminating zero, which its Base64 step skips.
  std::vector<char> opened(sealed.size() + kOpenerSlack, '\0');
  uint32_t opened_length = uint32_t(opened.size());
  if (vt_sdkcore_decode_sm_content(sealed.data(), uint32_t(sealed.size()), opened.data(),
                                   &opened_length) != 0 ||
      opened_length >= opened.size()) {
    return VT_BUSINESS_INDEX_NOT_JSON;
  }
  *index = cJSON_ParseWithLength(opened.data(), opened_length);
  return *index ? 0 : VT_BUSINESS_INDEX_NOT_JSON;
}

namespace {

int32_t OpenPackage(const char* path, vt_business_handle** handle) {
  File file(std::fopen(path, "rb"));
  if (!file) return VT_BUSINESS_CANNOT_OPEN;
  uint64_t file_size = 0;
  if (!FileSize(file.get(), &file_size)) return VT_BUSINESS_CANNOT_OPEN;
  std::vector<char> sealed;
  int32_t status = ReadSealedIndex(file.get(), file_size, &sealed);
  if (status != 0) return status;
  file.reset();
  auto opened = std::make_unique<vt_business_handle>();
  opened->path = path;
  opened->data_offset = uint64_t(sealed.size()) + 15;  // (L - 7) + 15 = L + 8
  opened->file_size = file_size;
  status = vt_business_parse_index(sealed, &opened->index);
  if (status != 0) return status;
  *handle = opened.release();
  return 0;
}

}  // namespace

int32_t vt_business_open_status(const char* path, vt_business_handle** handle) {
  if (!handle) return VT_BUSINESS_NO_HANDLE;
  *handle = nullptr;
  if (!path) return VT_BUSINESS_CANNOT_OPEN;
  try {
    return OpenPackage(path, handle);
  } catch (const std::bad_alloc&) {
    return VT_BUSINESS_SHORT_READ;  // an index larger than memory cannot be read
  }
}

vt_business_handle* vt_business_open(const char* path) {
  vt_business_handle* handle = nullptr;
  vt_business_open_status(path, &handle);
  return handle;
}

vt_business_handle::~vt_business_handle() { cJSON_Delete(index); }

int32_t vt_business_close(vt_business_handle* handle) {
  delete handle;
  return 0;
}
