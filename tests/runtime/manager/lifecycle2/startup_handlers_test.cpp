// The start-up handlers that need no running applet: the pinned certificates of the applet's
// group once it runs, and the inspection servers of debug runs.
#include <gtest/gtest.h>

#include <QTcpSocket>
#include <QTest>

#include "api/veltor_open_api.h"
#include "app/veltor_service.h"
#include "manager/app_debug_handler.h"
#include "manager/app_domain_crt_handler.h"
#include "service/domain_crt_service.h"
#include "webview/app_widget_debugger.h"

namespace {

using com::quandrel::veltor::api::DomainCrt;
using com::quandrel::veltor::api::DomainCrtList;
using com::quandrel::veltor::api::VeltorOpenApi;
using com::quandrel::veltor::manager::AppDebugHandler;
using com::quandrel::veltor::manager::AppDomainCrtHandler;
using com::quandrel::veltor::manager::StartContext;
using com::quandrel::veltor::service::DomainCrtService;
using com::quandrel::veltor::service::VelTorService;

// Runs the handler's OnRunning for an applet of that group and flag, the process's applet
// record restored afterwards.
class DomainCrtHandlerTest : public ::testing::Test {
 protected:
  // Only the group and the flag change; the rest of the process-wide record stays as it was. Call
  // this once per test: a second call would save the already altered record, and TearDown would
  // then put that back. The handler gets the fixture's own open_api_, so a test can play the
  // server by emitting its signals.
  void Run(const char* group, bool need_crt) {
    auto& applet = VelTorService::GetInstance().applet_;
    saved_ = applet;
    applet.groupId = QString::fromLatin1(group);
    applet.needCrt = need_crt;
    StartContext context;
    context.open_api = &open_api_;
    handler_.OnRunning(context);
  }
  void TearDown() override { VelTorService::GetInstance().applet_ = saved_; }

  VeltorOpenApi open_api_;
  AppDomainCrtHandler handler_;
  com::quandrel::veltor::domain::Applet saved_;
};

TEST_F(DomainCrtHandlerTest, AnAppletWithoutPinningStoresAnEmptyListForItsGroup) {
  Run("group-free", false);
  // No signal was emitted, so the list comes from OnRunning itself. A stored empty list counts as
  // having one, which differs from a group still waiting for its answer.
  EXPECT_TRUE(DomainCrtService::GetInstance().HasList(QStringLiteral("group-free")));
  EXPECT_FALSE(DomainCrtService::GetInstance().ListFailed(QStringLiteral("group-free")));
}

TEST_F(DomainCrtHandlerTest, ThePinnedGroupsListIsStoredOnceAndOnlyTheFirstAnswerCounts) {
  Run("group-pinned", true);
  auto& crts = DomainCrtService::GetInstance();
  EXPECT_FALSE(crts.HasList(QStringLiteral("group-pinned")));
  const DomainCrtList list{DomainCrt{QStringLiteral("api.example.test"), QString(), false, QStringLiteral("group-pinned")}};
  // The checks follow with no event loop in between, so the handler has to store the list inside
  // the emit.
  emit open_api_.GetDomainCrtDone(QStringLiteral("group-pinned"), list);
  EXPECT_TRUE(crts.HasList(QStringLiteral("group-pinned")));
  // The handler listened for one answer only.
  emit open_api_.GetDomainCrtDone(QStringLiteral("group-late"), list);
  // Both late signals name a group not used before, because a second answer for "group-pinned"
  // would leave no trace: that group already has its list.
  emit open_api_.GetDomainCrtFailed(QStringLiteral("group-late"));
  EXPECT_FALSE(crts.HasList(QStringLiteral("group-late")));
  EXPECT_FALSE(crts.ListFailed(QStringLiteral("group-late")));
}

TEST_F(DomainCrtHandlerTest, AFailedFetchLeavesAPinnedGroupRefused) {
  Run("group-refused", true);
  emit open_api_.GetDomainCrtFailed(QStringLiteral("group-refused"));
  auto& crts = DomainCrtService::GetInstance();
  // A failed fetch is recorded for the group, which sets it apart from a group whose answer is
  // still pending.
  EXPECT_TRUE(crts.ListFailed(QStringLiteral("group-refused")));
  EXPECT_FALSE(crts.CheckCertificate(QSslCertificate(), QStringLiteral("group-refused"),
                                     QUrl(QStringLiteral("https://api.example.test/")), true));
}

// Runs OnInit with the given settings merged over the process's configuration.
class DebugHandlerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A null array means the variable was not set, and TearDown then leaves it unset.
    saved_env_ = qgetenv("VELTOR_DEBUG");
    qunsetenv("VELTOR_DEBUG");
    saved_ = Settings();
  }
  void TearDown() override {
    Settings() = saved_;
    if (!saved_env_.isNull()) qputenv("VELTOR_DEBUG", saved_env_);
  }
  // Returns the live settings by reference, so a test's write reaches the handler; saved_ holds a
  // full copy for putting them back.
  static nlohmann::json& Settings() { return VelTorService::GetInstance().GetConfig().settings_; }

  nlohmann::json saved_;
  QByteArray saved_env_;
};

TEST_F(DebugHandlerTest, WithoutPortOrSwitchNothingIsCreated) {
  AppDebugHandler handler;
  handler.OnInit(StartContext{});
  handler.OnRunning(StartContext{});
  EXPECT_EQ(handler.widget_debugger(), nullptr);
  EXPECT_EQ(handler.webview_debugger(), nullptr);
}

TEST_F(DebugHandlerTest, AWidgetPortStartsTheInspectionServerAndItAnswers) {
  // Port 0 lets the system pick a free port, so parallel runs do not collide; the real number is
  // read back from the server below.
  Settings()["widget_debug_port"] = "0";
  AppDebugHandler handler;
  handler.OnInit(StartContext{});
  ASSERT_NE(handler.widget_debugger(), nullptr);
  EXPECT_EQ(handler.webview_debugger(), nullptr);
  const quint16 port = handler.widget_debugger()->server_port();
  ASSERT_NE(port, 0);
  QTcpSocket client;
  client.connectToHost(QHostAddress::LocalHost, port);
  ASSERT_TRUE(client.waitForConnected(60000));
  client.write("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
  QByteArray reply;
  // Waiting this way keeps the event loop turning, which sends the buffered request and lets a
  // server on this thread answer.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        // The reply may come in pieces, so they are gathered until the blank line that ends the
        // headers. Reading before the state check keeps the last bytes of a closed connection, and
        // a close ends the wait early.
        reply += client.readAll();
        return reply.contains("\r\n\r\n") || client.state() != QAbstractSocket::ConnectedState;
      },
      60000));
  EXPECT_TRUE(reply.startsWith("HTTP/1.1 200")) << reply.left(200).toStdString();
}

}  // namespace
