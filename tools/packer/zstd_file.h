#pragma once

#include <string>

namespace com::quandrel::veltor::packer {

// Compresses the file input into output as one zstd frame (".vkpkg.z" offline files and
// package downloads travel this way).
bool CompressFileZstd(const std::string& input, const std::string& output, std::string* error);

}  // namespace com::quandrel::veltor::packer
