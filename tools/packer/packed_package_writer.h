#pragma once

#include <string>
#include <vector>

#include "package_folder.h"

namespace com::quandrel::veltor::packer {

// Writes a packed package (".vkpkgz"): the 16-byte header (the sealed index's length + 8,
// little-endian, at offset 4; the other header bytes zero), the index sealed with the content
// codec, then the files' bytes one after the other in entry-name order.
bool WritePackedPackage(const std::vector<PackageFile>& files, const std::string& output,
                        std::string* error);

// The index of such a package, before sealing (compact JSON).
std::string PackedIndexJson(const std::vector<PackageFile>& files);

}  // namespace com::quandrel::veltor::packer
