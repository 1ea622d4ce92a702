// The WebSocket service against the loopback RFC 6455 peer: events in order, text and
// binary, closes from either side, the limit of five and duplicate ids until a disconnect,
// failed openings that free their slot, TLS, headers and the open time-out.
#include <QWebSocket>

#include <map>
#include <set>

#include "app/veltor_service.h"
#include "network_test_env.h"
#include "service/websocket_service.h"
#include "../../app/log_capture.h"

namespace com::quandrel::veltor::test {
namespace {

using service::WebsocketService;
using util::ApiResult;

NetworkTestEnv& env = NetworkTestEnv::Get();

// Calls answer at once with an ApiResult, while openings, messages, errors and closes come later
// as page events. The tests therefore check the answer first and then wait for events by id and
// name. The service is a singleton whose slots are limited, so a socket left open would take room
// from the next test.
class WebsocketTest : public ::testing::Test {
 protected:
  void SetUp() override {
    env.page().Clear();
    env.peer().Clear();
    env.SetAppJson(json::object());
  }
  // Every socket a test left open is closed, so the next test starts with free slots.
  void TearDown() override {
    // A set, because a test may open the same id twice while only one socket of that name can be
    // live.
    std::set<std::string> ids(opened_.begin(), opened_.end());
    for (const auto& id : ids) {
      // Counted before the call, since the id may already have a close recorded from an earlier
      // socket. Waiting for one more makes sure this socket has gone.
      const size_t before = Count(id, "onSocketClose");
      // An id the service no longer knows has nothing left to wait for.
      if (Call("closeSocket", json{{"socketId", id}}).status != ApiResult::kSuccess) continue;
      EXPECT_TRUE(WaitFor(id, "onSocketClose", before + 1)) << id;
    }
  }

  static ApiResult Call(const std::string& api, const json& params) {
    auto& service = WebsocketService::GetInstance();
    const auto& applet = service::VelTorService::GetInstance().applet_;
    const QString name = QString::fromStdString(api);
    if (api == "createSocketTask") return service.CreateSocketTask(applet, name, params);
    if (api == "sendSocketMessage") return service.SendSocketMessage(applet, name, params);
    // Any name other than the two above ends up here as a close.
    return service.CloseSocket(applet, name, params);
  }
  ApiResult Create(const std::string& id, const QString& url, json extra = json::object()) {
    extra["socketId"] = id;
    extra["url"] = url.toStdString();
    const ApiResult result = Call("createSocketTask", extra);
    // A refused creation is not noted, so TearDown has no business with it.
    if (result.status == ApiResult::kSuccess) opened_.push_back(id);
    return result;
  }
  ApiResult Send(const std::string& id, const std::string& data, bool base64 = false) {
    return Call("sendSocketMessage", json{{"socketId", id}, {"data", data}, {"isBase64", base64}});
  }
  // Events of one socket, in order, as "name" or "name:data".
  static std::vector<json> EventsOf(const std::string& id) {
    std::vector<json> out;
    for (const auto& event : env.page().events) {
      if (event.payload.value("socketId", "") == id) out.push_back(json{{"name", event.name}, {"payload", event.payload}});
    }
    return out;
  }
  static size_t Count(const std::string& id, const std::string& name) {
    size_t count = 0;
    for (const auto& event : EventsOf(id)) count += event["name"] == name;
    return count;
  }
  // Counts from the last Clear on, so a reused id is met by its old events unless the page is
  // cleared first.
  static bool WaitFor(const std::string& id, const std::string& name, size_t count = 1) {
    return WaitUntil([&] { return Count(id, name) >= count; });
  }
  bool WaitClosed(const std::string& id) { return WaitFor(id, "onSocketClose"); }
  static QString Ws(const std::string& server = "ws") { return env.peer().Url(server, "/", "localhost"); }

