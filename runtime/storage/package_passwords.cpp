/*
 * Every password here goes through Md5Hex, which hashes the joined text in one OpenSSL call, so
 * equal inputs give equal passwords.
 */
#include "storage/package_passwords.h"

#include <openssl/evp.h>

#include <veltor/veltor_settings.h>

namespace com::quandrel::veltor::util {

std::string Md5Hex(const std::string& text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  // A failed digest gives an empty string, which the password functions return unchanged.
  if (EVP_Digest(text.data(), text.size(), digest, &length, EVP_md5(), nullptr) != 1) return {};
  static const char kHex[] = "0123456789abcdef";
  std::string hex;
  for (unsigned int i = 0; i < length; ++i) {
    // High half first: byte 0x0f becomes "0f", keeping its leading zero.
    hex += kHex[digest[i] >> 4];
    hex += kHex[digest[i] & 0xf];
  }
  return hex;
}

std::string ZipPackagePassword(const std::string& version_or_app_id) {
  return Md5Hex(settings::kZipPasswordWord + version_or_app_id);
}

std::string OfflineBaseLibraryPassword() { return Md5Hex(settings::kOfflineBaseWord); }

std::string OfflineAppletPassword(const std::string& app_id) {
  return Md5Hex(settings::kOfflineAppletWord + app_id);
}

}  // namespace com::quandrel::veltor::util
