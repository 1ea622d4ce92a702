/*
 * Picks the reader class for a package kind; the caller owns the result, tests it for null and
 * opens the file itself.
 */
#include "storage/package_reader.h"

#include "storage/business_package_reader.h"
#include "storage/zip_package_reader.h"

namespace com::quandrel::veltor::util {

std::unique_ptr<PackageReader> PackageReader::Create(int kind) {
  switch (kind) {
    case kZipPackage:
      return std::make_unique<ZipPackageReader>();
    case kPackedPackage:
      return std::make_unique<BusinessPackageReader>();
    default:
      return nullptr;
  }
}

}  // namespace com::quandrel::veltor::util
