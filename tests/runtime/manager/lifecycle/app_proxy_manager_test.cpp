// The host proxy calls: what goes out, which answer ends a call, and the time limits.
#include <gtest/gtest.h>

#include <QTest>
#include <QTimer>

#include <nlohmann/json.hpp>

#include "manager/app_proxy_manager.h"
#include "shared_link.h"

namespace {

using com::quandrel::veltor::manager::AppProxyManager;
using nlohmann::json;

constexpr char kMethods[] =
    R"([{"method":"offline_basic","timeout":"1"},{"method":"offline_applet","timeout":"1"},)"
    R"({"method":"more_custom_menu","timeout":"1"},{"method":"proxy_h5_cookie"},{"method":"applet_position"}])";

// The requests a call sends, as the host sees them.
class ProxyTest : public ::testing::Test {
 protected:
  json NextRequest() { return NextProxyRequest(&mark_); }
  void Answer(const json& data) { proxy_.OnIpcMessage("request_proxy_method", data); }

  AppProxyManager proxy_{QString::fromLatin1(kMethods)};
  std::size_t mark_ = SharedLink().received().size();
};

TEST(ProxyMethods, RegisteredNamesAndTheirTimeLimits) {
  const AppProxyManager proxy(QStringLiteral(
      R"([{"method":"gray_release"},{"method":"x","timeout":"2"},{"method":"n","timeout":2},)"
      R"({"method":"z","timeout":"0"},{"method":"neg","timeout":"-5"},{"method":"word","timeout":"ten"},)"
      R"({"method":"max","timeout":"2147483"},{"method":"over","timeout":"2147484"},{"method":"e","timeout":""}])"));
  EXPECT_TRUE(proxy.IsProxyMethod("gray_release"));
  EXPECT_FALSE(proxy.IsProxyMethod("offline_basic"));
  const std::pair<const char*, int> limits[] = {{"gray_release", 30000}, {"x", 2000},  {"n", 30000},
                                                {"z", 30000},            {"neg", 30000}, {"word", 30000},
                                                {"max", 2147483000},     {"over", 30000}, {"e", 30000}};
  for (const auto& [name, ms] : limits) EXPECT_EQ(proxy.TimeoutMs(name), ms) << name;
  // The methods may also come as the values of an object; nothing else registers anything.
  EXPECT_TRUE(AppProxyManager(QStringLiteral(R"({"a":{"method":"m"}})")).IsProxyMethod("m"));
  EXPECT_FALSE(AppProxyManager(QStringLiteral("not json")).IsProxyMethod("m"));
  EXPECT_FALSE(AppProxyManager(QString()).IsProxyMethod("m"));
}

TEST_F(ProxyTest, AnUnregisteredMethodSendsNothingAndNeverAnswers) {
  bool called = false;
  proxy_.RequestProxyMethod("gray_release", json::object(), [&called](json) { called = true; });
  proxy_.NotifyProxyMethod("gray_release", json::object());
  proxy_.RequestProxyMethod("applet_position", {{"x", 1}}, [](json) {});
  const json request = NextRequest();
  EXPECT_EQ(request.value("type", ""), "applet_position");
  EXPECT_FALSE(called);
}

TEST_F(ProxyTest, IdsCountFromOneAndTheFirstAnswerOfAnIdEndsItsCall) {
  std::vector<json> answers;
  proxy_.RequestProxyMethod("proxy_h5_cookie", {{"url", "a"}}, [&answers](json data) { answers.push_back(data); });
  proxy_.RequestProxyMethod("proxy_h5_cookie", {{"url", "b"}}, [&answers](json data) { answers.push_back(data); });
  const json first = NextRequest();
  const json second = NextRequest();
  EXPECT_EQ(first, (json{{"type", "proxy_h5_cookie"}, {"params", {{"url", "a"}}}, {"id", 1}}));
  EXPECT_EQ(second.value("id", 0), 2);

  // Answers that are not for a pending id are dropped: wrong type, no id, an id that is no
  // integer, an id never issued.
  proxy_.OnIpcMessage("custom_event", {{"callback_id", 1}, {"data", 1}});
  Answer({{"data", 1}});
  Answer({{"callback_id", "1"}, {"data", 1}});
  Answer({{"callback_id", 1.5}, {"data", 1}});
  Answer({{"callback_id", 99}, {"data", 1}});
  EXPECT_TRUE(answers.empty());

  Answer({{"callback_id", 2}, {"data", {{"a", 1}}}});
  // The library's failure answer ends a call like any answer.
  Answer({{"callback_id", 1}, {"data", {{"errMsg", "proxy_h5_cookie:fail no handler"}}}});
  Answer({{"callback_id", 2}, {"data", {{"a", 2}}}});
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_EQ(answers[0], (json{{"a", 1}}));
  EXPECT_EQ(answers[1], (json{{"errMsg", "proxy_h5_cookie:fail no handler"}}));
  EXPECT_FALSE(proxy_.IsPending(1) || proxy_.IsPending(2));
}

TEST_F(ProxyTest, ANotificationCarriesNoIdAndWaitsForNothing) {
  proxy_.NotifyProxyMethod("applet_position", {{"x", 3}});
  EXPECT_EQ(NextRequest(), (json{{"type", "applet_position"}, {"params", {{"x", 3}}}}));
}

TEST_F(ProxyTest, AtTheTimeLimitOfflineMethodsGetAnEmptyObjectAndCallersThatAskLearnOfIt) {
  json offline;
  bool offline_answered = false;
  bool menu_answered = false;
  bool menu_timed_out = false;
  bool silent_answered = false;
  proxy_.RequestProxyMethod("offline_applet", json::object(), [&](json data) {
    offline = data;
    offline_answered = true;
  });
  proxy_.RequestProxyMethod("more_custom_menu", json::object(), [&](json) { menu_answered = true; },
                            [&] { menu_timed_out = true; });
  proxy_.RequestProxyMethod("offline_basic", json::object(), [&](json) { silent_answered = true; });
  const int offline_basic_id = NextRequest().value("id", 0) + 2;
  // The host answers offline_basic in time; the others never.
  Answer({{"callback_id", offline_basic_id}, {"data", {{"path", "/p"}}}});
  EXPECT_TRUE(silent_answered);
  ASSERT_TRUE(QTest::qWaitFor([&] { return offline_answered && menu_timed_out; }, 5000));
  EXPECT_EQ(offline, json::object());
  EXPECT_FALSE(menu_answered);
  // A late answer after the time limit changes nothing.
  Answer({{"callback_id", offline_basic_id - 2}, {"data", {{"late", true}}}});
  EXPECT_EQ(offline, json::object());
}

TEST_F(ProxyTest, ASyncCallReturnsOnceItsCallbackRanWithItsIdGone) {
  json answer;
  int id = 0;
  // The host answers while the caller waits in its nested loop.
  QTimer::singleShot(0, [this, &id] {
    id = NextRequest().value("id", 0);
    Answer({{"callback_id", id}, {"data", {{"cookielist", "[]"}}}});
  });
  proxy_.RequestProxyMethodSync("proxy_h5_cookie", json::object(), [&answer](json data) { answer = data; });
  EXPECT_EQ(answer, (json{{"cookielist", "[]"}}));
  EXPECT_GT(id, 0);
  EXPECT_FALSE(proxy_.IsPending(id));

  // Without an answer it returns at the time limit, telling the caller that asked.
  bool timed_out = false;
  proxy_.RequestProxyMethodSync("more_custom_menu", json::object(), [](json) {}, [&timed_out] { timed_out = true; });
  EXPECT_TRUE(timed_out);
}

}  // namespace
