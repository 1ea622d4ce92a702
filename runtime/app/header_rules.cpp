/*
 * Checks script-supplied headers before use: HeadersValid picks the "header" member, and
 * ObjectValid tests each name and value, stopping at the first bad one. Anything that is not an
 * object passes, as it holds no headers to test.
 */
#include "app/header_rules.h"

#include <cstring>

#include "domain/json_util.h"

namespace com::quandrel::veltor::service {

bool HeaderRules::IsToken(const QByteArray& name) {
  if (name.isEmpty()) return false;
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    const bool alnum = (byte >= '0' && byte <= '9') || (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z');
    // strchr also finds the terminating NUL of its string, so a zero byte would pass as a token
    // character without the separate test.
    if (!alnum && (byte == 0 || std::strchr("!#$%&'*+-.^_`|~", byte) == nullptr)) return false;
  }
  return true;
}

bool HeaderRules::IsSafeValue(const QByteArray& value) {
  return !value.contains('\r') && !value.contains('\n') && !value.contains('\0');
}

QByteArray HeaderRules::ValueOf(const nlohmann::json& member) {
  if (member.is_string()) return QByteArray::fromStdString(member.get_ref<const std::string&>());
  // The number 5 becomes "5" and null becomes "null".
  return QByteArray::fromStdString(util::JsonUtil::DumpStd(member));
}

bool HeaderRules::ObjectValid(const nlohmann::json& header) {
  if (!header.is_object()) return true;
  for (auto it = header.begin(); it != header.end(); ++it) {
    if (!IsToken(QByteArray::fromStdString(it.key())) || !IsSafeValue(ValueOf(it.value()))) return false;
  }
  return true;
}

bool HeaderRules::HeadersValid(const nlohmann::json& params) {
  if (!params.is_object()) return true;
  const auto header = params.find("header");
  return header == params.end() || ObjectValid(*header);
}

}  // namespace com::quandrel::veltor::service
