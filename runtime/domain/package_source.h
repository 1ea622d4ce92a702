#pragma once

#include <QCryptographicHash>
#include <QString>
#include <nlohmann/json.hpp>

#include <cstdint>

namespace com::quandrel::veltor::domain {

// Where one package comes from and how it is checked.
struct PackageSource {
  static constexpr int32_t kZip = 1;     // ".vkpkg", stored as received
  static constexpr int32_t kPacked = 2;  // ".vkpkgz", a zstd stream decompressed to disk

  // The source a package description names: the packed form when it offers one, else the
  // zip file, else the older download address.
  static PackageSource Select(const nlohmann::json& package);

  QString url;     // relative to the server address
  QString digest;  // lower-case hex of the bytes as transferred
  int32_t hashAlgorithm = QCryptographicHash::Md5;
  int32_t fileType = kZip;
};

}  // namespace com::quandrel::veltor::domain
