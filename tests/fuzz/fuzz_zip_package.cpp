// Zip packages: every entry of the input archive is looked up and read through the zip
// package reader, with the password the seed archives are encrypted with.
#include <zip.h>

#include <string>
#include <vector>

#include "fuzz_input_file.h"
#include "storage/zip_package_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!WriteFuzzInput(data, size)) return 0;
  std::vector<std::string> names;
  if (zip_t* archive = zip_open(FuzzInputPath().c_str(), ZIP_RDONLY, nullptr)) {
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    for (zip_int64_t i = 0; i < count && i < 64; ++i) {
      if (const char* name = zip_get_name(archive, zip_uint64_t(i), 0)) names.emplace_back(name);
    }
    zip_discard(archive);
  }
  com::quandrel::veltor::util::ZipPackageReader reader;
  if (!reader.Open(FuzzInputPath())) return 0;
  reader.SetPassword("fuzz");
  std::string out;
  for (const std::string& name : names) {
    if (reader.Exists(name)) reader.Read(name, &out);
  }
  reader.Read("missing", &out);
  return 0;
}
