// The link dispatcher with the process's own link connected to a test server: the queries it
// answers itself, the answers it routes, and what it does with bad input.
#include <gtest/gtest.h>

#include <QTest>

#include <nlohmann/json.hpp>

#include "apis/custom_api_service.h"
#include "app/performance_recorder.h"
#include "app/veltor_service.h"
#include "manager/app_ipc_message.h"
#include "manager/app_proxy_manager.h"
#include "shared_link.h"

namespace {

using com::quandrel::veltor::manager::AppIpcMessage;
using com::quandrel::veltor::manager::AppProxyManager;
using com::quandrel::veltor::service::CustomApiService;
using com::quandrel::veltor::service::VelTorService;
using nlohmann::json;

class DispatchTest : public ::testing::Test {
 protected:
  // The applet belongs to the process-wide service, so it is set again before each test. The
  // quotes and the line break must come through the JSON unchanged.
  void SetUp() override {
    auto& applet = VelTorService::GetInstance().applet_;
    applet.name = QStringLiteral("Sample \"one\"");
    applet.logo = QStringLiteral("https://cdn.example.test/logo.png");
    applet.coreDescription = QStringLiteral("line one\nline two");
    applet.version = QStringLiteral("1.2.3");
  }
  // What the host receives after handing the dispatcher one message (deferred: it runs at
  // a later pass of the main loop).
  std::vector<json> Exchange(const std::string& type, const json& data, std::size_t replies) {
    // The link is shared by the tests and its list of received envelopes grows, so only those
    // after this mark belong to the exchange.
    const std::size_t mark = SharedLink().received().size();
    dispatcher_.OnIpcMessage(type, data);
    if (replies == 0) {
      // With no reply expected there is nothing to wait for, so the loop runs for 30 ms to give an
      // unwanted one time to show.
      QTest::qWait(30);
      return ReceivedSince(mark, 0, 0);
    }
    return ReceivedSince(mark, replies);
  }

