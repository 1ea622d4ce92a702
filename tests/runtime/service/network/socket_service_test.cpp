// The socket service with its TCP and UDP sockets against the loopback echo peers and the
// listener whose backlog is full: port rules, echo, buffering while connecting, peer close,
// the connect time-out, the UDP bounds, binding, the creation limit on a moved clock and
// the closing of everything when the window closes.
#include <QDateTime>
#include <QUdpSocket>

#include "app/veltor_service.h"
#include "network_test_env.h"
#include "service/socket_service.h"

namespace com::quandrel::veltor::test {
namespace {

using service::SocketService;
using util::ApiResult;

// One shared instance serves the whole program, so recorded events and peer entries outlive a test
// until SetUp clears them.
NetworkTestEnv& env = NetworkTestEnv::Get();

std::string B64(const QByteArray& bytes) { return bytes.toBase64().toStdString(); }
// Throws when the member is no string, so a payload without a message fails the test instead of
// passing as an empty one.
QByteArray Unb64(const json& text) { return QByteArray::fromBase64(QByteArray::fromStdString(text.get<std::string>())); }

// The service is a singleton, so the fixture resets what a test could leave behind: recorded
// events, app configuration, clock and sockets. Tests call the service, then read the outcome from
// the events the page recorded, filtered by kind and socket id.
class SocketTest : public ::testing::Test {
 protected:
  void SetUp() override {
    env.page().Clear();
    env.peer().Clear();
    env.SetAppJson(json::object());
    // Time stands still at now_ unless a test moves it, which makes the creation limit testable
    // without waiting.
    SocketService::GetInstance().SetClock([this] { return now_; });
  }
  void TearDown() override {
    SocketService::GetInstance().DestroySockets();
    // The clock set in SetUp captured this fixture. Replacing it keeps the singleton from calling
    // into a destroyed object once the test is over.
    SocketService::GetInstance().SetClock([] { return QDateTime::currentMSecsSinceEpoch(); });
  }

  static SocketService& service() { return SocketService::GetInstance(); }
  // The events of one kind ("onTCPEvent", "onUDPEvent") for a socket id.
  static std::vector<json> Events(const std::string& kind, const std::string& id) {
    std::vector<json> out;
    for (const auto& event : env.page().Of(kind)) {
      // An event without a socketId reads as "", so asking for the id "" finds those with an empty
      // id and those with none.
      if (event.value("socketId", "") == id) out.push_back(event);
    }
    return out;
  }
  static std::vector<std::string> Types(const std::string& kind, const std::string& id) {
    std::vector<std::string> out;
    for (const auto& event : Events(kind, id)) out.push_back(event["type"]);
    return out;
  }
  // The count covers the events since the last Clear, not since this call. An id that connects a
  // second time therefore has to be awaited with 2, as the first onConnect is still recorded.
  static bool WaitType(const std::string& kind, const std::string& id, const std::string& type, size_t count = 1) {
    return WaitUntil([&] {
      size_t seen = 0;
      // The comparison adds 1 for a match and 0 otherwise.
      for (const auto& t : Types(kind, id)) seen += t == type;
      return seen >= count;
    });
  }
  // Compared as a whole object, so a payload with one member too many fails as well.
  static json ErrorPayload(const std::string& text, int code) { return json{{"errMsg", text}, {"errCode", code}}; }
  // The bytes of all onMessage events so far.
  static QByteArray Received(const std::string& kind, const std::string& id) {
    // TCP keeps no message borders: "hello" may come back as "hel" and "lo" in two events. Joining
    // the pieces makes the comparison independent of the split.
    QByteArray bytes;
    for (const auto& event : Events(kind, id)) {
      if (event["type"] == "onMessage") bytes += Unb64(event["payload"]["message"]);
    }
    return bytes;
  }
  // Adds the id to a copy of the other parameters. The UDP calls use it too, as both kinds name
  // their socket by the same member.
  static json Tcp(const std::string& id, json extra = json::object()) {
    extra["socketId"] = id;
    return extra;
  }
  static int EchoPort() { return env.peer().Port("tcp_echo"); }

