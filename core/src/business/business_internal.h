/* Packed packages: internal functions behind the vt_sdkcore_business_* exports. */
#ifndef VELTOR_BUSINESS_INTERNAL_H
#define VELTOR_BUSINESS_INTERNAL_H

#include <cstdint>
#include <string>
#include <vector>

#include "veltor_sdkcore_business.h"

struct cJSON;

struct vt_business_handle {
  vt_business_handle() = default;
  vt_business_handle(const vt_business_handle&) = delete;
  vt_business_handle& operator=(const vt_business_handle&) = delete;
  ~vt_business_handle();

  std::string path;             /* each read opens the file anew */
  cJSON* index = nullptr;       /* owned */
  uint64_t data_offset = 0;     /* L + 8 */
  uint64_t file_size = 0;       /* at open; entries beyond it are refused */
};

/* A file entry as the index describes it, checked against the file it belongs to. */
struct vt_business_entry {
  uint32_t size = 0;
  uint64_t position = 0; /* absolute offset of the entry's first byte in the file */
};

int32_t vt_business_info(char* out, uint32_t* len);
/* Opens a sealed index text (with its terminating zero) and parses it: 0 or
 * VT_BUSINESS_INDEX_NOT_JSON; the caller owns *index. */
int32_t vt_business_parse_index(const std::vector<char>& sealed, cJSON** index);
/* An entry's "offset" text: blanks, an optional sign, digits; false past 63 bits. */
bool vt_business_parse_offset(const char* text, int64_t* value);
void vt_business_mk_parent_path(const char* path);

/* Opens a package and reports why it could not (the export passes only the handle on). */
int32_t vt_business_open_status(const char* path, vt_business_handle** handle);
vt_business_handle* vt_business_open(const char* path);
int32_t vt_business_close(vt_business_handle* handle);

/* Walks the index to the node that path names; 0 or VT_BUSINESS_NO_ENTRY. */
int32_t vt_business_walk(const cJSON* index, const char* path, const cJSON** node);
/* Size and position of a file node; VT_BUSINESS_NO_SIZE for a folder or a node without a
 * usable size or offset, VT_BUSINESS_SHORT_READ when its bytes end beyond file_size. */
int32_t vt_business_file_entry(const vt_business_handle* handle, const cJSON* node,
                               vt_business_entry* entry);

int32_t vt_business_file_stat(vt_business_handle* handle, const char* path,
                              vt_business_stat* stat);
int32_t vt_business_read(vt_business_handle* handle, const char* path, char* buffer,
                         uint32_t* length, uint32_t offset);
int32_t vt_business_read_all(vt_business_handle* handle, const char* path, char* buffer,
                             uint32_t length);

vt_business_stream* vt_business_stream_start(const char* path);
vt_business_stream* vt_business_stream_start_bounded(const char* path, uint64_t max_bytes);
int32_t vt_business_stream_update(vt_business_stream* stream, const void* input, size_t size);
int32_t vt_business_stream_end(vt_business_stream* stream);

#endif /* VELTOR_BUSINESS_INTERNAL_H */
