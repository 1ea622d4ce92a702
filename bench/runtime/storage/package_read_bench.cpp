// Reading every entry of a packed package and of a zip package (deflated, AES-256; and, to
// tell the cipher's share, the same zip without a password), beside reading the same files
// from disk. The content (20 MB by default) is generated into a
// temporary folder at start; every figure is the median of several warm passes, printed with
// its ratio to the disk pass.
//
//   package_read_bench [--megabytes N] [--passes N]
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "package_folder.h"
#include "packed_package_writer.h"
#include "storage/package_reader.h"
#include "zip_package_writer.h"

namespace {

namespace fs = std::filesystem;
namespace packer = com::quandrel::veltor::packer;
using com::quandrel::veltor::util::PackageReader;

// One text serves both ends: WriteZipPackage gets it when the encrypted zip is made and
// SetPassword gets it before the timed reads, so the two uses must stay the same.
constexpr char kPassword[] = "0123456789abcdef0123456789abcdef";

struct TempFolder {
  // The process id in the name keeps two runs at the same time out of each other's folder.
  fs::path path = fs::temp_directory_path() / ("veltor_bench_" + std::to_string(::getpid()));
  TempFolder() { fs::create_directories(path); }
  ~TempFolder() { fs::remove_all(path); }
};

// Script-like text for most files, random bytes (images) for every fifth.
std::string Content(std::mt19937* random, size_t size, bool binary) {
  std::string bytes;
  bytes.reserve(size);
  // Random bytes hardly compress, so the deflated packages also have to carry content that gains
  // nothing from deflate, as real images would.
  if (binary) {
    while (bytes.size() < size) bytes += char((*random)() & 0xff);
    return bytes;
  }
  static const char* kWords[] = {"function", "return", "var", "this.data", "setData", "page",
                                 "component", "=>", "{", "}", "(", ")", ";", "\n", "0", "1"};
  while (bytes.size() < size) {
    // The modulus must equal the number of entries in kWords, which is 16; adding or removing a
    // word means changing it here too.
    bytes += kWords[(*random)() % 16];
    bytes += ' ';
    if ((*random)() % 7 == 0) bytes += std::to_string((*random)() % 100000);
  }
  // The last word or number can run past the requested size. Cutting it back matters because
  // Generate adds `size`, not the length it got, to its total.
  bytes.resize(size);
  return bytes;
}

void Generate(const fs::path& folder, size_t total) {
  // A fixed seed gives the same sizes and bytes on each run, so figures from different runs
  // describe the same content.
  std::mt19937 random(42);
  size_t written = 0;
  for (int i = 0; written < total; ++i) {
    // Sizes run from 1024 to 205823 bytes; the minimum shortens the last file so that the sum ends
    // exactly at `total`.
    const size_t size = std::min<size_t>(1024 + random() % (200 * 1024), total - written);
    // File 4 becomes pages/p4/file4.png and file 45 becomes pages/p5/file45.js. As 40 is a
    // multiple of 5, a folder holds either images or scripts, not both.
    const fs::path path = folder / ("pages/p" + std::to_string(i % 40)) /
                          ("file" + std::to_string(i) + (i % 5 == 4 ? ".png" : ".js"));
    fs::create_directories(path.parent_path());
    const std::string bytes = Content(&random, size, i % 5 == 4);
    // The temporary stream closes at the end of this statement, so the bytes are written out
    // before the folder is listed.
    std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
    written += size;
  }
}

double MedianMs(int passes, const std::function<size_t()>& pass, size_t expected) {
  std::vector<double> times;
  for (int i = 0; i < passes; ++i) {
    const auto start = std::chrono::steady_clock::now();
    const size_t bytes = pass();
    times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() -
                                                              start)
                        .count());
    // The time is already taken, so this check costs the pass nothing. It stops a pass that missed
    // some entries from being reported as a fast one.
    if (bytes != expected) {
      std::fprintf(stderr, "read %zu bytes, expected %zu\n", bytes, expected);
      std::exit(1);
    }
  }
  std::sort(times.begin(), times.end());
  // An even count takes the upper of the two middle values: with 4 passes, the third smallest. At
  // least one pass is needed, which main ensures.
  return times[times.size() / 2];
}

