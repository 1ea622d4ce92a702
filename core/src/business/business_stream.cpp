// Decompression of zstd-compressed packages into a file, as the bytes arrive. What a package
// may expand to is bounded before each write: by the size its own header and index declare
// (once they have come out) and by an overall cap, so a few kilobytes that claim little or
// nothing can never fill the disk. (A zstd frame that holds more than its header declares
// is refused by zstd itself before it writes.)
#include <cjson/cJSON.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zstd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <new>
#include <string>
#include <vector>

#include <veltor/veltor_settings.h>

#include "business_internal.h"

namespace {

constexpr uint64_t kUnknown = std::numeric_limits<uint64_t>::max();
constexpr uint64_t kPackageHeader = 16;
// A sealed index larger than this is not taken for one: the output is then bounded by the
// cap alone (what is not a package is refused by the reader later).
constexpr uint64_t kMaxSealedIndex = 16u << 20;
// Room past the last entry a package's writer may leave (padding, a trailer).
constexpr uint64_t kPackageSlack = 1u << 20;

uint32_t LittleEndian32(const unsigned char* bytes) {
  return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 |
         uint32_t(bytes[3]) << 24;
}

// The end of the last file entry of an index, counted from the start of the data area.
uint64_t DataAreaEnd(const cJSON* index) {
  uint64_t end = 0;
  std::vector<const cJSON*> pending{index};
  while (!pending.empty()) {
    const cJSON* node = pending.back();
    pending.pop_back();
    const cJSON* files = cJSON_GetObjectItemCaseSensitive(node, "files");
    if (cJSON_IsObject(files)) {
      for (const cJSON* item = files->child; item; item = item->next) pending.push_back(item);
      continue;
    }
    const cJSON* size = cJSON_GetObjectItemCaseSensitive(node, "size");
    const cJSON* offset = cJSON_GetObjectItemCaseSensitive(node, "offset");
    int64_t start = 0;
    if (!cJSON_IsNumber(size) || size->valueint < 0 || !cJSON_IsString(offset) ||
        !vt_business_parse_offset(offset->valuestring, &start) || start < 0) {
      continue;  // the reader refuses such an entry; it declares nothing
    }
    end = std::max(end, uint64_t(start) + uint64_t(size->valueint));
  }
  return end;
}

}  // namespace

struct vt_business_stream {
  ZSTD_DCtx* context = nullptr;
  FILE* file = nullptr;
  size_t buffer_size = 0;
  void* buffer = nullptr;

  uint64_t written = 0;
  uint64_t limit = kUnknown;
  // The package's header and sealed index as they come out, and the size they declare.
  std::string package_head;
  bool package_head_read = false;
  uint64_t package_declared = kUnknown;

  uint64_t Bound() const { return std::min(limit, package_declared); }

  void NoteOutput(const char* output, size_t size) {
    while (!package_head_read) {
      uint64_t wanted = 8;
      if (package_head.size() >= 8) {
        const uint64_t length = LittleEndian32(reinterpret_cast<const unsigned char*>(package_head.data()) + 4);
        if (length < 8 || length - 8 > kMaxSealedIndex) return EndPackageHead();
        wanted = kPackageHeader + length - 8;
        if (package_head.size() >= wanted) return ReadIndex(length);
      }
      if (size == 0) return;
      const size_t take = size_t(std::min<uint64_t>(size, wanted - package_head.size()));
      package_head.append(output, take);
      output += take;
      size -= take;
    }
  }

  void ReadIndex(uint64_t length) {
    std::vector<char> sealed(package_head.begin() + kPackageHeader, package_head.end());
    sealed.push_back('\0');
    cJSON* index = nullptr;
    if (vt_business_parse_index(sealed, &index) == 0) {
      package_declared = length + 8 + DataAreaEnd(index) + kPackageSlack;
    }
    cJSON_Delete(index);
    EndPackageHead();
  }

  void EndPackageHead() {
    package_head_read = true;
    std::string().swap(package_head);
  }
};

void vt_business_mk_parent_path(const char* path) {
  if (!path || !*path) return;
  std::string copy(path);
  if (copy.back() == '/') copy.pop_back();
  for (size_t slash = copy.find('/', 1); slash != std::string::npos;
       slash = copy.find('/', slash + 1)) {
    mkdir(copy.substr(0, slash).c_str(), 0700);  // an existing folder is fine
  }
}

vt_business_stream* vt_business_stream_start(const char* path) {
  return vt_business_stream_start_bounded(path, uint64_t(com::quandrel::veltor::settings::kPackageMaxBytes));
}

vt_business_stream* vt_business_stream_start_bounded(const char* path, uint64_t max_bytes) {
  if (!path) return nullptr;
  ZSTD_DCtx* context = ZSTD_createDCtx();
  if (!context) return nullptr;
  const size_t buffer_size = ZSTD_DStreamOutSize();
  void* buffer = std::malloc(buffer_size);
  if (!buffer) {
    ZSTD_freeDCtx(context);
    return nullptr;
  }
  vt_business_mk_parent_path(path);
  // Packages are the user's own data: readable by the owner only.
  const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  FILE* file = fd >= 0 ? fdopen(fd, "wb") : nullptr;
  if (fd >= 0 && !file) close(fd);
  auto* stream = file ? new (std::nothrow) vt_business_stream : nullptr;
  if (!stream) {
    if (file) std::fclose(file);
    std::free(buffer);
    ZSTD_freeDCtx(context);
    return nullptr;
  }
  stream->context = context;
  stream->file = file;
  stream->buffer_size = buffer_size;
  stream->buffer = buffer;
  stream->limit = max_bytes;
  return stream;
}

int32_t vt_business_stream_update(vt_business_stream* stream, const void* input, size_t size) {
  if (!stream || (!input && size > 0)) return VT_BUSINESS_STREAM_ZSTD_ERROR;
  size_t consumed = 0;
  while (true) {
    ZSTD_inBuffer in{static_cast<const char*>(input) + consumed, size - consumed, 0};
    ZSTD_outBuffer out{stream->buffer, stream->buffer_size, 0};
    const size_t result = ZSTD_decompressStream(stream->context, &out, &in);
    if (ZSTD_isError(result)) {
      std::printf("ZSTD_decompressStream error %s\n", ZSTD_getErrorName(result));
      return VT_BUSINESS_STREAM_ZSTD_ERROR;
    }
    stream->NoteOutput(static_cast<const char*>(stream->buffer), out.pos);
    if (out.pos > stream->Bound() - std::min(stream->written, stream->Bound())) {
      return VT_BUSINESS_STREAM_TOO_LARGE;  // nothing past the bound reaches the file
    }
    if (std::fwrite(stream->buffer, 1, out.pos, stream->file) != out.pos) {
      return VT_BUSINESS_STREAM_WRITE_ERROR;
    }
    stream->written += out.pos;
    consumed += in.pos;
    // A full output buffer may leave decoded bytes inside zstd: step again to flush them.
    const bool flushed = out.pos < out.size;
    if (consumed >= size && flushed) return 0;
    if (in.pos == 0 && out.pos == 0) return 0;  // no progress possible with this input
  }
}

int32_t vt_business_stream_end(vt_business_stream* stream) {
  if (!stream) return 0;
  ZSTD_freeDCtx(stream->context);
  const bool written = std::fflush(stream->file) == 0;
  const bool closed = std::fclose(stream->file) == 0;
  std::free(stream->buffer);
  delete stream;
  return written && closed ? 0 : VT_BUSINESS_STREAM_WRITE_ERROR;
}
