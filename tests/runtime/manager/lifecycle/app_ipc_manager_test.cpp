// The runtime's end of the link against a test server in the same process: what it writes,
// how it reads frames however they arrive, and how it fails.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

#include <memory>
#include <nlohmann/json.hpp>

#include "link_server.h"
#include "manager/app_ipc_manager.h"

namespace {

using com::quandrel::veltor::manager::AppIpcManager;
using nlohmann::json;

struct Received {
  std::string type;
  json data;
};

// A link of its own, connected to a fresh server, recording what it hands on.
class LinkTest : public ::testing::Test {
 protected:
  // The slot is connected before the link is, so no message is missed. The default data has an
  // appid, so the first envelope the server gets is init.
  void Connect(const json& init_data = json{{"appid", "vtapp1"}, {"appstore", "store-one"}}) {
    QObject::connect(&link_, &AppIpcManager::IpcMessage, [this](const std::string& type, const json& data) {
      messages_.push_back({type, data});
    });
    link_.ConnectToWrapper(server_.path(), init_data);
    ASSERT_TRUE(server_.WaitForConnection());
  }
  // Also true when more than `count` have come, so a test that must rule out extra messages waits
  // a little longer and checks the size.
  bool WaitForMessages(std::size_t count) {
    return QTest::qWaitFor([this, count] { return messages_.size() >= count; }, 10000);
  }
  std::size_t Shutdowns() const {
    std::size_t n = 0;
    for (const Received& message : messages_) n += message.type == "shutdown";
    return n;
  }

