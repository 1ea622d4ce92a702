// The scripts the service page builds from start parameters, run in a script engine: every
// value reads back exactly as given, whatever quotes, backslashes or line breaks it holds.
#include <gtest/gtest.h>

#include <QJSEngine>
#include <QJsonDocument>
#include <QJsonValue>

#include <nlohmann/json.hpp>

#include "app/veltor_service.h"
#include "manager/app_service_page.h"

namespace {

using com::quandrel::veltor::manager::AppServicePage;
using com::quandrel::veltor::service::VelTorService;
using nlohmann::json;

// Runs the script with a fresh `window` and returns window[name] as compact JSON.
QString Run(const QString& script, const char* name) {
  QJSEngine engine;
  // A bare QJSEngine has no window object, so a script assigning to window._launchOption would
  // throw without this.
  engine.globalObject().setProperty(QStringLiteral("window"), engine.newObject());
  const QJSValue result = engine.evaluate(script);
  // The check does not stop the helper. If the script never set the name, the text returned is
  // "undefined", which RunJson then fails to parse.
  EXPECT_FALSE(result.isError()) << result.toString().toStdString() << "\n" << script.toStdString();
  return engine.evaluate(QStringLiteral("JSON.stringify(window.%1)").arg(QLatin1String(name))).toString();
}

json RunJson(const QString& script, const char* name) { return json::parse(Run(script, name).toStdString()); }

// The configuration belongs to a process-wide singleton, so a copy is taken before each test and
// put back afterwards. Otherwise the odd values set here would leak into later tests.
class ScriptTest : public ::testing::Test {
 protected:
  void SetUp() override { saved_ = VelTorService::GetInstance().GetConfig(); }
  void TearDown() override { VelTorService::GetInstance().GetConfig() = saved_; }
  com::quandrel::veltor::service::VelTorBootConfig& config() { return VelTorService::GetInstance().GetConfig(); }

 private:
  com::quandrel::veltor::service::VelTorBootConfig saved_;
};

TEST_F(ScriptTest, StartParamsBecomeTheQueryObject) {
  struct Row {
    const char* start_params;
    json query;
  };
  // A pair counts only with exactly one "=": "b=" gives an empty string, while "c" and "a=1=2" are
  // dropped. Values stay percent-encoded, the last duplicate wins and keys keep their case. When
  // no pair is left the result is null, not an empty object.
  const Row rows[] = {
      {"a=1&b=&c", {{"a", "1"}, {"b", ""}}},
      {"", nullptr},
      {"c", nullptr},
      {"a=1=2&x=%20y", {{"x", "%20y"}}},
      {"k=1&k=2", {{"k", "2"}}},
      {"A=1&a=2", {{"A", "1"}, {"a", "2"}}},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(AppServicePage::QueryOf(QString::fromUtf8(row.start_params)), row.query) << row.start_params;
  }
}

TEST_F(ScriptTest, LaunchOptionsReadBackIntact) {
  // Holds characters that could end or alter a quoted or template string, including U+2028, which
  // older JavaScript treats as a line break. It must contain no "&" or "=", since it also serves
  // as one value in start_params.
  const std::string hostile = "q'\"\\x\n</script>${1}`\xe2\x80\xa8";
  config().settings_["page_path"] = "/pages/" + hostile;
  config().settings_["start_params"] = "a=" + hostile + "&b=";
  config().settings_["referrerInfo"] = R"({"appId":"x'y","extraData":{"n":[1,"\n"]}})";
  const json options = RunJson(AppServicePage::LaunchOptionScript(), "_launchOption");
  // The path loses its leading slash, and referrerInfo arrives as a nested object although the
  // setting is JSON text.
  EXPECT_EQ(options, (json{{"path", "pages/" + hostile},
                           {"scene", 1001},
                           {"query", {{"a", hostile}, {"b", ""}}},
                           {"referrerInfo", {{"appId", "x'y"}, {"extraData", {{"n", {1, "\n"}}}}}}}));

  // Referrer text that is not JSON gives {}; no start parameters give a null query.
  config().settings_["referrerInfo"] = "'); alert(1); ('";
  config().settings_["start_params"] = "";
  const json plain = RunJson(AppServicePage::LaunchOptionScript(), "_launchOption");
  EXPECT_EQ(plain["referrerInfo"], json::object());
  EXPECT_TRUE(plain["query"].is_null());
}

TEST_F(ScriptTest, UserInfoReadsBackIntactWithTheDefaultChannel) {
  const std::string hostile = "a'b\"c\\d\ne`${x}";
  config().app_id_ = QString::fromStdString("vtapp1" + hostile);
  config().current_user_id_ = QString::fromStdString("user" + hostile);
  config().domain_ = QStringLiteral("https://open.example.test");
  config().settings_["current_phone_number"] = "+1 \"555\"";
  // An empty channel counts as unset and gives "veltordesktop"; the second run below shows that a
  // non-empty one passes through unchanged.
  config().settings_["current_channel"] = "";
  json info = RunJson(AppServicePage::UserInfoScript(), "__ext_user_info");
  EXPECT_EQ(info, (json{{"appId", "vtapp1" + hostile},
                        {"userId", "user" + hostile},
                        {"phone", "+1 \"555\""},
                        {"channel", "veltordesktop"},
                        {"apiServer", "https://open.example.test"}}));
  config().settings_["current_channel"] = "desk'top";
  info = RunJson(AppServicePage::UserInfoScript(), "__ext_user_info");
  EXPECT_EQ(info["channel"], "desk'top");
}

}  // namespace
