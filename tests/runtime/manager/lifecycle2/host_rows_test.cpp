// The host's queries that a running applet's runtime answers, through the real deliverables:
// this test host loads the SDK library, which starts the real runtime program from the bundle
// against the stand-in platform server and the samples. One table row per query answered
// through a result callback; then the window's geometry ("custom_info"), host events reaching
// the service view ("custom_event") and the close ("shutdown").
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <functional>
#include <string>

#include "dev_tools.h"
#include "event_waits.h"
#include "host_world.h"

namespace veltor_test {
namespace {

using nlohmann::json;

const std::string kApplet = VELTOR_SAMPLE_ID_ONE_PAGE;

struct Row {
  const char* tag;
  // Sends the request; the library's result code.
  std::function<int(SdkLibrary&, Tagged*)> send;
  // Whether the answer's data is what the helper must answer.
  std::function<bool(const json&)> expected;
};

TEST(HostRows, TheRuntimeAnswersTheHostsQueriesAndEndsOnShutdown) {
  HostWorld world;
  ASSERT_EQ(world.Init(json{{"preload_process_number", 0}}), VELTOR_OK);
  const std::string port = world.Start(kApplet);
  ASSERT_FALSE(port.empty());
  ASSERT_TRUE(world.WaitLifecycle(kLifecycleDomReady, kApplet)) << world.Logs();
  const std::optional<Runtime> runtime = world.RuntimeFor(kApplet);
  ASSERT_TRUE(runtime.has_value());

  const Row rows[] = {
      {"applet_info", [](SdkLibrary& sdk, Tagged* t) { return sdk.veltor_applet_info(kApplet.c_str(), RecordTaggedResult, t); },
       [](const json& data) { return !data.value("name", "").empty() && !data.value("version", "").empty(); }},
      {"performance_record",
       [](SdkLibrary& sdk, Tagged* t) { return sdk.veltor_performance_record(kApplet.c_str(), RecordTaggedResult, t); },
       [](const json& data) { return data.is_array(); }},
      {"search_app",
       [](SdkLibrary& sdk, Tagged* t) { return sdk.veltor_search_app(kApplet.c_str(), "news", RecordTaggedResult, t); },
       [](const json& data) { return data.is_object() && data.value("searchText", "") == "news"; }},
      // "trace" is not a level the host may set; a known one reaches the runtime, whose link
      // stays up: the query after it is still answered.
      {"set_log_level",
       [](SdkLibrary& sdk, Tagged* t) {
         if (sdk.veltor_set_log_level("trace") != VELTOR_ERROR_INVALID_PARAM) return VELTOR_ERROR_FAILED;
         const int set = sdk.veltor_set_log_level("debug");
         return set != VELTOR_OK ? set : sdk.veltor_applet_info(kApplet.c_str(), RecordTaggedResult, t);
       },
       [](const json& data) { return !data.value("version", "").empty(); }},
  };
  for (const Row& row : rows) {
    Tagged tagged{&world.events(), row.tag};
    ASSERT_EQ(row.send(world.sdk(), &tagged), VELTOR_OK) << row.tag;
    const json answer = world.events().WaitFor([&row](const json& event) { return event.value("tag", "") == row.tag; });
    ASSERT_TRUE(answer.is_object()) << row.tag << world.Logs();
    EXPECT_TRUE(row.expected(answer["data"])) << row.tag << ": " << answer.dump();
  }

  // "custom_info" with the library's integer type 0: the window's geometry comes back.
  ASSERT_EQ(world.sdk().veltor_applet_proc_info(kApplet.c_str(), kVelTorProcInfoWindowGeometry, "{}",
                                                RecordCustomInfo, &world.events()),
            VELTOR_OK);
  const json info = world.events().WaitFor(Kind("custom_info"));
  ASSERT_TRUE(info.is_object()) << world.Logs();
  const json geometry = json::parse(info.value("text", ""), nullptr, false);
  EXPECT_GT(geometry.value("width", 0), 0) << info.dump();
  EXPECT_GT(geometry.value("height", 0), 0) << info.dump();

  // "custom_event": JSON reaches the service view as it is, any other text as a string.
  const DevTools dev_tools(QString::fromStdString(port));
  const std::string text = "it's \"q\" \\ line\nbreak";
  ASSERT_EQ(world.sdk().veltor_send_custom_event(kApplet.c_str(), text.c_str()), VELTOR_OK);
  ASSERT_EQ(world.sdk().veltor_send_custom_event(kApplet.c_str(), R"({"k":[1,"two"]})"), VELTOR_OK);
  const std::string received =
      "ServiceJSBridge.events.filter(function (e) { return e.event === 'onCustomEvent'; })"
      ".map(function (e) { return JSON.stringify(e.data); }).join('\\n') === " +
      json(json(text).dump() + "\n" + R"({"k":[1,"two"]})").dump();
  EXPECT_TRUE(dev_tools.WaitUntil(QStringLiteral("service.html"), QString::fromStdString(received), 60000))
      << dev_tools.Evaluate(QStringLiteral("service.html"), QStringLiteral("JSON.stringify(ServiceJSBridge.events)")).dump();

  // "shutdown": the runtime ends by itself, its guard file removed, and the host hears it.
  ASSERT_EQ(world.sdk().veltor_close_applet_async(kApplet.c_str(), RecordClose, &world.events()), VELTOR_OK);
  const json closed = world.events().WaitFor(Kind("closed"));
  ASSERT_TRUE(closed.is_object()) << world.Logs();
  EXPECT_EQ(closed["appid"], kApplet);
  EXPECT_TRUE(WaitForProcessEnd(runtime->pid));
  const std::string records = RuntimeRecords(world.env().data_root(), runtime->pid);
  EXPECT_NE(records.find("Remove guard file"), std::string::npos) << records;
  EXPECT_EQ(world.sdk().veltor_is_applet_open(kApplet.c_str()), 0);
}

}  // namespace
}  // namespace veltor_test

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  QCoreApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