  // In milliseconds. gtest builds a new fixture for each test, so a test that moves the clock does
  // not shift the next one.
  int64_t now_ = 1700000000000;
};

// ---- TCP

TEST_F(SocketTest, TcpEchoAndItsPayload) {
  EXPECT_EQ(service().CreateTCPSocket(Tcp("t1")).status, ApiResult::kSuccess);
  // The call itself answers with null data; whether the connection came about is told later by an
  // event, hence the wait below.
  EXPECT_EQ(service().ConnectTCPSocket(Tcp("t1", {{"address", "127.0.0.1"}, {"port", EchoPort()}})).data, nullptr);
  ASSERT_TRUE(WaitType("onTCPEvent", "t1", "onConnect"));
  // The exact comparison also shows that onConnect carries no payload.
  EXPECT_EQ(Events("onTCPEvent", "t1")[0], json({{"socketId", "t1"}, {"type", "onConnect"}}));
  EXPECT_EQ(service().SendTCPMessage(Tcp("t1", {{"message", B64("hello")}})).status, ApiResult::kSuccess);
  ASSERT_TRUE(WaitUntil([] { return Received("onTCPEvent", "t1") == "hello"; }));
  // Index 0 is the onConnect checked above, so index 1 is the first onMessage.
  const json payload = Events("onTCPEvent", "t1")[1]["payload"];
  EXPECT_EQ(payload["remoteInfo"]["address"], "127.0.0.1");
  EXPECT_EQ(payload["remoteInfo"]["family"], "IPv4");
  EXPECT_EQ(payload["remoteInfo"]["port"], EchoPort());
  EXPECT_EQ(payload["localInfo"]["address"], "127.0.0.1");
  EXPECT_EQ(payload["localInfo"]["family"], "IPv4");
  // The system picks the local port, so no exact value can be expected.
  EXPECT_GT(payload["localInfo"]["port"].get<int>(), 0);
  // An empty message on a connected socket sends nothing and succeeds.
  EXPECT_EQ(service().SendTCPMessage(Tcp("t1", {{"message", ""}})).status, ApiResult::kSuccess);
  // A second connect while connected is refused by an event.
  service().ConnectTCPSocket(Tcp("t1", {{"address", "127.0.0.1"}, {"port", EchoPort()}}));
  // Read without waiting, so the refusal has to be raised before the call returns.
  EXPECT_EQ(Events("onTCPEvent", "t1").back()["payload"], ErrorPayload("this socket tcp has already connected", -1));
  // Close, then connect again under the same id.
  service().CloseTCPSocket(Tcp("t1"));
  // Connecting again before the close has come through could still meet the connected socket and
  // be refused as above.
  ASSERT_TRUE(WaitType("onTCPEvent", "t1", "onClose"));
  service().ConnectTCPSocket(Tcp("t1", {{"address", "localhost"}, {"port", EchoPort()}}));
  // Two, because the onConnect of the first connection is still among the recorded events.
  ASSERT_TRUE(WaitType("onTCPEvent", "t1", "onConnect", 2));
}

TEST_F(SocketTest, TcpWritesBeforeConnectFailAndDuringConnectAreBuffered) {
  service().CreateTCPSocket(Tcp("t2"));
  // A write before any connect fails in the call's own answer and raises no event. A write to an
  // unknown id does the reverse and reports through an event.
  const ApiResult early = service().SendTCPMessage(Tcp("t2", {{"message", B64("x")}}));
  EXPECT_EQ(early.status, ApiResult::kFail);
  EXPECT_EQ(early.data, json({{"errMsg", "write error"}}));
  EXPECT_TRUE(Events("onTCPEvent", "t2").empty());
  // There is no wait after this call on purpose: the next two calls have to reach the socket while
  // it is still connecting.
  service().ConnectTCPSocket(Tcp("t2", {{"address", "127.0.0.1"}, {"port", EchoPort()}}));
  // Still connecting: a second connect is ignored, the bytes wait for the connection.
  EXPECT_EQ(service().ConnectTCPSocket(Tcp("t2", {{"address", "127.0.0.1"}, {"port", 1025}})).status, ApiResult::kSuccess);
  EXPECT_EQ(service().SendTCPMessage(Tcp("t2", {{"message", B64("buffered")}})).status, ApiResult::kSuccess);
  // The echo equals the sent bytes exactly, so the buffered message went out once, and to the echo
  // port of the first connect rather than to 1025.
  ASSERT_TRUE(WaitUntil([] { return Received("onTCPEvent", "t2") == "buffered"; }));
  EXPECT_EQ(Types("onTCPEvent", "t2")[0], "onConnect");
}

TEST_F(SocketTest, TcpPeerCloseGivesAnErrorThenClose) {
  service().CreateTCPSocket(Tcp("t3"));
  service().ConnectTCPSocket(Tcp("t3", {{"address", "127.0.0.1"}, {"port", EchoPort()}}));
  ASSERT_TRUE(WaitType("onTCPEvent", "t3", "onConnect"));
  // The peer takes this text as an order to close the connection. It is not echoed, which is why
  // no onMessage is among the three events below.
  service().SendTCPMessage(Tcp("t3", {{"message", B64("__close__")}}));
  ASSERT_TRUE(WaitType("onTCPEvent", "t3", "onClose"));
  const auto events = Events("onTCPEvent", "t3");
  // Exactly onConnect, onError and onClose, in that order.
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[1]["type"], "onError");
  // The same code stands for a connect time-out and a refused bind in the tests below. The text is
  // only required to be there.
  EXPECT_EQ(events[1]["payload"]["errCode"], -2);
  EXPECT_FALSE(events[1]["payload"]["errMsg"].get<std::string>().empty());
}

TEST_F(SocketTest, TcpConnectTimeOutGivesOneErrorAndNoClose) {
  service().CreateTCPSocket(Tcp("t4"));
  // The listener's backlog is full, so the opening cannot complete and the time-out has to end it.
  service().ConnectTCPSocket(Tcp("t4", {{"address", "127.0.0.1"}, {"port", env.peer().Port("tcp_backlog")}, {"timeout", 1}}));
  ASSERT_TRUE(WaitType("onTCPEvent", "t4", "onError"));
  // A later event of the same socket shows that nothing came in between.
  service().ConnectTCPSocket(Tcp("t4", {{"address", "127.0.0.1"}, {"port", 80}}));
  // Port 80 is refused inside the call, which makes this error a marker that follows whatever the
  // time-out raised.
  ASSERT_TRUE(WaitType("onTCPEvent", "t4", "onError", 2));
  const auto events = Events("onTCPEvent", "t4");
  // An onClose raised between the two errors would make this three.
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0]["payload"], ErrorPayload("connect timeout", -2));
  EXPECT_EQ(events[1]["payload"], ErrorPayload("connect fail, invalid port", 2));
}

