/*
 * Builds a zip archive through libzip. Adding a file only registers its source; the contents are
 * read, compressed and encrypted when zip_close writes the archive, so the source files must stay
 * in place until then and read errors can surface there. If adding or closing fails, the archive
 * is discarded and *error holds the reason.
 */
#include "zip_package_writer.h"

#include <zip.h>

#include <cstdio>

namespace com::quandrel::veltor::packer {

namespace {

std::string ArchiveError(zip_t* archive) { return zip_error_strerror(zip_get_error(archive)); }

bool AddFile(zip_t* archive, const PackageFile& file, const std::string& password,
             std::string* error) {
  // 0 and -1 select the file from its start to its end.
  zip_source_t* source = zip_source_file_create(file.source.c_str(), 0, -1, nullptr);
  if (!source) {
    *error = "cannot read " + file.source.string();
    return false;
  }
  const zip_int64_t index = zip_file_add(archive, file.name.c_str(), source, ZIP_FL_ENC_UTF_8);
  if (index < 0) {
    // The archive takes ownership of the source only when the add succeeds; after a failure it
    // must be freed here.
    zip_source_free(source);
    *error = "cannot add " + file.name + ": " + ArchiveError(archive);
    return false;
  }
  if (!password.empty() &&
      zip_file_set_encryption(archive, zip_uint64_t(index), ZIP_EM_AES_256, password.c_str()) !=
          0) {
    *error = "cannot encrypt " + file.name + ": " + ArchiveError(archive);
    return false;
  }
  return true;
}

}  // namespace

bool WriteZipPackage(const std::vector<PackageFile>& files, const std::string& output,
                     const std::string& password, std::string* error) {
  std::remove(output.c_str());
  int code = 0;
  zip_t* archive = zip_open(output.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  if (!archive) {
    // There is no archive to ask for its error, so the message is made from the code zip_open
    // stored.
    zip_error_t reason;
    zip_error_init_with_code(&reason, code);
    *error = "cannot create " + output + ": " + zip_error_strerror(&reason);
    zip_error_fini(&reason);
    return false;
  }
  for (const PackageFile& file : files) {
    if (!AddFile(archive, file, password, error)) {
      zip_discard(archive);
      return false;
    }
  }
  if (files.empty()) {
    // libzip writes no file for an archive without entries; an empty archive is still one.
    zip_discard(archive);
    // The initializer sets four bytes and leaves the other 18 zero.
    static const char kEmptyArchive[22] = {'P', 'K', 5, 6};
    FILE* out = std::fopen(output.c_str(), "wb");
    const bool written = out && std::fwrite(kEmptyArchive, 1, sizeof kEmptyArchive, out) ==
                                    sizeof kEmptyArchive;
    if (out) std::fclose(out);
    if (!written) *error = "cannot write " + output;
    return written;
  }
  if (zip_close(archive) != 0) {
    *error = "cannot write " + output + ": " + ArchiveError(archive);
    // A failed zip_close leaves the archive open, so it still has to be released.
    zip_discard(archive);
    return false;
  }
  return true;
}

}  // namespace com::quandrel::veltor::packer
