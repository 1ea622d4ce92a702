/*
 * Parses, reads, builds and writes JSON values, falling back instead of throwing when a member has
 * an unexpected type. The getters look a member up through Member and then convert it or return
 * the fallback. Both integer getters convert numbers through NumberAsInt64, and GetInt then keeps
 * the low 32 bits. The functions that change a value accept an object or null, which becomes an
 * object on its first write, and leave other targets alone.
 */
#include "domain/json_util.h"

#include <cmath>
#include <cstdlib>
#include <limits>

#include "domain/log_category.h"
#include "json_text.h"

namespace com::quandrel::veltor::util::JsonUtil {
namespace {

const Json* Member(const Json& object, const char* key) {
  // The result points into object, so it must not outlive it. A member that is present but null
  // gives a pointer to a null value, not nullptr.
  if (!object.is_object() || key == nullptr) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

// Truncates toward zero without undefined behaviour for values out of range or not a number.
int64_t TruncateToInt64(double value) {
  if (std::isnan(value)) return 0;
  // The literal rounds to 2^63, the first double too large for int64_t, so equality must be caught
  // here too; casting such a value would be undefined.
  if (value >= 9223372036854775807.0) return std::numeric_limits<int64_t>::max();
  if (value <= -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(value);
}

// The number conversion of the JSON library for every number kind, as 64 bits.
int64_t NumberAsInt64(const Json& value) {
  // Unsigned comes first because is_number_integer is true for unsigned numbers as well. Values
  // above the int64_t maximum wrap in two's complement: 18446744073709551615 gives -1.
  if (value.is_number_unsigned()) return static_cast<int64_t>(value.get<uint64_t>());
  if (value.is_number_integer()) return value.get<int64_t>();
  return TruncateToInt64(value.get<double>());
}

// Wraps instead of clamping: 4294967297 gives 1, and 2147483648 gives -2147483648.
int32_t LowBits(int64_t value) { return static_cast<int32_t>(static_cast<uint32_t>(value)); }

}  // namespace

Json Parse(const std::string& text) {
  // Checked on the text before a value is built, because copying or dumping a value recurses once
  // per level. The null for a refused text looks the same as the one parsed from "null".
  if (!platform::JsonDepthWithin(text, platform::kMaxPeerJsonDepth)) {
    VT_LOG(Warning) << "is_discarded json";
    return nullptr;
  }
  Json value = Json::parse(text, nullptr, false, false);
  if (value.is_discarded()) {
    VT_LOG(Warning) << "is_discarded json";
    return nullptr;
  }
  return value;
}

// Tests the syntax alone, without the depth limit of Parse; a caller that goes on to parse the
// text tests the depth itself, as AppConfig::InitWithJsonString does.
bool IsValid(const std::string& text) { return Json::accept(text, false); }

Json GetValue(const Json& object, const char* key) {
  const Json* member = Member(object, key);
  // The caller gets its own copy, and cannot tell an absent member from a null one.
  return member != nullptr ? *member : Json();
}

std::string GetStdString(const Json& object, const char* key) {
  const Json* member = Member(object, key);
  return (member != nullptr && member->is_string()) ? member->get<std::string>() : std::string();
}

std::string GetStdString(const Json& object, const char* key, const char* fallback) {
  const Json* member = Member(object, key);
  // An empty text counts as missing here and gives the fallback.
  if (member != nullptr && member->is_string() && !member->get_ref<const std::string&>().empty()) {
    return member->get<std::string>();
  }
  return fallback != nullptr ? fallback : "";
}

QString GetQString(const Json& object, const char* key) {
  return QString::fromStdString(GetStdString(object, key));
}

QString GetQString(const Json& object, const char* key, const char* fallback) {
  return QString::fromStdString(GetStdString(object, key, fallback));
}

int32_t GetInt(const Json& object, const char* key, int32_t fallback) {
  const Json* member = Member(object, key);
  if (member == nullptr) return fallback;
  if (member->is_number()) return LowBits(NumberAsInt64(*member));
  if (member->is_string()) {
    // Conversion stops at the first character that does not fit: "12px" gives 12, and "abc" gives
    // 0, not the fallback.
    return LowBits(std::strtoll(member->get_ref<const std::string&>().c_str(), nullptr, 10));
  }
  return fallback;
}

int64_t GetInt64(const Json& object, const char* key, int64_t fallback) {
  const Json* member = Member(object, key);
  if (member == nullptr) return fallback;
  if (member->is_number()) return NumberAsInt64(*member);
  // A text beyond the 64-bit range gives the nearest limit, as strtoll defines it.
  if (member->is_string()) return std::strtoll(member->get_ref<const std::string&>().c_str(), nullptr, 10);
  return fallback;
}

double GetDouble(const Json& object, const char* key, double fallback) {
  const Json* member = Member(object, key);
  if (member == nullptr) return fallback;
  if (member->is_number()) return member->get<double>();
  if (member->is_string()) return std::strtod(member->get_ref<const std::string&>().c_str(), nullptr);
  return fallback;
}

bool GetBool(const Json& object, const char* key, bool fallback) {
  const Json* member = Member(object, key);
  if (member == nullptr) return fallback;
  if (member->is_boolean()) return member->get<bool>();
  if (member->is_number()) return member->get<double>() != 0.0;
  // Texts are judged as numbers: "1" and "0.5" are true, while "0", "" and even "true" are false
  // because strtod reads 0 from them.
  if (member->is_string()) return std::strtod(member->get_ref<const std::string&>().c_str(), nullptr) != 0.0;
  return fallback;
}

QString ToQString(const Json& value) {
  return value.is_string() ? QString::fromStdString(value.get<std::string>()) : QString();
}

ApiResult MakeErrMsg(const QString& reason) {
  return ApiResult::Fail(Json{{"errMsg", reason.toStdString()}});
}

ApiResult MakeData(const QString& data, const QString& data_type) {
  // The status stays at its default, kSuccess, and the null data becomes an object on the first
  // assignment. An empty text leaves "data" out, but "dataType" is written either way.
  ApiResult result;
  if (!data.isEmpty()) result.data["data"] = data.toStdString();
  result.data["dataType"] = data_type.toStdString();
  return result;
}

Json FromQStringMap(const QMap<QString, QString>& map) {
  Json object = Json::object();
  for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
    object[it.key().toStdString()] = it.value().toStdString();
  }
  return object;
}

void PrependErrMsg(Json& object, const QString& text) {
  // Indexing an array or a scalar by a text key throws, so such values are left as they are.
  if (!object.is_object() && !object.is_null()) return;
  // A missing or non-text errMsg counts as empty, so the result is then the new text alone.
  std::string previous = GetStdString(object, "errMsg");
  object["errMsg"] = text.toStdString() + previous;
}

void Set(Json& target, const QString& key, Json&& value) {
  // When the target is refused, value has not been moved from and stays with the caller.
  if (!target.is_object() && !target.is_null()) return;
  target[key.toStdString()] = std::move(value);
}

Json& At(Json& target, const QString& key) {
  if (!target.is_object() && !target.is_null()) {
    thread_local Json scratch;
    // Writes meant for an unusable target land in this scratch value. Each thread has one, reset
    // on every such call, so a reference to it must not be kept across calls.
    scratch = nullptr;
    return scratch;
  }
  // A missing key is inserted as null, so even reading through At can change the target.
  return target[key.toStdString()];
}

// The replace handler puts U+FFFD in place of invalid UTF-8, where the default handler would
// throw; an indent of -1 keeps the output on one line.
std::string DumpStd(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

QString Dump(const Json& value) { return QString::fromStdString(DumpStd(value)); }

}  // namespace com::quandrel::veltor::util::JsonUtil
