#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace com::quandrel::veltor::packer {

// One file of a package: its entry name ("a/b/c.js") and where its bytes are.
struct PackageFile {
  std::string name;
  std::filesystem::path source;
  uint64_t size = 0;
};

// Every regular file below folder, sorted by entry name; false with *error when the folder
// cannot be listed.
bool ListPackageFiles(const std::filesystem::path& folder, std::vector<PackageFile>* files,
                      std::string* error);

}  // namespace com::quandrel::veltor::packer
