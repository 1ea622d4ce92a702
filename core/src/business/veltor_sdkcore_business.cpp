// Exports of the packed-package part of the library: each calls one internal function.
#include "business_internal.h"

int32_t vt_sdkcore_business_info(char* out, uint32_t* len) { return vt_business_info(out, len); }

// Only the folders above the last name are made: "a/b/c" creates a and a/b, and so does "a/b/c/".
// A failing mkdir is not reported.
void MkParentPath(const char* path) { vt_business_mk_parent_path(path); }

vt_business_handle* vt_sdkcore_business_open(const char* path) { return vt_business_open(path); }

int32_t vt_sdkcore_business_close(vt_business_handle* handle) { return vt_business_close(handle); }

int32_t vt_sdkcore_business_file_stat(vt_business_handle* handle, const char* path,
                                      vt_business_stat* stat) {
  return vt_business_file_stat(handle, path, stat);
}

int32_t vt_sdkcore_business_read(vt_business_handle* handle, const char* path, char* buffer,
                                 uint32_t* length, uint32_t offset) {
  return vt_business_read(handle, path, buffer, length, offset);
}

int32_t vt_sdkcore_business_read_all(vt_business_handle* handle, const char* path, char* buffer,
                                     uint32_t length) {
  return vt_business_read_all(handle, path, buffer, length);
}

// The cap is the build's kPackageMaxBytes. An existing file at path is truncated as soon as the
// stream starts.
vt_business_stream* vt_sdkcore_business_decompress_stream_start(const char* path) {
  return vt_business_stream_start(path);
}

vt_business_stream* vt_sdkcore_business_decompress_stream_start_bounded(const char* path,
                                                                        uint64_t max_bytes) {
  return vt_business_stream_start_bounded(path, max_bytes);
}

// Input may be cut at any point, since zstd keeps its state in the stream between calls. A
// non-zero result does not free the stream.
int32_t vt_sdkcore_business_decompress_stream_update(vt_business_stream* stream,
                                                     const void* input, size_t size) {
  return vt_business_stream_update(stream, input, size);
}

// Due once for each started stream, also after a failed update; the pointer is invalid afterwards.
// The file stays on disk whatever the result.
int32_t vt_sdkcore_business_decompress_stream_end(vt_business_stream* stream) {
  return vt_business_stream_end(stream);
}
