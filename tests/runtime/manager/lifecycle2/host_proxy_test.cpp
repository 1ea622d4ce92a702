// The script APIs' view of the host proxy calls: every call is answered exactly once.
#include <gtest/gtest.h>

#include <QTest>

#include <nlohmann/json.hpp>

#include "apis/api_seams.h"
#include "manager/app_host_proxy.h"
#include "manager/app_open_api_link.h"
#include "manager/app_proxy_manager.h"
#include "shared_link.h"

namespace {

using com::quandrel::veltor::manager::AppHostProxy;
using com::quandrel::veltor::manager::AppOpenApiLink;
using com::quandrel::veltor::manager::AppProxyManager;
using nlohmann::json;

constexpr char kProxyMethods[] = R"([{"method":"more_custom_menu","timeout":"1"},{"method":"proxy_h5_cookie"}])";

struct Heard {
  int times = 0;
  bool timed_out = false;
  json data;
};

AppHostProxy::Callback Record(Heard* heard) {
  return [heard](bool timed_out, const json& data) {
    ++heard->times;
    heard->timed_out = timed_out;
    heard->data = data;
  };
}

class HostProxyTest : public ::testing::Test {
 protected:
  // The next request the host received, or null.
  json NextRequest() { return NextProxyRequest(&mark_); }
  void Answer(const json& data) { proxies_.OnIpcMessage("request_proxy_method", data); }

  AppProxyManager proxies_{QString::fromLatin1(kProxyMethods)};
  AppHostProxy host_{proxies_};
  std::size_t mark_ = SharedLink().received().size();
};

TEST_F(HostProxyTest, EveryCallHearsOnceAnsweredTimedOutOrNeverSent) {
  Heard answered;
  Heard silent;
  Heard unregistered;
  host_.RequestProxyMethod(QStringLiteral("proxy_h5_cookie"), {{"url", "a"}}, Record(&answered));
  host_.RequestProxyMethod(QStringLiteral("more_custom_menu"), json::object(), Record(&silent));
  host_.RequestProxyMethod(QStringLiteral("get_user_info"), json::object(), Record(&unregistered));
  // The unregistered caller is not answered inside its own call.
  EXPECT_EQ(unregistered.times, 0);
  const json first = NextRequest();
  EXPECT_EQ(first.value("type", ""), "proxy_h5_cookie");
  EXPECT_EQ(NextRequest().value("type", ""), "more_custom_menu");
  Answer({{"callback_id", first.value("id", 0)}, {"data", {{"cookielist", "[]"}}}});

  ASSERT_TRUE(QTest::qWaitFor([&] { return silent.times > 0 && unregistered.times > 0; }, 60000));
  // Nothing went out for the unregistered method, and a second answer is not heard.
  EXPECT_EQ(SharedLink().received().size(), mark_);
  Answer({{"callback_id", first.value("id", 0)}, {"data", {{"again", true}}}});
  EXPECT_EQ(answered.times, 1);
  EXPECT_FALSE(answered.timed_out);
  EXPECT_EQ(answered.data, (json{{"cookielist", "[]"}}));
  EXPECT_EQ(silent.times, 1);
  EXPECT_TRUE(silent.timed_out);
  EXPECT_EQ(silent.data, json::object());
  EXPECT_EQ(unregistered.times, 1);
  EXPECT_TRUE(unregistered.timed_out);
  EXPECT_EQ(unregistered.data, json::object());
}

// The host's failure answer ends the call like any answer: the caller gets the errMsg data.
TEST_F(HostProxyTest, TheHostsFailureAnswerReachesTheCallerAsData) {
  Heard heard;
  host_.RequestProxyMethod(QStringLiteral("proxy_h5_cookie"), json::object(), Record(&heard));
  const json request = NextRequest();
  Answer({{"callback_id", request.value("id", 0)}, {"data", {{"errMsg", "no cookies"}}}});
  EXPECT_EQ(heard.times, 1);
  EXPECT_FALSE(heard.timed_out);
  EXPECT_EQ(heard.data, (json{{"errMsg", "no cookies"}}));
}

// A notice through the link (the host's media preview, for one) is one message without an id,
// and nothing at all for a method the host did not register.
TEST_F(HostProxyTest, TheLinksNoticeIsOneMessageWithoutAnIdAndOnlyForRegisteredMethods) {
  AppOpenApiLink link(nullptr);
  link.NotifyProxyMethod(QStringLiteral("preview_media"), {{"urls", {"a"}}});
  link.NotifyProxyMethod(QStringLiteral("gray_release"), {{"urls", {"a", "b"}}});
  EXPECT_EQ(NextRequest(), (json{{"type", "gray_release"}, {"params", {{"urls", {"a", "b"}}}}}));
  EXPECT_EQ(SharedLink().received().size(), mark_);
}

}  // namespace
