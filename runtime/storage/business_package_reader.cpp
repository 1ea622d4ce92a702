#include "storage/business_package_reader.h"

#include <new>

#include "veltor_sdkcore_business.h"

namespace com::quandrel::veltor::util {

BusinessPackageReader::~BusinessPackageReader() {
  std::lock_guard<std::mutex> lock(mutex_);
  CloseLocked();
}

bool BusinessPackageReader::Open(const std::string& path) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (handle_.load()) return false;
  handle_.store(vt_sdkcore_business_open(path.c_str()));
  return handle_.load() != nullptr;
}

void BusinessPackageReader::CloseLocked() {
  if (vt_business_handle* handle = handle_.exchange(nullptr)) vt_sdkcore_business_close(handle);
}

void BusinessPackageReader::Close() {
  std::lock_guard<std::mutex> lock(mutex_);
  CloseLocked();
}

bool BusinessPackageReader::IsOpen() const { return handle_.load() != nullptr; }

bool BusinessPackageReader::SetPassword(const std::string&) { return true; }

bool BusinessPackageReader::Read(const std::string& name, std::string* out) {
  if (!out) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  vt_business_handle* handle = handle_.load();
  vt_business_stat stat{};
  // The stat refuses entries whose bytes lie outside the file, so the size is bounded by it.
  if (vt_sdkcore_business_file_stat(handle, name.c_str(), &stat) != 0) return false;
  if (stat.type != VT_BUSINESS_TYPE_FILE) return false;
  // An empty file is content too (an empty style sheet or script); the codec's read knows
  // no zero-length range, so it is answered here.
  if (stat.size == 0) {
    out->clear();
    return true;
  }
  try {
    out->assign(stat.size, '\0');
  } catch (const std::bad_alloc&) {
    return false;
  }
  if (vt_sdkcore_business_read_all(handle, name.c_str(), out->data(), stat.size) >= 0) return true;
  out->clear();
  return false;
}

bool BusinessPackageReader::Exists(const std::string& name) {
  if (!handle_.load()) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  vt_business_stat stat{};
  return vt_sdkcore_business_file_stat(handle_.load(), name.c_str(), &stat) == 0;
}

}  // namespace com::quandrel::veltor::util
