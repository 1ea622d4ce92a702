#pragma once

#include <memory>
#include <string>

namespace com::quandrel::veltor::util {

// Read access to the entries of one package file without unpacking it. Every operation
// but IsOpen() runs under the reader's own lock, so one reader may serve several threads.
class PackageReader {
 public:
  // Package kinds, also the base-library record's pkg_file_type and a download's file type.
  enum Kind : int { kZipPackage = 1, kPackedPackage = 2 };

  // A reader for the kind, or null for any other number.
  static std::unique_ptr<PackageReader> Create(int kind);

  virtual ~PackageReader() = default;
  virtual bool Open(const std::string& path) = 0;
  virtual void Close() = 0;
  virtual bool IsOpen() const = 0;
  virtual bool SetPassword(const std::string& password) = 0;
  // The whole entry into *out; false when it is missing, a folder or cannot be read whole.
  virtual bool Read(const std::string& name, std::string* out) = 0;
  virtual bool Exists(const std::string& name) = 0;
};

}  // namespace com::quandrel::veltor::util
