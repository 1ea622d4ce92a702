// Packed packages: an input is either a whole package file, or (when it begins with "{") an
// index text, a blank line and a data area, from which a package with a valid header and a
// sealed index is built, so that the index walk and the entry checks get explored.
#include <cjson/cJSON.h>

#include <algorithm>
#include <string>
#include <vector>

#include "business_internal.h"
#include "fuzz_input_file.h"

namespace {

std::string PackageFromIndex(const std::string& input) {
  const size_t blank = input.find("\n\n");
  const std::string index = input.substr(0, blank);
  const std::string data = blank == std::string::npos ? std::string() : input.substr(blank + 2);
  std::string sealed(index.size() * 2 + 64, '\0');
  uint32_t length = uint32_t(sealed.size());
  if (vt_sdkcore_encode_sm_content(index.data(), uint32_t(index.size()), sealed.data(),
                                   &length) != 0) {
    length = 0;
  }
  sealed.resize(length);
  std::string header(16, '\0');
  const uint32_t field = length + 8;
  for (int i = 0; i < 4; ++i) header[4 + i] = char((field >> (8 * i)) & 0xff);
  return header + sealed + data;
}

void ReadEntry(vt_business_handle* handle, const std::string& path) {
  vt_business_stat stat{};
  if (vt_sdkcore_business_file_stat(handle, path.c_str(), &stat) != 0) return;
  std::vector<char> buffer(std::max<uint32_t>(stat.size + 1, 16));
  vt_sdkcore_business_read_all(handle, path.c_str(), buffer.data(), uint32_t(buffer.size()));
  uint32_t length = 16;
  vt_sdkcore_business_read(handle, path.c_str(), buffer.data(), &length, stat.size / 2);
}

void Walk(vt_business_handle* handle, const cJSON* node, const std::string& prefix, int depth) {
  const cJSON* files = cJSON_GetObjectItemCaseSensitive(node, "files");
  if (depth > 8 || !cJSON_IsObject(files)) return;
  int count = 0;
  for (const cJSON* item = files->child; item && count < 64; item = item->next, ++count) {
    if (!item->string) continue;
    const std::string path = prefix + item->string;
    ReadEntry(handle, path);
    ReadEntry(handle, "/" + path + "/");
    Walk(handle, item, path + "/", depth + 1);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string input(reinterpret_cast<const char*>(data), size);
  if (!input.empty() && input[0] == '{') input = PackageFromIndex(input);
  if (!WriteFuzzInput(reinterpret_cast<const uint8_t*>(input.data()), input.size())) return 0;
  vt_business_handle* handle = vt_sdkcore_business_open(FuzzInputPath().c_str());
  if (!handle) return 0;
  Walk(handle, handle->index, "", 0);
  ReadEntry(handle, "/");
  vt_sdkcore_business_close(handle);
  return 0;
}
