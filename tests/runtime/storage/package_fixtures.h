#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace veltor_test {

// Entry name -> bytes of a small package tree.
using Tree = std::map<std::string, std::string>;

// A tree with nested folders, an empty file, binary bytes and one entry larger than a read
// chunk, which every package round trip uses.
Tree SampleTree();
// Writes the tree below folder (created as needed).
void WriteTree(const std::filesystem::path& folder, const Tree& tree);

void WriteFile(const std::filesystem::path& path, const std::string& bytes);
std::string ReadFile(const std::filesystem::path& path);

// Sealed text of the content codec.
std::string Seal(const std::string& text);
// The bytes of a packed package with the given index text (sealed here) and data area; the
// header's length field is the sealed length + 8 unless one is given.
std::string PackedBytes(const std::string& index_json, const std::string& data,
                        std::optional<uint32_t> length_field = std::nullopt);

}  // namespace veltor_test