size_t ReadFromDisk(const std::vector<packer::PackageFile>& files) {
  size_t total = 0;
  for (const auto& file : files) {
    std::ifstream in(file.source, std::ios::binary);
    std::string bytes(file.size, '\0');
    in.read(bytes.data(), std::streamsize(bytes.size()));
    // Counting what was really read, not file.size, makes an unreadable file show up as a short
    // total in MedianMs.
    total += size_t(in.gcount());
  }
  return total;
}

size_t ReadFromPackage(PackageReader* reader, const std::vector<packer::PackageFile>& files) {
  size_t total = 0;
  // One string is reused for all entries, while the disk pass makes a new one for each file.
  std::string bytes;
  for (const auto& file : files) {
    if (reader->Read(file.name, &bytes)) total += bytes.size();
  }
  return total;
}

}  // namespace

int main(int argc, char** argv) {
  size_t megabytes = 20;
  int passes = 5;
  // Arguments are taken as name and value pairs; a last name without a value is ignored.
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    if (option == "--megabytes") megabytes = std::strtoul(argv[i + 1], nullptr, 10);
    if (option == "--passes") passes = std::max(1, std::atoi(argv[i + 1]));
  }
  // Declared before the readers, so it is destroyed after them and the package files outlive
  // whatever reads them.
  TempFolder temp;
  const fs::path content = temp.path / "content";
  Generate(content, megabytes << 20);
  std::vector<packer::PackageFile> files;
  std::string error;
  // The order counts: the three writers use the list filled by the first call, and the chain stops
  // at the first failure, leaving that step's message in `error`.
  if (!packer::ListPackageFiles(content, &files, &error) ||
      !packer::WritePackedPackage(files, temp.path / "p.vkpkgz", &error) ||
      !packer::WriteZipPackage(files, temp.path / "p.vkpkg", kPassword, &error) ||
      !packer::WriteZipPackage(files, temp.path / "plain.vkpkg", "", &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  size_t expected = 0;
  for (const auto& file : files) expected += file.size;

  auto packed = PackageReader::Create(PackageReader::kPackedPackage);
  auto zip = PackageReader::Create(PackageReader::kZipPackage);
  auto plain = PackageReader::Create(PackageReader::kZipPackage);
  // SetPassword comes last in the chain, so it is reached only once the packages are open.
  if (!packed->Open(temp.path / "p.vkpkgz") || !zip->Open(temp.path / "p.vkpkg") ||
      !plain->Open(temp.path / "plain.vkpkg") ||
      !zip->SetPassword(kPassword)) {
    std::fprintf(stderr, "cannot open the packages\n");
    return 1;
  }
  ReadFromDisk(files);  // warm the page cache for every contestant alike
  const double disk = MedianMs(passes, [&] { return ReadFromDisk(files); }, expected);
  const double packed_ms =
      MedianMs(passes, [&] { return ReadFromPackage(packed.get(), files); }, expected);
  const double zip_ms = MedianMs(passes, [&] { return ReadFromPackage(zip.get(), files); }, expected);
  const double plain_ms =
      MedianMs(passes, [&] { return ReadFromPackage(plain.get(), files); }, expected);

  // The divisor is 1048576, matching the shift by 20 that sized the content, so the default prints
  // as 20.0 MB.
  std::printf("%zu files, %.1f MB, median of %d warm passes\n", files.size(),
              double(expected) / (1 << 20), passes);
  std::printf("  disk files      %8.2f ms   1.00x\n", disk);
  std::printf("  packed package  %8.2f ms   %.2fx disk\n", packed_ms, packed_ms / disk);
  std::printf("  zip package     %8.2f ms   %.2fx disk  (deflate + AES-256)\n", zip_ms,
              zip_ms / disk);
  std::printf("  zip, no password%8.2f ms   %.2fx disk  (deflate only)\n", plain_ms,
              plain_ms / disk);
  return 0;
}