TEST_F(SocketTest, TcpPortsAreCheckedBeforeConnecting) {
  service().CreateTCPSocket(Tcp("ports"));
  // The null stands for a call without a port, as the next lines leave the member out. The last
  // case passes the port as text. Both boundaries are here: 1024 is still too low and 65536 is one
  // above the highest port.
  for (const json& port : {json(1024), json(8000), json(8100), json(65536), json(6379), json(nullptr), json("27017")}) {
    json params = Tcp("ports", {{"address", "127.0.0.1"}});
    if (!port.is_null()) params["port"] = port;
    EXPECT_EQ(service().ConnectTCPSocket(params).status, ApiResult::kSuccess);
  }
  const auto events = Events("onTCPEvent", "ports");
  // Seven ports give seven events without any wait, so the check runs inside the call. A refused
  // port leaves the socket usable for the next attempt; otherwise the errors would differ.
  ASSERT_EQ(events.size(), 7u);
  for (const auto& event : events) EXPECT_EQ(event["payload"], ErrorPayload("connect fail, invalid port", 2));
}

TEST_F(SocketTest, CreationLimitCountsTheLastFiveMinutes) {
  // Twenty creations one second apart fill the limit. Counted from the start, L0 is made at 0 ms
  // and L19 at 19000 ms, and the clock ends at 20000 ms.
  for (int i = 0; i < 20; ++i) {
    service().CreateTCPSocket(Tcp("L" + std::to_string(i)));
    now_ += 1000;
  }
  // Closed sockets count too; UDP sockets never do.
  service().CloseTCPSocket(Tcp("L0"));
  service().CreateUDPSocket(Tcp("udp-does-not-count"));
  service().CreateTCPSocket(Tcp("L20"));
  service().CreateTCPSocket(Tcp("L0"));  // the limit comes before the duplicate test
  EXPECT_EQ(Events("onTCPEvent", "L20").at(0)["payload"], ErrorPayload("create socket too much", -1));
  // L0 never connected, so closing it raised nothing and this refusal is its first event.
  EXPECT_EQ(Events("onTCPEvent", "L0").at(0)["payload"], ErrorPayload("create socket too much", -1));
  // Once the oldest is more than 300000 ms old, one more fits.
  now_ = 1700000000000 + 300001;
  // L0's creation is now 300001 ms old and no longer counts, while L1's, made at 1000 ms, is
  // 299001 ms old and does. That leaves 19, so L20 fits and L21 is refused again. The two refused
  // attempts at 20000 ms did not count either, or L20 would find no room.
  service().CreateTCPSocket(Tcp("L20"));
  // The one event is the earlier refusal; a creation that succeeds raises none.
  EXPECT_EQ(Events("onTCPEvent", "L20").size(), 1u);
  service().CreateTCPSocket(Tcp("L21"));
  EXPECT_EQ(Events("onTCPEvent", "L21").at(0)["payload"], ErrorPayload("create socket too much", -1));
}

