#pragma once

#include <atomic>
#include <mutex>

#include "storage/package_reader.h"

struct zip;

namespace com::quandrel::veltor::util {

// Zip packages (".vkpkg"): zip archives whose entries are protected with a password
// (traditional or WinZip AES), read in place with libzip. Nothing is ever written back.
class ZipPackageReader : public PackageReader {
 public:
  ZipPackageReader() = default;
  ZipPackageReader(const ZipPackageReader&) = delete;
  ZipPackageReader& operator=(const ZipPackageReader&) = delete;
  ~ZipPackageReader() override;

  bool Open(const std::string& path) override;
  void Close() override;
  bool IsOpen() const override;
  bool SetPassword(const std::string& password) override;
  bool Read(const std::string& name, std::string* out) override;
  bool Exists(const std::string& name) override;

 private:
  void CloseLocked();

  std::atomic<zip*> archive_{nullptr};
  std::mutex mutex_;
};

}  // namespace com::quandrel::veltor::util
