// Decompression of zstd-compressed packages into a file, as the bytes arrive.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zstd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "business_internal.h"

struct vt_business_stream {
  ZSTD_DCtx* context = nullptr;
  FILE* file = nullptr;
  size_t buffer_size = 0;
  void* buffer = nullptr;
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
  auto* stream = file ? static_cast<vt_business_stream*>(std::calloc(1, sizeof(vt_business_stream)))
                      : nullptr;
  if (!stream) {
    if (file) std::fclose(file);
    std::free(buffer);
    ZSTD_freeDCtx(context);
    return nullptr;
  }
  *stream = {context, file, buffer_size, buffer};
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
    if (std::fwrite(stream->buffer, 1, out.pos, stream->file) != out.pos) {
      return VT_BUSINESS_STREAM_WRITE_ERROR;
    }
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
  std::free(stream);
  return written && closed ? 0 : VT_BUSINESS_STREAM_WRITE_ERROR;
}