  // Declared before the link, so it is destroyed after it.
  LinkServer server_;
  AppIpcManager link_;
  std::vector<Received> messages_;
};

TEST_F(LinkTest, SendsInitOnceConnectedAndWritesTheRuntimeEnvelope) {
  Connect();
  ASSERT_TRUE(server_.WaitForEnvelopes(1));
  EXPECT_EQ(server_.received()[0],
            (json{{"type", "init"}, {"appid", "vtapp1"}, {"data", {{"appid", "vtapp1"}, {"appstore", "store-one"}}}}));

  // Ids of 0 and below are left out of the envelope: 0 and -3 give none, 5 is written. With init
  // at index 0, the three land at 1 to 3.
  link_.Send("dom_ready", json{{"callbackid", 0}}, 0);
  link_.Send("custom_info", json{{"x", 1}}, -3);
  link_.Send("search_app", json::array({"\xe4\xb8\xad"}), 5);
  ASSERT_TRUE(server_.WaitForEnvelopes(4));
  EXPECT_FALSE(server_.received()[1].contains("callbackid"));
  EXPECT_FALSE(server_.received()[2].contains("callbackid"));
  EXPECT_EQ(server_.received()[3], (json{{"type", "search_app"}, {"appid", "vtapp1"}, {"callbackid", 5},
                                         {"data", json::array({"\xe4\xb8\xad"})}}));
}

TEST_F(LinkTest, InitDataWithoutAnAppIdConnectsWithoutInit) {
  for (const json& init : {json{{"appstore", "s"}}, json{{"appid", ""}}, json{{"appid", 7}}}) {
    LinkServer server;
    AppIpcManager link;
    link.ConnectToWrapper(server.path(), init);
    ASSERT_TRUE(server.WaitForConnection());
    // A missing init cannot be waited for. The probe is sent after the connection, so an init
    // would have come before it and be the first envelope received.
    link.Send("probe", json::object(), 0);
    ASSERT_TRUE(server.WaitForEnvelopes(1)) << init;
    EXPECT_EQ(server.received()[0].value("type", ""), "probe") << init;
  }
}

TEST_F(LinkTest, FramesAreDeliveredOnceInOrderHoweverTheBytesArrive) {
  Connect();
  const QByteArray one = LinkServer::Frame({{"type", "custom_event"}, {"data", {{"params", "1"}}}});
  const QByteArray two = LinkServer::Frame({{"type", "custom_event"}, {"data", {{"params", "2"}}}});
  const QByteArray three = LinkServer::Frame({{"type", "custom_event"}, {"data", {{"params", "3"}}}});
  // Two frames in one write.
  server_.SendRaw(one + two);
  ASSERT_TRUE(WaitForMessages(2));
  // A length prefix split over two writes, then the body a byte at a time.
  server_.SendRaw(three.left(2));
  QTest::qWait(20);
  server_.SendRaw(three.mid(2, 2));
  // The prefix takes four bytes, so the body starts at index 4. Before each further byte the count
  // must still be 2: a frame is handed on when its last byte is in, not earlier.
  for (int i = 4; i < three.size(); ++i) {
    EXPECT_EQ(messages_.size(), 2u);
    server_.SendRaw(three.mid(i, 1));
    QCoreApplication::processEvents();
  }
  ASSERT_TRUE(WaitForMessages(3));
  QTest::qWait(50);
  ASSERT_EQ(messages_.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(messages_[i].type, "custom_event");
    EXPECT_EQ(messages_[i].data, (json{{"params", std::to_string(i + 1)}}));
  }
}

TEST_F(LinkTest, FramesThatDoNotOpenParseOrCarryTypeAndDataAreDroppedAndTheLinkStays) {
  Connect();
  // The 600 brackets are not closed, so the text is both very deeply nested and not valid JSON.
  const std::string deep(600, '[');
  server_.SendRaw(LinkServer::FrameOfText("not json {"));
  server_.SendRaw(LinkServer::FrameOfText(R"({"data":{}})"));
  server_.SendRaw(LinkServer::FrameOfText(R"({"type":"","data":{}})"));
  server_.SendRaw(LinkServer::FrameOfText(R"({"type":7,"data":{}})"));
  server_.SendRaw(LinkServer::FrameOfText(R"({"type":"custom_event"})"));
  server_.SendRaw(LinkServer::FrameOfText(R"(["type","data"])"));
  server_.SendRaw(LinkServer::FrameOfText(R"({"type":"custom_event","data":)" + deep + "}"));
  // The prefix is big-endian 16, the exact size of the text after it, so the frame is complete and
  // is refused for its content, not waited for. The explicit length keeps the zero bytes in the
  // array.
  QByteArray unsealed("\0\0\0\x10", 4);
  server_.SendRaw(unsealed + QByteArray("!!!! not base64 "));
  // "data" may hold null; only a missing key is refused.
  server_.SendRaw(LinkServer::FrameOfText(R"({"type":"hide_applet","data":null,"extra":1})"));
  // Frames are handled in order, so when this one arrives the bad ones before it have been dealt
  // with; a single message shows they were dropped.
  ASSERT_TRUE(WaitForMessages(1));
  QTest::qWait(50);
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_EQ(messages_[0].type, "hide_applet");
  EXPECT_TRUE(messages_[0].data.is_null());
  EXPECT_FALSE(server_.peer_closed());
}

TEST_F(LinkTest, ALengthOfZeroOrAboveTheCapFailsTheLinkOnce) {
  // As big-endian numbers these are 0, 67108865 (one more than 64 MiB) and 4294967295.
  for (const QByteArray& header : {QByteArray("\0\0\0\0", 4), QByteArray("\x04\0\0\x01", 4), QByteArray("\xff\xff\xff\xff", 4)}) {
    LinkServer server;
    AppIpcManager link;
    std::vector<std::string> types;
    QObject::connect(&link, &AppIpcManager::IpcMessage,
                     [&types](const std::string& type, const json&) { types.push_back(type); });
    link.ConnectToWrapper(server.path(), json::object());
    ASSERT_TRUE(server.WaitForConnection());
    // A good frame after the bad header is never read: the stream cannot be trusted any more.
    server.SendRaw(header + LinkServer::Frame({{"type", "hide_applet"}, {"data", nullptr}}));
    EXPECT_TRUE(server.WaitForPeerClose()) << header.toHex().toStdString();
    QTest::qWait(50);
    // Comparing the whole list checks two things: shutdown came once, and hide_applet was not
    // delivered.
    EXPECT_EQ(types, std::vector<std::string>{"shutdown"}) << header.toHex().toStdString();
  }
}

TEST_F(LinkTest, ALostPeerBecomesShutdown) {
  Connect();
  server_.Close();
  ASSERT_TRUE(WaitForMessages(1));
  EXPECT_EQ(messages_[0].type, "shutdown");
  EXPECT_TRUE(messages_[0].data.is_null());
}

TEST_F(LinkTest, AServerThatIsNotThereBecomesShutdown) {
  AppIpcManager link;
  std::vector<std::string> types;
  QObject::connect(&link, &AppIpcManager::IpcMessage,
                   [&types](const std::string& type, const json&) { types.push_back(type); });
  link.ConnectToWrapper(server_.path() + ".gone", json{{"appid", "vtapp1"}});
  ASSERT_TRUE(QTest::qWaitFor([&types] { return !types.empty(); }, 10000));
  EXPECT_EQ(types[0], "shutdown");
}

TEST_F(LinkTest, AfterCloseNothingIsDeliveredOrWritten) {
  Connect();
  // Init has to arrive first, so that the count of 1 at the end is init alone and dom_ready would
  // show as a second envelope.
  ASSERT_TRUE(server_.WaitForEnvelopes(1));
  link_.Close();
  link_.Close();
  EXPECT_TRUE(link_.IsClosed());
  link_.Send("dom_ready", json::object(), 0);
  server_.Send("hide_applet", nullptr);
  EXPECT_TRUE(server_.WaitForPeerClose());
  QTest::qWait(50);
  EXPECT_EQ(server_.received().size(), 1u);
  EXPECT_TRUE(messages_.empty());
}

TEST_F(LinkTest, APeerThatStopsReadingFailsTheLinkWithinTheStallBound) {
  // The bound is set before connecting, and 300 ms is well inside the 10 seconds waited for below.
  link_.SetWriteStallMs(300);
  Connect();
  server_.StopReading();
  // Nothing is read on the other side: the socket's buffers fill, then the bound runs out.
  const json big{{"blob", std::string(1 << 20, 'x')}};
  // Sixteen messages of a little over 1 MiB each. The failure must be reported once, however many
  // of them are still unsent.
  for (int i = 0; i < 16; ++i) link_.Send("custom_info", big, 0);
  ASSERT_TRUE(QTest::qWaitFor([this] { return Shutdowns() > 0; }, 10000));
  QTest::qWait(50);
  EXPECT_EQ(Shutdowns(), 1u);
}

}  // namespace