TEST_F(SocketTest, UnknownAndDuplicateIds) {
  service().ConnectTCPSocket(Tcp("ghost", {{"address", "127.0.0.1"}, {"port", 2000}}));
  // Lacks a message too, yet the answer is about the id, so the id is looked up first.
  service().SendTCPMessage(Tcp("ghost"));
  service().CloseTCPSocket(Tcp("ghost"));
  for (const auto& event : Events("onTCPEvent", "ghost")) EXPECT_EQ(event["payload"], ErrorPayload("socket_id not found", -1));
  // The loop above would pass on an empty list, so the number is checked as well.
  EXPECT_EQ(Events("onTCPEvent", "ghost").size(), 3u);
  // A bind that works answers with the port; here the data stays null and the reason goes into an
  // event.
  EXPECT_EQ(service().BindUDPSocket(Tcp("ghost")).data, nullptr);
  service().SendUDPMessage(Tcp("ghost"));
  service().CloseUDPSocket(Tcp("ghost"));
  EXPECT_EQ(Events("onUDPEvent", "ghost").size(), 3u);
  // No id is an id too; one id may name a UDP and a TCP socket.
  service().CreateUDPSocket(json::object());
  service().CreateUDPSocket(json::object());
  // The first creation raised nothing, so the event at index 0 belongs to the second.
  EXPECT_EQ(Events("onUDPEvent", "").at(0)["payload"], ErrorPayload("socket_id duplicated", -1));
  service().CreateTCPSocket(Tcp("both"));
  service().CreateUDPSocket(Tcp("both"));
  service().CreateTCPSocket(Tcp("both"));
  // Only the second TCP creation collides. The UDP socket of the same name, made in between, does
  // not.
  EXPECT_EQ(Events("onTCPEvent", "both").size(), 1u);
  EXPECT_TRUE(Events("onUDPEvent", "both").empty());
}

// ---- UDP

TEST_F(SocketTest, UdpBindAutoBindAndRebindAfterClose) {
  service().CreateUDPSocket(Tcp("u1"));
  // Without a port the system picks a free one, and the answer already holds it, so binding needs
  // no wait.
  const ApiResult bound = service().BindUDPSocket(Tcp("u1"));
  ASSERT_TRUE(bound.data.contains("port"));
  const int port = bound.data["port"];
  EXPECT_GT(port, 0);
  // Binding a bound socket changes nothing: 1234 is ignored and the port in use is answered. Later
  // tests use this to read a socket's port.
  EXPECT_EQ(service().BindUDPSocket(Tcp("u1", {{"port", 1234}})).data, json({{"port", port}}));
  service().CloseUDPSocket(Tcp("u1"));
  ASSERT_TRUE(WaitType("onUDPEvent", "u1", "onClose"));
  // Neither bind raised an event, and the close raised exactly one.
  EXPECT_EQ(Types("onUDPEvent", "u1"), std::vector<std::string>{"onClose"});
  // A send binds it again, to the same port.
  service().SendUDPMessage(Tcp("u1", {{"address", "127.0.0.1"}, {"port", env.peer().Port("udp_echo")}, {"message", B64("again")}}));
  // The send has bound the socket by now, so this reads the port back. The same number shows that
  // the id and its port outlive a close.
  EXPECT_EQ(service().BindUDPSocket(Tcp("u1")).data, json({{"port", port}}));
  ASSERT_TRUE(WaitType("onUDPEvent", "u1", "onMessage"));

  // A socket never bound binds on its first send; closing one never bound raises nothing.
  service().CreateUDPSocket(Tcp("u2"));
  service().CreateUDPSocket(Tcp("u3"));
  EXPECT_EQ(service().CloseUDPSocket(Tcp("u3")).status, ApiResult::kSuccess);
  service().SendUDPMessage(Tcp("u2", {{"address", "127.0.0.1"}, {"port", env.peer().Port("udp_echo")}, {"message", B64("first")}}));
  // A port is there although the test never bound u2 before sending.
  EXPECT_GT(service().BindUDPSocket(Tcp("u2")).data["port"].get<int>(), 0);
  ASSERT_TRUE(WaitType("onUDPEvent", "u2", "onMessage"));
  EXPECT_TRUE(Events("onUDPEvent", "u3").empty());
}

