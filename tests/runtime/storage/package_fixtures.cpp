/*
 * Builds the inputs for the package tests: a sample tree held in memory, the same tree on disk,
 * and hand-made packed packages. WriteTree sends each entry through WriteFile, and PackedBytes
 * seals its index through Seal before placing it between a 16-byte header and the data. Nothing is
 * shared between calls.
 */
#include "package_fixtures.h"

#include <fstream>
#include <sstream>

#include "veltor_sdkcore_common.h"

namespace veltor_test {

Tree SampleTree() {
  std::string binary;
  for (int i = 0; i < 256; ++i) binary += char(i);
  std::string large;
  // Stops at the first size of 1,048,593 bytes or more; the varying numbers "0,7919,15838," make
  // misplaced chunks show.
  for (int i = 0; large.size() < (1u << 20) + 17; ++i) large += std::to_string(i * 7919) + ",";
  return {
      {"app.json", "{\"pages\":[\"pages/index/index\"]}"},
      {"empty.txt", ""},
      {"pages/index/index.html", "<html><body>index</body></html>"},
      {"pages/index/index.js", "Page({});\n"},
      {"static/bytes.bin", binary},
      {"static/large.js", large},
      {"\xe4\xb8\xad\xe6\x96\x87/name.txt", "utf-8 folder name"},
      // Names longer than a short string's inline buffer, at the root and in a folder.
      {"a_root_file_with_a_long_name.json", "{\"long\":true}"},
      {"pages/index/__subPackageConfig.json", "{}"},
  };
}

void WriteTree(const std::filesystem::path& folder, const Tree& tree) {
  for (const auto& [name, bytes] : tree) WriteFile(folder / name, bytes);
}

void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(),
                                                                std::streamsize(bytes.size()));
}

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

std::string Seal(const std::string& text) {
  // length goes in as the buffer's capacity and comes back as the size to keep; a failed encode
  // gives an empty string.
  std::string sealed(text.size() * 2 + 64, '\0');
  uint32_t length = uint32_t(sealed.size());
  if (vt_sdkcore_encode_sm_content(text.data(), uint32_t(text.size()), sealed.data(), &length) !=
      0) {
    return {};
  }
  sealed.resize(length);
  return sealed;
}

std::string PackedBytes(const std::string& index_json, const std::string& data,
                        std::optional<uint32_t> length_field) {
  const std::string sealed = index_json.empty() ? std::string() : Seal(index_json);
  // An empty index leaves sealed empty, so the default length is 8.
  const uint32_t length = length_field.value_or(uint32_t(sealed.size()) + 8);
  std::string header(16, '\0');
  // Little-endian in bytes 4 to 7: 300 becomes 2c 01 00 00. The other header bytes stay zero.
  for (int i = 0; i < 4; ++i) header[4 + i] = char((length >> (8 * i)) & 0xff);
  return header + sealed + data;
}

}  // namespace veltor_test
