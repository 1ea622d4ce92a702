/*
 * Turns a package description into one download by testing address keys in a fixed order. The
 * first non-empty address also settles the digest key, the hash and the file type, so the four
 * always belong together.
 */
#include "domain/package_source.h"

#include "domain/json_util.h"

namespace com::quandrel::veltor::domain {

PackageSource PackageSource::Select(const nlohmann::json& package) {
  namespace JsonUtil = util::JsonUtil;
  const QString packed_url = JsonUtil::GetQString(package, "vkpkgUrl");
  if (!packed_url.isEmpty()) {
    return {packed_url, JsonUtil::GetQString(package, "vkpkgSha256"), QCryptographicHash::Sha256, kPacked};
  }
  const QString file_url = JsonUtil::GetQString(package, "fileUrl");
  if (!file_url.isEmpty()) {
    return {file_url, JsonUtil::GetQString(package, "fileMd5"), QCryptographicHash::Md5, kZip};
  }
  // The last choice is returned untested, so a description with no address gives an empty url.
  return {JsonUtil::GetQString(package, "downUrl"), JsonUtil::GetQString(package, "downMd5"), QCryptographicHash::Md5,
          kZip};
}

}  // namespace com::quandrel::veltor::domain
