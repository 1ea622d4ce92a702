#include "storage/zip_package_reader.h"

#include <zip.h>

#include <algorithm>
#include <new>

namespace com::quandrel::veltor::util {

namespace {

// Entries are read into a buffer that grows with what actually arrives, so a damaged
// directory that announces a huge size cannot make us allocate it up front.
constexpr zip_uint64_t kFirstChunk = zip_uint64_t(16) << 20;

struct EntryCloser {
  void operator()(zip_file_t* file) const { zip_fclose(file); }
};

bool ReadEntry(zip_file_t* file, zip_uint64_t size, std::string* out) {
  zip_uint64_t count = 0;
  out->resize(std::min(size, kFirstChunk));
  while (count < size) {
    if (count == out->size()) out->resize(std::min(size, zip_uint64_t(out->size()) * 2));
    const zip_int64_t got = zip_fread(file, &(*out)[count], out->size() - count);
    if (got <= 0) break;
    count += zip_uint64_t(got);
  }
  // One more read reaches the end of the entry, where libzip checks its CRC; content that
  // fails it is refused.
  char probe = 0;
  if (count == size && zip_fread(file, &probe, 1) == 0) return true;
  out->clear();  // a short or damaged entry is a failed read, never content with holes
  return false;
}

}  // namespace

ZipPackageReader::~ZipPackageReader() {
  std::lock_guard<std::mutex> lock(mutex_);
  CloseLocked();
}

bool ZipPackageReader::Open(const std::string& path) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (archive_.load()) return false;
  int error = 0;
  archive_.store(zip_open(path.c_str(), ZIP_RDONLY, &error));
  return archive_.load() != nullptr;
}

void ZipPackageReader::CloseLocked() {
  if (zip* archive = archive_.exchange(nullptr)) zip_discard(archive);
}

void ZipPackageReader::Close() {
  std::lock_guard<std::mutex> lock(mutex_);
  CloseLocked();
}

bool ZipPackageReader::IsOpen() const { return archive_.load() != nullptr; }

bool ZipPackageReader::SetPassword(const std::string& password) {
  std::lock_guard<std::mutex> lock(mutex_);
  zip* archive = archive_.load();
  return archive && zip_set_default_password(archive, password.c_str()) == 0;
}

bool ZipPackageReader::Read(const std::string& name, std::string* out) {
  if (!out) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  zip* archive = archive_.load();
  if (!archive) return false;
  zip_stat_t info;
  zip_stat_init(&info);
  if (zip_stat(archive, name.c_str(), 0, &info) != 0 || !(info.valid & ZIP_STAT_SIZE)) {
    return false;
  }
  std::unique_ptr<zip_file_t, EntryCloser> file(zip_fopen(archive, name.c_str(), 0));
  if (!file) return false;
  try {
    return ReadEntry(file.get(), info.size, out);
  } catch (const std::bad_alloc&) {
    out->clear();
    return false;
  }
}

bool ZipPackageReader::Exists(const std::string& name) {
  if (!archive_.load()) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  zip* archive = archive_.load();
  zip_stat_t info;
  return archive && zip_stat(archive, name.c_str(), 0, &info) == 0;
}

}  // namespace com::quandrel::veltor::util
