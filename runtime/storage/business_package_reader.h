/*
 * Declares a package reader that keeps one codec handle in an atomic pointer, null until a package
 * is held, next to a mutex; copying is deleted so that two readers never hold the same handle.
 */
#pragma once

#include <atomic>
#include <mutex>

#include "storage/package_reader.h"

// Declared by name only, since the reader stores just a pointer to it.
struct vt_business_handle;

namespace com::quandrel::veltor::util {

// Packed packages (".vkpkgz"), read through the codec library's packed-package functions.
// They carry no password.
class BusinessPackageReader : public PackageReader {
 public:
  BusinessPackageReader() = default;
  BusinessPackageReader(const BusinessPackageReader&) = delete;
  BusinessPackageReader& operator=(const BusinessPackageReader&) = delete;
  ~BusinessPackageReader() override;

  bool Open(const std::string& path) override;
  void Close() override;
  bool IsOpen() const override;
  bool SetPassword(const std::string& password) override;
  bool Read(const std::string& name, std::string* out) override;
  bool Exists(const std::string& name) override;

 private:
  void CloseLocked();

  std::atomic<vt_business_handle*> handle_{nullptr};
  std::mutex mutex_;
};

}  // namespace com::quandrel::veltor::util