  // The tests here use messages that are answered or ignored with all four arguments null.
  AppIpcMessage dispatcher_{nullptr, nullptr, nullptr, nullptr};
};

TEST_F(DispatchTest, AppletInfoAndPerformanceRecordAnswerWithTheirIdInsideTheData) {
  const json info{{"name", "Sample \"one\""},
                  {"logo", "https://cdn.example.test/logo.png"},
                  {"desc", "line one\nline two"},
                  {"version", "1.2.3"}};
  struct Row {
    const char* type;
    json data;
    json expected;
  };
  // The recorder is one for the process and the expected list has exactly this entry, so a record
  // added by another test before this one would break the row. The numbers become start 10, end 25
  // and duration 15.
  com::quandrel::veltor::util::PerformanceRecorder::GetInstance().Add(QStringLiteral("navigation"),
                                                                      QStringLiteral("appInfo"), 10, 25, 15);
  const json records = json::array({{{"entry_type", "navigation"}, {"name", "appInfo"}, {"start_time", 10},
                                     {"end_time", 25}, {"duration", 15}}});
  const Row rows[] = {
      {"applet_info", {{"callbackid", 7}}, {{"callbackid", 7}, {"data", info}}},
      {"applet_info", json::object(), {{"callbackid", 0}, {"data", info}}},
      // Mistyped keys take their defaults; number texts count as numbers.
      {"applet_info", {{"callbackid", "8"}}, {{"callbackid", 8}, {"data", info}}},
      {"applet_info", {{"callbackid", {{"x", 1}}}}, {{"callbackid", 0}, {"data", info}}},
      {"applet_info", nullptr, {{"callbackid", 0}, {"data", info}}},
      // The SDK's "callback_id" is not this query's key.
      {"applet_info", {{"callback_id", 9}}, {{"callbackid", 0}, {"data", info}}},
      {"performance_record", {{"callbackid", 11}}, {{"callbackid", 11}, {"data", records}}},
  };
  for (const Row& row : rows) {
    const std::vector<json> got = Exchange(row.type, row.data, 1);
    ASSERT_EQ(got.size(), 1u) << row.type << row.data;
    EXPECT_EQ(got[0].value("type", ""), "success_callback_api");
    EXPECT_EQ(got[0].value("appid", ""), "vtapp1");
    EXPECT_FALSE(got[0].contains("callbackid")) << got[0];
    // A reply without "data" reads as null here and fails the comparison instead of throwing.
    EXPECT_EQ(got[0].value("data", json()), row.expected) << row.type << row.data;
  }
}

TEST_F(DispatchTest, UnknownTypesAndMessagesOnlyTheHostHandlesAreIgnored) {
  // The payload has a callbackid and an hwnd, so silence comes from the type and not from a
  // missing key.
  for (const char* type : {"init", "invoke_api", "dom_ready", "restart", "no_such_type", "set_parent", ""}) {
    EXPECT_TRUE(Exchange(type, {{"callbackid", 3}, {"hwnd", "0x1"}}, 0).empty()) << type;
  }
}

TEST_F(DispatchTest, HandlingWaitsForALaterPassOfTheMainLoop) {
  const std::size_t mark = SharedLink().received().size();
  dispatcher_.OnIpcMessage("applet_info", {{"callbackid", 1}});
  // Nothing has run inside the call.
  EXPECT_TRUE(ReceivedSince(mark, 0, 0).empty());
  EXPECT_EQ(ReceivedSince(mark, 1).size(), 1u);
}

TEST_F(DispatchTest, ProxyAnswersReachTheProcesssProxyManager) {
  // Starts as null, which marks it as not yet answered; the host's payload below is an object, so
  // the wait can tell the two apart.
  json answer;
  const std::size_t mark = SharedLink().received().size();
  AppProxyManager::Instance().RequestProxyMethod("gray_release", json::object(), [&answer](json data) { answer = data; });
  const std::vector<json> sent = ReceivedSince(mark, 1);
  ASSERT_FALSE(sent.empty());
  // The proxy manager chose this id when it sent the request. The host finds it at data.id and
  // returns it as callback_id, which leads the answer back to the waiting callback.
  const json id = sent[0]["data"]["id"];
  dispatcher_.OnIpcMessage("request_proxy_method", {{"callback_id", id}, {"data", {{"gray", true}}}});
  ASSERT_TRUE(QTest::qWaitFor([&answer] { return !answer.is_null(); }, 5000));
  EXPECT_EQ(answer, (json{{"gray", true}}));
}

// The host's answer to a host-API call reaches the waiting call once: success or fail by the
// answer's type, {} for an empty payload; ids that are not pending or not numbers do nothing.
TEST_F(DispatchTest, HostAnswersCompleteTheWaitingCallOnce) {
  // `payload` is what the host sends, `data` what the callback must hear: a null and an empty
  // array both become {}.
  struct Case {
    const char* type;
    json payload;
    const char* outcome;
    json data;
  };
  const Case cases[] = {
      {"success_callback_api", {{"theme", "dark"}}, "success", {{"theme", "dark"}}},
      {"success_callback_web_api", json(), "success", json::object()},
      {"failure_callback_api", {{"errMsg", "refused"}}, "fail", {{"errMsg", "refused"}}},
      {"failure_callback_web_api", json::array(), "fail", json::object()},
  };
  for (const Case& c : cases) {
    // Both callbacks write to one list, so a wrong outcome and a second call both show up.
    std::vector<std::pair<std::string, json>> heard;
    auto callbacks = std::make_shared<com::quandrel::veltor::util::ApiCallbacks>(
        [&heard](auto response) { heard.emplace_back("success", response.data); },
        [&heard](auto response) { heard.emplace_back("fail", response.data); }, nullptr);
    const int64_t id = CustomApiService::GetInstance().AddCallback(callbacks);
    dispatcher_.OnIpcMessage(c.type, {{"callback_id", id}, {"data", c.payload}});
    ASSERT_TRUE(QTest::qWaitFor([&heard] { return !heard.empty(); }, 5000)) << c.type;
    // The id has been used by the first answer. The same message again and the id as text must
    // both change nothing; the wait is needed because handling is deferred.
    dispatcher_.OnIpcMessage(c.type, {{"callback_id", id}, {"data", c.payload}});
    dispatcher_.OnIpcMessage(c.type, {{"callback_id", std::to_string(id)}, {"data", c.payload}});
    QTest::qWait(30);
    ASSERT_EQ(heard.size(), 1u) << c.type;
    EXPECT_EQ(heard[0].first, c.outcome) << c.type;
    EXPECT_EQ(heard[0].second, c.data) << c.type;
  }
}

}  // namespace
