/*
 * Walks a folder tree and lists its regular files with slash-separated names, source paths and
 * sizes. Links to folders are entered too. File contents are not read, so the sizes are those at
 * listing time.
 */
#include "package_folder.h"

#include <algorithm>
#include <system_error>

namespace com::quandrel::veltor::packer {

bool ListPackageFiles(const std::filesystem::path& folder, std::vector<PackageFile>* files,
                      std::string* error) {
  namespace fs = std::filesystem;
  std::error_code code;
  files->clear();
  if (!fs::is_directory(folder, code)) {
    *error = "not a folder: " + folder.string();
    return false;
  }
  fs::recursive_directory_iterator it(folder, fs::directory_options::follow_directory_symlink,
                                      code);
  for (; !code && it != fs::recursive_directory_iterator(); it.increment(code)) {
    if (!it->is_regular_file(code)) continue;
    const uint64_t size = it->file_size(code);
    // Leaves the loop with code still set, so the check below it reports the failure.
    if (code) break;
    files->push_back({fs::relative(it->path(), folder, code).generic_string(), it->path(), size});
  }
  if (code) {
    *error = "cannot list " + folder.string() + ": " + code.message();
    return false;
  }
  // Directory iteration order is unspecified; sorting by name makes the package order repeatable.
  std::sort(files->begin(), files->end(),
            [](const PackageFile& a, const PackageFile& b) { return a.name < b.name; });
  return true;
}

}  // namespace com::quandrel::veltor::packer
