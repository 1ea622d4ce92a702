// The script calls of the network modules as a view's registry hands them on: HTTP tasks
// reach the request service through the installed link, WebSocket calls are answered at
// once, socket calls in a later turn of the event loop, and "bindUDPPort" on both roads.
#include <QUdpSocket>

#include "apis/api_manager.h"
#include "apis/api_seams.h"
#include "apis/network_services_link.h"
#include "app/veltor_service.h"
#include "domain/api_response.h"
#include "domain/page_model.h"
#include "network_test_env.h"
#include "service/socket_service.h"

namespace com::quandrel::veltor::test {
namespace {

using service::ApiManager;
using service::ApiSeams;
using service::NetworkServicesLink;
using service::SocketService;

NetworkTestEnv& env = NetworkTestEnv::Get();

// Held through a shared pointer by both the test and the callback, so an answer that arrives after
// the test has let go still has a valid place to land.
struct Answers {
  std::vector<util::ApiResponse> received;
};

class ApiModulesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    env.page().Clear();
    env.peer().Clear();
    // The whitelist belongs to the process-wide service, so it is saved here, opened to every
    // domain for the test and put back in TearDown.
    saved_whitelist_ = service::VelTorService::GetInstance().applet_.domainWhitelist;
    service::VelTorService::GetInstance().applet_.domainWhitelist = {QStringLiteral(".*")};
    NetworkServicesLink::Install();
    auto page = std::make_shared<domain::PageModel>();
    page->kind = domain::kPageNormal;
    manager_ = std::make_unique<ApiManager>(page);
  }
  void TearDown() override {
    // The socket service is a singleton too; without this, sockets such as "k1" would live on into
    // the next test.
    SocketService::GetInstance().DestroySockets();
    service::VelTorService::GetInstance().applet_.domainWhitelist = saved_whitelist_;
  }

  // Dispatches one call; its answers collect in the returned record.
  std::shared_ptr<Answers> Dispatch(const std::string& name, const json& params, json* sync_result = nullptr) {
    // The parameters travel as JSON text, as they do from a script, and each call gets a fresh
    // callback id. A null sync_result selects the asynchronous road; a non-null one receives the
    // result directly.
    auto answers = std::make_shared<Answers>();
    domain::VelTorBridgeModel request;
    request.C = QString::fromStdString(name);
    request.type = QStringLiteral("invoke");
    request.command = QStringLiteral("postMessage");
    request.callbackId = ++callback_id_;
    request.paramsString = QString::fromStdString(params.dump());
    manager_->Dispatch(
        request, [answers](util::ApiResponse response) { answers->received.push_back(std::move(response)); },
        sync_result);
    return answers;
  }
  // True as soon as one answer is there. It does not notice a second one, so tests that care also
  // check the size.
  static bool Answered(const std::shared_ptr<Answers>& answers) {
    return WaitUntil([&] { return !answers->received.empty(); });
  }
  // The event types of one socket in order of arrival; events of other sockets are left out, so
  // they cannot satisfy a check by accident.
  static std::vector<std::string> TcpTypes(const std::string& id) {
    std::vector<std::string> types;
    for (const auto& event : env.page().Of("onTCPEvent")) {
      if (event.value("socketId", "") == id) types.push_back(event.value("type", ""));
    }
    return types;
  }

  std::unique_ptr<ApiManager> manager_;
  int64_t callback_id_ = 0;
  std::vector<QString> saved_whitelist_;
};

TEST_F(ApiModulesTest, HttpTasksReachTheRequestServiceThroughTheLink) {
  ASSERT_NE(ApiSeams::Get().network, nullptr);
  const auto request = Dispatch("request", json{{"url", env.peer().Url("http", "/echo").toStdString()}});
  ASSERT_TRUE(Answered(request));
  ASSERT_EQ(request->received.size(), 1u);
  EXPECT_EQ(request->received[0].code, util::ApiResult::kSuccess);
  EXPECT_EQ(request->received[0].data.value("statusCode", 0), 200);
  // The entry in the peer's log shows that the request really went over the wire.
  EXPECT_EQ(env.peer().Entries("http", 1).size(), 1u);

  const auto type = Dispatch("getNetworkType", json::object());
  // Checked without waiting: getNetworkType has answered by the time Dispatch returns.
  ASSERT_EQ(type->received.size(), 1u);
  EXPECT_EQ(type->received[0].code, util::ApiResult::kSuccess);
  EXPECT_TRUE(type->received[0].data.contains("networkType"));
}

