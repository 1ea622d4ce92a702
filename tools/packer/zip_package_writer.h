#pragma once

#include <string>
#include <vector>

#include "package_folder.h"

namespace com::quandrel::veltor::packer {

// Writes a zip archive holding the files under their entry names, deflated. With a non-empty
// password every entry is encrypted with WinZip AES-256, as zip packages (".vkpkg") and the
// offline archives are; with an empty one the archive is plain.
bool WriteZipPackage(const std::vector<PackageFile>& files, const std::string& output,
                     const std::string& password, std::string* error);

}  // namespace com::quandrel::veltor::packer