TEST_F(SocketTest, UdpEchoPayloadAndASilentEmptyDatagram) {
  service().CreateUDPSocket(Tcp("u4"));
  const int echo = env.peer().Port("udp_echo");
  service().SendUDPMessage(Tcp("u4", {{"address", "127.0.0.1"}, {"port", echo}, {"message", B64("ping")}}));
  ASSERT_TRUE(WaitType("onUDPEvent", "u4", "onMessage"));
  const json payload = Events("onUDPEvent", "u4")[0]["payload"];
  // Binding again reads the port that the first send obtained.
  const int local = service().BindUDPSocket(Tcp("u4")).data["port"];
  EXPECT_EQ(payload, json({{"message", B64("ping")},
                           {"remoteInfo", {{"address", "127.0.0.1"}, {"family", "IPv4"}, {"port", echo}, {"size", 4}}},
                           {"localInfo", {{"address", "0.0.0.0"}, {"family", "IPv4"}, {"port", local}}}}));
  // The peer answers this text with an empty datagram and then with "after-zero".
  service().SendUDPMessage(Tcp("u4", {{"address", "127.0.0.1"}, {"port", echo}, {"message", B64("__zero__")}}));
  ASSERT_TRUE(WaitType("onUDPEvent", "u4", "onMessage", 2));
  const auto events = Events("onUDPEvent", "u4");
  // An event for the empty datagram would make this three and push "after-zero" out of index 1.
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(Unb64(events[1]["payload"]["message"]), "after-zero");
}

TEST_F(SocketTest, UdpSendChecksInOrder) {
  service().CreateUDPSocket(Tcp("u5"));
  const int echo = env.peer().Port("udp_echo");
  const std::string four = B64(QByteArray::fromHex("00010203"));
  // A case has either an error or sent bytes: error is null exactly where sent is set.
  struct Case {
    json params;
    json error;      // the onError payload, or null
    const char* sent;  // the datagram's bytes as hex, when one goes out
  };
  // The message has 4 bytes. Offset 1 with length 4 ends at 5 and is refused, while length 3 ends
  // at 4 and fits. Offset 4 with length 1 breaks both bounds but reports the offset, so that is
  // checked first. Without a message there are 0 bytes, so offset 0 is already outside. A length
  // of 0 sends the whole message, and a missing length does not mean "the rest", as offset 2
  // shows.
  const Case cases[] = {
      {json{{"port", echo}, {"message", four}}, ErrorPayload("invalid address", 1), nullptr},
      {json{{"address", "127.0.0.1"}, {"message", four}}, ErrorPayload("invalid port", 2), nullptr},
      {json{{"address", "127.0.0.1"}, {"port", echo}}, ErrorPayload("offset is outside of buffer bounds", -1), nullptr},
      {json{{"address", "127.0.0.1"}, {"port", echo}, {"message", four}, {"offset", 1}, {"length", 4}},
       ErrorPayload("length is outside of buffer bounds", -1), nullptr},
      {json{{"address", "127.0.0.1"}, {"port", echo}, {"message", four}, {"offset", 2}},
       ErrorPayload("length is outside of buffer bounds", -1), nullptr},
      {json{{"address", "127.0.0.1"}, {"port", echo}, {"message", four}, {"offset", 4}, {"length", 1}},
       ErrorPayload("offset is outside of buffer bounds", -1), nullptr},
      {json{{"address", "127.0.0.1"}, {"port", echo}, {"message", four}, {"offset", -1}, {"length", 1}},
       ErrorPayload("offset is outside of buffer bounds", -1), nullptr},
      {json{{"address", "127.0.0.1"}, {"port", echo}, {"message", four}, {"offset", 0}, {"length", 0}}, nullptr, "00010203"},
      {json{{"address", "127.0.0.1"}, {"port", echo}, {"message", four}, {"offset", 1}, {"length", 3}}, nullptr, "010203"},
      // Ports keep their low 16 bits.
      {json{{"address", "127.0.0.1"}, {"port", echo + 65536}, {"message", B64("wrap")}}, nullptr, "77726170"},
  };
  int sent = 0;
  for (const auto& c : cases) {
    // Clears the page but not the peer: errors are counted per case, datagrams over the whole run.
    env.page().Clear();
    json params = c.params;
    params["socketId"] = "u5";
    // A refused send succeeds as a call too; the refusal is told by the event alone.
    EXPECT_EQ(service().SendUDPMessage(params).status, ApiResult::kSuccess);
    if (!c.error.is_null()) {
      ASSERT_EQ(Events("onUDPEvent", "u5").size(), 1u) << params.dump();
      EXPECT_EQ(Events("onUDPEvent", "u5")[0]["payload"], c.error) << params.dump();
      continue;
    }
    // The peer must have seen exactly as many datagrams as cases that send. After seven refusals
    // the first such case expects 1, so a datagram let out by a refused case would show here.
    const json entries = env.peer().Entries("udp_echo", ++sent);
    ASSERT_EQ(static_cast<int>(entries.size()), sent) << params.dump();
    EXPECT_EQ(Unb64(entries.back()["data_b64"]).toHex().toStdString(), c.sent) << params.dump();
  }
}