TEST_F(ApiModulesTest, WebSocketCallsAreAnsweredAtOnce) {
  // Never created: the service's failure, inside the call.
  const auto unknown = Dispatch("closeSocket", json{{"socketId", "nope"}});
  ASSERT_EQ(unknown->received.size(), 1u);
  EXPECT_EQ(unknown->received[0].code, util::ApiResult::kFail);
  EXPECT_EQ(unknown->received[0].data.value("errMsg", ""), "socket_id not found");

  const std::string url = env.peer().Url("ws", "/", "localhost").toStdString();
  const auto created = Dispatch("createSocketTask", json{{"socketId", "m1"}, {"url", url}});
  ASSERT_EQ(created->received.size(), 1u);
  EXPECT_EQ(created->received[0].code, util::ApiResult::kSuccess);
  EXPECT_EQ(created->received[0].data, json({{"socketTaskId", "m1"}}));
  // Creating the task is answered before the connection is known to be up, so the open event is
  // awaited before the socket is closed.
  ASSERT_TRUE(env.page().WaitFor("onSocketOpen", 1));
  const auto closed = Dispatch("closeSocket", json{{"socketId", "m1"}, {"code", 1000}});
  ASSERT_EQ(closed->received.size(), 1u);
  EXPECT_EQ(closed->received[0].code, util::ApiResult::kSuccess);
  EXPECT_TRUE(env.page().WaitFor("onSocketClose", 1));
}

TEST_F(ApiModulesTest, SocketCallsAnswerInALaterTurn) {
  const auto created = Dispatch("createTCPSocket", json{{"socketId", "k1"}});
  // No event has been processed since Dispatch returned, so an empty record here proves that the
  // answer was put off to a later turn.
  EXPECT_TRUE(created->received.empty());
  ASSERT_TRUE(Answered(created));
  EXPECT_EQ(created->received[0].code, util::ApiResult::kSuccess);

  const auto connect =
      Dispatch("connectTCPSocket", json{{"socketId", "k1"}, {"address", "127.0.0.1"}, {"port", env.peer().Port("tcp_echo")}});
  EXPECT_TRUE(connect->received.empty());
  ASSERT_TRUE(Answered(connect));
  EXPECT_EQ(connect->received.size(), 1u);
  // The call's answer and the connection event are separate, so the event gets its own wait.
  // "onConnect" has to be the first event of this socket.
  EXPECT_TRUE(WaitUntil([] { return !TcpTypes("k1").empty(); }));
  EXPECT_EQ(TcpTypes("k1").front(), "onConnect");
}

TEST_F(ApiModulesTest, BindUdpPortAnswersOnBothRoads) {
  // Binding needs an existing socket, so both creations are awaited first. Using two sockets keeps
  // the synchronous bind from affecting the asynchronous one.
  ASSERT_TRUE(Answered(Dispatch("createUDPSocket", json{{"socketId", "b1"}})));
  ASSERT_TRUE(Answered(Dispatch("createUDPSocket", json{{"socketId", "b2"}})));

  // Synchronous: the port is in the slot when the call returns; no callback runs.
  json sync_result = "untouched";
  // Port 0 lets the system choose a free port, so the result must be the real number and greater
  // than zero.
  const auto sync_call = Dispatch("bindUDPPort", json{{"socketId", "b1"}, {"port", 0}}, &sync_result);
  ASSERT_TRUE(sync_result.is_object()) << sync_result.dump();
  const int port = sync_result.value("port", 0);
  EXPECT_GT(port, 0);
  QUdpSocket probe;
  EXPECT_FALSE(probe.bind(QHostAddress::LocalHost, quint16(port)));  // the port is really taken
  // A callback that was wrongly queued would run during this turn; without it the empty check
  // would prove nothing.
  QCoreApplication::processEvents();
  EXPECT_TRUE(sync_call->received.empty());

  // Asynchronous: bound all the same, and answered through the callbacks.
  const auto async_call = Dispatch("bindUDPPort", json{{"socketId", "b2"}, {"port", 0}});
  EXPECT_TRUE(async_call->received.empty());
  ASSERT_TRUE(Answered(async_call));
  EXPECT_EQ(async_call->received[0].code, util::ApiResult::kSuccess);
  EXPECT_GT(async_call->received[0].data.value("port", 0), 0);
}

}  // namespace
}  // namespace com::quandrel::veltor::test
