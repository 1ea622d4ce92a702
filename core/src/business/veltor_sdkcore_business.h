/*
 * Content codec library, runtime build only: packed packages (".vkpkgz").
 *
 * A packed package is a 16-byte header, a sealed JSON index and a data area:
 *   offset 0   4 bytes   not examined
 *   offset 4   4 bytes   L, little-endian: length of the sealed index + 8
 *   offset 8   8 bytes   not examined
 *   offset 16  L - 8     the index, sealed with the content codec
 *   offset L+8 ...       the data area
 * The opened index is {"version": text, "files": {name: entry}}; an entry is a folder
 * {"files": {...}} or a file {"size": number, "offset": "decimal text"}, the offset counted
 * from the start of the data area. Entry paths are names joined by "/"; a leading, doubled or
 * trailing "/" does not change the entry that a path names.
 *
 * Opening parses the whole index once; every read then opens the file anew, so a handle may
 * be read from several threads at once (it must not be closed meanwhile). Entries whose
 * bytes lie outside the file are refused, never read short.
 *
 * Packages travel compressed with zstd; the stream functions write the decompressed bytes to
 * a file as they arrive.
 */
#ifndef VELTOR_SDKCORE_BUSINESS_H
#define VELTOR_SDKCORE_BUSINESS_H

#include <stddef.h>
#include <stdint.h>

#include "veltor_sdkcore_common.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
  VT_BUSINESS_CANNOT_OPEN = -1001,     /* the package file cannot be opened for reading */
  VT_BUSINESS_SHORT_READ = -1002,      /* header, index or entry bytes missing from the file */
  VT_BUSINESS_SEEK_FAILED = -1003,     /* a seek in the package file failed */
  VT_BUSINESS_INDEX_NOT_JSON = -2001,  /* the opened index is not JSON */
  VT_BUSINESS_NO_HANDLE = -3001,
  VT_BUSINESS_NO_INDEX = -3002,
  VT_BUSINESS_EMPTY_PATH = -3003,
  VT_BUSINESS_NO_ENTRY = -3004,        /* a step of the path lacks "files" or the name */
  VT_BUSINESS_NO_SIZE = -3005,         /* a folder, or a file entry without a usable size */
  VT_BUSINESS_BAD_OFFSET = -3006       /* the read offset is not below the entry's size */
};

/* Results of the stream functions besides 0. TOO_LARGE: the stream would expand past what the
 * package may hold (nothing beyond that bound was written). */
enum {
  VT_BUSINESS_STREAM_ZSTD_ERROR = 13,
  VT_BUSINESS_STREAM_WRITE_ERROR = 5,
  VT_BUSINESS_STREAM_TOO_LARGE = 27
};

enum { VT_BUSINESS_TYPE_FILE = 1, VT_BUSINESS_TYPE_FOLDER = 2 };

typedef struct vt_business_handle vt_business_handle;
typedef struct vt_business_stream vt_business_stream;

typedef struct vt_business_stat {
  uint32_t size; /* 0 for a folder */
  uint32_t type; /* VT_BUSINESS_TYPE_FILE or VT_BUSINESS_TYPE_FOLDER */
} vt_business_stat;

/* One-line JSON {"version": "1.17.0","arch": ...,"system":...,"desc":"info"}; cut to the
 * capacity with a terminating zero, *len always the full length. */
VT_SDKCORE_API int32_t vt_sdkcore_business_info(char* out, uint32_t* len);

/* Creates every missing folder above the file that path names (mode 0700). */
VT_SDKCORE_API void MkParentPath(const char* path);

/* A new handle on the package, or null when it cannot be opened or is damaged. */
VT_SDKCORE_API vt_business_handle* vt_sdkcore_business_open(const char* path);
VT_SDKCORE_API int32_t vt_sdkcore_business_close(vt_business_handle* handle);

VT_SDKCORE_API int32_t vt_sdkcore_business_file_stat(vt_business_handle* handle,
                                                     const char* path, vt_business_stat* stat);
/* Reads up to *length bytes of the entry from offset on into buffer (zero-filled first);
 * *length becomes the count read when the entry ends sooner. */
VT_SDKCORE_API int32_t vt_sdkcore_business_read(vt_business_handle* handle, const char* path,
                                                char* buffer, uint32_t* length, uint32_t offset);
/* The read at offset 0 into a buffer of length bytes. */
VT_SDKCORE_API int32_t vt_sdkcore_business_read_all(vt_business_handle* handle, const char* path,
                                                    char* buffer, uint32_t length);

/* Decompression of a zstd stream into the file at path (created with its folders, mode 0600,
 * or truncated). update returns 0, VT_BUSINESS_STREAM_ZSTD_ERROR,
 * VT_BUSINESS_STREAM_WRITE_ERROR or VT_BUSINESS_STREAM_TOO_LARGE; end frees the stream and
 * returns 0, or VT_BUSINESS_STREAM_WRITE_ERROR when the file could not be completed on disk.
 * What the stream may write is bounded by the size the package's own header and index
 * declare (its last entry's end, with a little room) and by an overall cap: the build's
 * package limit, or max_bytes. */
VT_SDKCORE_API vt_business_stream* vt_sdkcore_business_decompress_stream_start(const char* path);
VT_SDKCORE_API vt_business_stream* vt_sdkcore_business_decompress_stream_start_bounded(
    const char* path, uint64_t max_bytes);
VT_SDKCORE_API int32_t vt_sdkcore_business_decompress_stream_update(vt_business_stream* stream,
                                                                    const void* input,
                                                                    size_t size);
VT_SDKCORE_API int32_t vt_sdkcore_business_decompress_stream_end(vt_business_stream* stream);

#ifdef __cplusplus
}
#endif

#endif /* VELTOR_SDKCORE_BUSINESS_H */