  std::vector<std::string> opened_;
};

TEST_F(WebsocketTest, OpenComesFirstThenTextAndBinaryMessages) {
  const ApiResult created = Create("w1", Ws());
  EXPECT_EQ(created.status, ApiResult::kSuccess);
  EXPECT_EQ(created.data, json({{"socketTaskId", "w1"}}));
  // Answered before anything reached the wire; a send before the opening goes to the socket
  // as it is.
  EXPECT_TRUE(env.page().events.empty());
  ASSERT_TRUE(WaitFor("w1", "onSocketOpen"));
  // The peer sends back what follows "txt:" as text and the bytes written in hex after "bin:" as a
  // binary frame. Other messages are echoed as they came.
  EXPECT_EQ(Send("w1", "txt:from the server").status, ApiResult::kSuccess);
  EXPECT_EQ(Send("w1", "aGk=", true).status, ApiResult::kSuccess);
  EXPECT_EQ(Send("w1", "aGk=", false).status, ApiResult::kSuccess);
  EXPECT_EQ(Send("w1", "bin:68656c6c6f").status, ApiResult::kSuccess);
  // The bytes ff and fe are no valid UTF-8, so each becomes the replacement character ef bf bd,
  // while 41 stays "A".
  EXPECT_EQ(Send("w1", "bin:fffe41").status, ApiResult::kSuccess);
  ASSERT_TRUE(WaitFor("w1", "onSocketMessage", 5));
  const auto events = EventsOf("w1");
  EXPECT_EQ(events[0]["payload"], json({{"socketId", "w1"}}));
  std::vector<std::string> data;
  // Starts at 1 because index 0 is the opening.
  for (size_t i = 1; i < events.size(); ++i) data.push_back(events[i]["payload"]["data"]);
  EXPECT_EQ(data, (std::vector<std::string>{"from the server", "hi", "aGk=", "hello", "\xef\xbf\xbd\xef\xbf\xbd" "A"}));
  // What the server received: one binary frame of two bytes, then a text frame.
  const json messages = env.peer().Entries("ws", 6);
  ASSERT_GE(messages.size(), 4u);
  EXPECT_EQ(messages[2]["opcode"], 2);
  EXPECT_EQ(messages[2]["data_b64"], "aGk=");
  EXPECT_EQ(messages[3]["opcode"], 1);
  // The log encodes what was received. The text frame held the four characters themselves, so they
  // appear encoded once more, while the binary frame's "hi" gives back "aGk=".
  EXPECT_EQ(messages[3]["data_b64"], QByteArray("aGk=").toBase64().toStdString());
  // The events reach the service view as script.
  EXPECT_TRUE(env.page().events[0].as_script);
  EXPECT_EQ(env.page().events[0].view_id, 0);
}

TEST_F(WebsocketTest, ClosesFromEitherSideCarryTheirCode) {
  Create("c1", Ws());
  Create("c2", Ws());
  ASSERT_TRUE(WaitFor("c1", "onSocketOpen"));
  ASSERT_TRUE(WaitFor("c2", "onSocketOpen"));
  // The code is passed as text and has to reach the server as the number 4001.
  EXPECT_EQ(Call("closeSocket", json{{"socketId", "c1"}, {"code", "4001"}, {"reason", "bye"}}).status, ApiResult::kSuccess);
  ASSERT_TRUE(WaitClosed("c1"));
  // The two openings and the close, which the server may log after the client saw it end.
  bool seen = false;
  for (const auto& entry : env.peer().Entries("ws", 3)) {
    if (entry.value("kind", "") == "close") {
      EXPECT_EQ(entry["code"], 4001);
      EXPECT_EQ(entry["reason"], "bye");
      seen = true;
    }
  }
  // The loop would pass without any close entry, so finding one is checked apart.
  EXPECT_TRUE(seen);
  // An order to the peer to close with this code and reason.
  Send("c2", "close:4002:server says bye");
  ASSERT_TRUE(WaitClosed("c2"));
  EXPECT_EQ(EventsOf("c2").back()["payload"], json({{"code", 4002}, {"reason", "server says bye"}, {"socketId", "c2"}}));
  EXPECT_EQ(Call("closeSocket", json{{"socketId", "nope"}}).data, json({{"errMsg", "socket_id not found"}}));
  EXPECT_EQ(Send("nope", "x").data, json({{"errMsg", "socket_id not found"}}));
  // Both sockets are closed already, so TearDown has nothing to do.
  opened_.clear();
}

TEST_F(WebsocketTest, FiveAtATimeAndAnIdIsBusyUntilItsSocketDisconnects) {
  // There is no wait before the sixth creation, so a slot is taken when a socket is created, not
  // when it opens.
  for (const char* id : {"s1", "s2", "s3", "s4", "s5"}) ASSERT_EQ(Create(id, Ws()).status, ApiResult::kSuccess);
  const ApiResult sixth = Create("s6", Ws());
  EXPECT_EQ(sixth.status, ApiResult::kFail);
  EXPECT_EQ(sixth.data, json({{"errMsg", "不能同时链接超过5个socket"}}));
  // With five sockets live both refusals would apply, and the duplicate wins. The TCP sockets do
  // it the other way round and test the limit first.
  EXPECT_EQ(Create("s1", Ws()).data, json({{"errMsg", "socket_id duplicated"}}));
  for (const char* id : {"s1", "s2", "s3", "s4", "s5"}) ASSERT_TRUE(WaitFor(id, "onSocketOpen"));
  Call("closeSocket", json{{"socketId", "s1"}});
  // Until the socket reports its disconnection the id stays taken.
  EXPECT_EQ(Create("s1", Ws()).data, json({{"errMsg", "socket_id duplicated"}}));
  ASSERT_TRUE(WaitClosed("s1"));
  // Without this the wait at the end would be met by the opening of the first s1.
  env.page().Clear();
  EXPECT_EQ(Create("s1", Ws()).status, ApiResult::kSuccess);
  // The close freed one slot and the new s1 took it, so the count is back at five.
  EXPECT_EQ(Create("s6", Ws()).status, ApiResult::kFail);
  ASSERT_TRUE(WaitFor("s1", "onSocketOpen"));
}

TEST_F(WebsocketTest, FailedOpeningsFreeTheirSlot) {
  struct Case {
    const char* id;
    QString url;
  };
  const Case cases[] = {
      {"refused", "ws://127.0.0.1:1/"},
      {"bad-scheme", "nonsense"},
      {"empty", ""},
      {"not-websocket", env.peer().Url("http", "/echo")},
      {"untrusted", Ws("wss_u")},
  };
  for (const auto& c : cases) {
    // Even an empty address is accepted by the call; the failure arrives as an error followed by a
    // close.
    ASSERT_EQ(Create(c.id, c.url).status, ApiResult::kSuccess) << c.id;
    ASSERT_TRUE(WaitFor(c.id, "onSocketError")) << c.id;
    ASSERT_TRUE(WaitClosed(c.id)) << c.id;
    // Exactly one close per failed opening. A second one could be taken for the end of a later
    // socket with the same id.
    EXPECT_EQ(Count(c.id, "onSocketClose"), 1u) << c.id;
    EXPECT_EQ(Count(c.id, "onSocketOpen"), 0u) << c.id;
  }
  opened_.clear();
  // All five slots are free again, and so is the id.
  for (const char* id : {"refused", "f2", "f3", "f4", "f5"}) ASSERT_EQ(Create(id, Ws("wss_a")).status, ApiResult::kSuccess);
  for (const char* id : {"refused", "f2", "f3", "f4", "f5"}) ASSERT_TRUE(WaitFor(id, "onSocketOpen")) << id;
}

TEST_F(WebsocketTest, OpeningIsBoundedByTheTimeOut) {
  // The limit comes from the app configuration, which SetUp empties again for the next test.
  env.SetAppJson(json{{"networkTimeout", {{"connectSocket", 300}}}});
  const QString never_accepted = QStringLiteral("ws://127.0.0.1:%1/").arg(env.peer().Port("tcp_backlog"));
  ASSERT_EQ(Create("slow", never_accepted).status, ApiResult::kSuccess);
  ASSERT_TRUE(WaitClosed("slow"));
  const auto events = EventsOf("slow");
  // One error and one close, in that order, and no opening.
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0]["payload"], json({{"errMsg", "connect timeout"}, {"socketId", "slow"}}));
  EXPECT_EQ(events[1]["name"], "onSocketClose");
  opened_.clear();
}

