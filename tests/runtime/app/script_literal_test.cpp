// Outside values enter scripts only as literals: whatever they hold, the script evaluates to
// the value itself.
#include "app/script_literal.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QJSEngine>

namespace {

using com::quandrel::veltor::util::ScriptLiteral;

// Evaluates f(<literal>) where f returns its argument, in a real script engine.
QString RoundTrip(const QString& literal) {
  QJSEngine engine;
  const QJSValue value = engine.evaluate(QStringLiteral("(function(v){return v;})(") + literal + QStringLiteral(")"));
  return value.isError() ? QStringLiteral("<error>") : value.toString();
}

TEST(ScriptLiteral, TextsSurviveWhole) {
  const QString texts[] = {
      QStringLiteral("plain"),
      QStringLiteral("it's \"quoted\""),
      QStringLiteral("back\\slash\\"),
      QStringLiteral("line\nfeed\rreturn"),
      QStringLiteral("');alert(1);//"),
      QStringLiteral("</script><script>x()</script>"),
      QString::fromUtf8("中文 \u2028 \u2029 end"),
      QStringLiteral("${x}`"),
  };
  for (const QString& text : texts) {
    const QString literal = ScriptLiteral::Text(text);
    EXPECT_FALSE(literal.contains(QChar(0x2028)));
    EXPECT_EQ(RoundTrip(literal).toStdString(), text.toStdString()) << literal.toStdString();
  }
}

TEST(ScriptLiteral, JsonIsWrittenAgainOrNull) {
  EXPECT_EQ(ScriptLiteral::JsonText(R"( {"a": [1, "x'"]} )"), R"({"a":[1,"x'"]})");
  EXPECT_EQ(ScriptLiteral::JsonText("1);alert(1"), "null");
  EXPECT_EQ(ScriptLiteral::JsonText(""), "null");
  EXPECT_EQ(ScriptLiteral::JsonText(QString(600, '[') + QString(600, ']')), "null");
  EXPECT_EQ(ScriptLiteral::Json(nlohmann::json{{"k", "v"}}), R"({"k":"v"})");
  // Invalid UTF-8 inside a value is replaced, never thrown.
  EXPECT_EQ(ScriptLiteral::Json(nlohmann::json(std::string("a\xff"))), QString::fromUtf8("\"a\xef\xbf\xbd\""));
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
