// Traffic the SDK library never sends, written by a Python peer from the wire format alone
// and played against the real program in helper mode: what the runtime lives through, and
// what ends its link (and with it the program, normally).
#include <gtest/gtest.h>
#include <unistd.h>

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTest>

#include <nlohmann/json.hpp>
#include <veltor/veltor_settings.h>

#include "runtime_run.h"

namespace {

using nlohmann::json;

constexpr int kBoundMs = 60000;

// One run: the peer listens, the runtime connects to it, the peer plays its scenario.
class LinkTraffic : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder_.isValid());
    // A peer that gave up root must still be able to make its socket here.
    QFile::setPermissions(folder_.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                              QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther);
    QFile key(folder_.filePath(QStringLiteral("content_key")));
    ASSERT_TRUE(key.open(QIODevice::WriteOnly));
    key.write(com::quandrel::veltor::settings::kContentKey);
    key.close();
    key.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther);
  }

  // The peer's result after a run of the scenario, and the runtime's exit code in *exit_code.
  json Play(const char* scenario, bool as_nobody, int* exit_code) {
    const QString socket_path = folder_.filePath(QString::fromLatin1(scenario) + QStringLiteral(".sock"));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("VELTOR_LINK_PEER_DIR"), QStringLiteral(VELTOR_LINK_PEER_DIR));
    QProcess peer;
    peer.setProcessEnvironment(env);
    peer.setProcessChannelMode(QProcess::SeparateChannels);
    QStringList args{QStringLiteral(VELTOR_LIBRARY_END_PEER), folder_.filePath(QStringLiteral("content_key")),
                     socket_path, QString::fromLatin1(scenario)};
    if (as_nobody) args << QStringLiteral("--as-nobody");
    peer.start(QStringLiteral("/usr/bin/python3"), args);
    if (!peer.waitForStarted(kBoundMs)) return {{"error", "the peer did not start"}};
    if (!QTest::qWaitFor([&] { return peer.canReadLine() || peer.state() == QProcess::NotRunning; }, kBoundMs) ||
        !peer.canReadLine()) {
      return {{"error", "the peer did not listen: " + peer.readAllStandardError().toStdString()}};
    }
    peer.readLine();

    RuntimeRun run;
    if (!run.Start(QStringLiteral("http://127.0.0.1:9"),
                   {{"app_id", "helper_process_"}, {"helper_process", "1"}, {"sock", socket_path.toStdString()}})) {
      return {{"error", "the runtime did not start"}};
    }
    const bool peer_done = peer.waitForFinished(kBoundMs);
    *exit_code = run.WaitForExit(kBoundMs);
    if (!peer_done) return {{"error", "the peer did not end"}};
    json result = nullptr;
    for (const QByteArray& line : peer.readAllStandardOutput().split('\n')) {
      const json parsed = json::parse(line.toStdString(), nullptr, false);
      if (parsed.is_object() && parsed.contains("result")) result = parsed["result"];
    }
    if (result.is_null()) return {{"error", "no result: " + peer.readAllStandardError().toStdString()}};
    return result;
  }

  QTemporaryDir folder_;
};

TEST_F(LinkTraffic, SplitCoalescedAndMalformedFramesLeaveTheLinkServingEveryGoodRequestOnce) {
  int exit_code = -2;
  const json result = Play("tolerant", false, &exit_code);
  ASSERT_FALSE(result.contains("error")) << result.dump();
  EXPECT_EQ(result["answered"], result["sent"]);
  EXPECT_EQ(result["sent"].size(), 8u);
  EXPECT_EQ(result["ended"], true);
  EXPECT_EQ(exit_code, 0);
}

TEST_F(LinkTraffic, ALengthOfZeroOrAboveTheCapEndsTheLinkAndTheProgram) {
  for (const char* scenario : {"zero_length", "oversize"}) {
    int exit_code = -2;
    const json result = Play(scenario, false, &exit_code);
    ASSERT_FALSE(result.contains("error")) << scenario << result.dump();
    EXPECT_EQ(result["ended"], true) << scenario;
    EXPECT_EQ(exit_code, 0) << scenario;
  }
}

TEST_F(LinkTraffic, APeerOfAnotherUserIsClosedAtConnectAndEndsTheProgram) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run the peer as another user";
  int exit_code = -2;
  const json result = Play("other_user", true, &exit_code);
  ASSERT_FALSE(result.contains("error")) << result.dump();
  EXPECT_EQ(result["frames"], false) << "the runtime spoke to a peer of another user";
  EXPECT_EQ(exit_code, 0);
}

}  // namespace