TEST_F(WebsocketTest, HeaderMembersAreSentAndUnsafeOnesLeftOut) {
  // Set up before the socket is created, so the lines written about its headers are caught.
  LogCapture log;
  Create("h1", Ws(), json{{"header", {{"X-Text", "t"}, {"X-Num", 5}, {"X-Bad", "a\r\nInjected: 1"}, {"Bad Name", "v"}}}});
  ASSERT_TRUE(WaitFor("h1", "onSocketOpen"));
  const json opening = env.peer().Entries("ws", 1)[0];
  std::map<std::string, std::string> headers;
  for (const auto& pair : opening["headers"]) headers[pair[0]] = pair[1];
  EXPECT_EQ(headers["X-Text"], "t");
  // Checked before the value, because operator[] adds a missing name with an empty value and the
  // next line would then pass anyway. A number is sent as a header with an empty value, not
  // dropped.
  ASSERT_EQ(headers.count("X-Num"), 1u);
  EXPECT_EQ(headers["X-Num"], "");
  // The line break in its value would begin a further header line, so the whole member is left
  // out, and "Injected" must not turn up either. The space makes the other name invalid.
  EXPECT_EQ(headers.count("X-Bad"), 0u);
  EXPECT_EQ(headers.count("Injected"), 0u);
  EXPECT_EQ(headers.count("Bad Name"), 0u);
  int left_out = 0;
  for (const auto& line : log.lines()) left_out += line.find("WebSocket header left out") != std::string::npos;
  // One line each for X-Bad and "Bad Name"; the number is not logged as left out.
  EXPECT_EQ(left_out, 2);
}

}  // namespace
}  // namespace com::quandrel::veltor::test
