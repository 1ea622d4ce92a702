#pragma once

#include <QMap>
#include <QString>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

#include "domain/api_result.h"

namespace com::quandrel::veltor::util::JsonUtil {

using Json = nlohmann::json;

// Strict parse of one JSON text (no comments, nothing but blanks after the value).
// Never throws: text that is not JSON, or that nests deeper than the link's limit for text
// from other programs (platform::kMaxPeerJsonDepth), gives null and one warning line.
Json Parse(const std::string& text);
// True when the text is exactly one JSON value (strict); logs nothing.
bool IsValid(const std::string& text);

// Tolerant getters. A first argument that is not an object, a missing key or a member of an
// unexpected type gives the fallback. Keys are compared exactly (UTF-8 bytes).
Json GetValue(const Json& object, const char* key);
std::string GetStdString(const Json& object, const char* key);
std::string GetStdString(const Json& object, const char* key, const char* fallback);
QString GetQString(const Json& object, const char* key);
QString GetQString(const Json& object, const char* key, const char* fallback);
inline QString GetString(const Json& object, const char* key) { return GetQString(object, key); }
inline QString GetStringValue(const Json& object, const char* key) { return GetQString(object, key); }
// Numbers convert as the JSON library does (floating values truncate toward zero, integers
// keep their low bits); number texts are read like strtol/strtoll/strtod.
int32_t GetInt(const Json& object, const char* key, int32_t fallback);
int64_t GetInt64(const Json& object, const char* key, int64_t fallback);
double GetDouble(const Json& object, const char* key, double fallback);
// A boolean as is; a number or number text is true when not zero.
bool GetBool(const Json& object, const char* key, bool fallback);
// A value (not a member) as text: its text when it is a string, else empty.
QString ToQString(const Json& value);

// Builders used by API modules.
ApiResult MakeErrMsg(const QString& reason);
// {"data": data (left out when empty), "dataType": data_type}, status success.
ApiResult MakeData(const QString& data, const QString& data_type);
Json FromQStringMap(const QMap<QString, QString>& map);
// errMsg becomes text + previous errMsg. Values that are not objects are left alone.
void PrependErrMsg(Json& object, const QString& text);
// Member access by key; a null target becomes an empty object first. A target that is
// neither an object nor null is left unchanged (Set stores nothing; At hands out a scratch value).
void Set(Json& target, const QString& key, Json&& value);
Json& At(Json& target, const QString& key);
// Compact JSON with non-ASCII characters written as they are; invalid UTF-8 is replaced.
QString Dump(const Json& value);
std::string DumpStd(const Json& value);

}  // namespace com::quandrel::veltor::util::JsonUtil