TEST_F(SocketTest, UdpBindRefusedGivesOneError) {
  QUdpSocket holder;
  // Port 0 takes a free port, and DontShareAddress keeps it exclusive, so the service's bind to
  // the same port has to fail. The holder must live until that bind is done.
  ASSERT_TRUE(holder.bind(QHostAddress::AnyIPv4, 0, QAbstractSocket::DontShareAddress));
  service().CreateUDPSocket(Tcp("u6"));
  const ApiResult result = service().BindUDPSocket(Tcp("u6", {{"port", holder.localPort()}}));
  EXPECT_EQ(result.status, ApiResult::kSuccess);
  // Null data, with the reason in the event: a refused bind looks like one on an unknown id, apart
  // from the code.
  EXPECT_EQ(result.data, nullptr);
  const auto events = Events("onUDPEvent", "u6");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0]["payload"]["errCode"], -2);
  // Still usable.
  EXPECT_GT(service().BindUDPSocket(Tcp("u6")).data["port"].get<int>(), 0);
}

TEST_F(SocketTest, DestroySocketsClosesAndForgetsEverySocket) {
  service().CreateTCPSocket(Tcp("d1"));
  service().ConnectTCPSocket(Tcp("d1", {{"address", "127.0.0.1"}, {"port", EchoPort()}}));
  ASSERT_TRUE(WaitType("onTCPEvent", "d1", "onConnect"));
  service().CreateUDPSocket(Tcp("d2"));
  service().BindUDPSocket(Tcp("d2"));
  // Neither bound nor used, so destroying it has no close to report.
  service().CreateUDPSocket(Tcp("d3"));
  service().DestroySockets();
  ASSERT_TRUE(WaitType("onTCPEvent", "d1", "onClose"));
  ASSERT_TRUE(WaitType("onUDPEvent", "d2", "onClose"));
  EXPECT_TRUE(Events("onUDPEvent", "d3").empty());
  // The id is unknown now, so DestroySockets dropped the record and did not merely close the
  // connection.
  service().SendTCPMessage(Tcp("d1"));
  EXPECT_EQ(Events("onTCPEvent", "d1").back()["payload"], ErrorPayload("socket_id not found", -1));
  // New sockets can be made as before.
  service().CreateTCPSocket(Tcp("d1"));
  service().ConnectTCPSocket(Tcp("d1", {{"address", "127.0.0.1"}, {"port", EchoPort()}}));
  // The second onConnect of d1, as the first is still recorded.
  ASSERT_TRUE(WaitType("onTCPEvent", "d1", "onConnect", 2));
}

}  // namespace
}  // namespace com::quandrel::veltor::test
