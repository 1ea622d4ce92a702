/*
 * Turns outside values into script expressions. Both Text forms and the valid input of JsonText
 * end in Json, the one place where a value is written out and its line separators are escaped.
 */
#include "app/script_literal.h"

#include "domain/json_util.h"

namespace com::quandrel::veltor::util {
namespace {

// JSON allows U+2028 and U+2029 inside strings; older script parsers end a line there.
QString EscapeLineSeparators(QString text) {
  // Replacing in the finished text is enough, since written JSON can hold these characters only
  // inside string literals, where the escape means the same character.
  text.replace(QChar(0x2028), QLatin1String("\\u2028"));
  text.replace(QChar(0x2029), QLatin1String("\\u2029"));
  return text;
}

}  // namespace

QString ScriptLiteral::Text(const QString& text) { return Text(text.toStdString()); }

QString ScriptLiteral::Text(const std::string& utf8) { return Json(nlohmann::json(utf8)); }

QString ScriptLiteral::Json(const nlohmann::json& value) {
  return EscapeLineSeparators(
      QString::fromStdString(value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)));
}

QString ScriptLiteral::JsonText(const QString& json_text) {
  if (json_text.trimmed().isEmpty() || !JsonUtil::IsValid(json_text.toStdString())) {
    return QStringLiteral("null");
  }
  return Json(JsonUtil::Parse(json_text.toStdString()));
}

}  // namespace com::quandrel::veltor::util
