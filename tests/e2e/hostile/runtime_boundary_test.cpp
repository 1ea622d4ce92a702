// The runtime's own boundaries against other servers and other programs, through the real
// program: the browser profile of an applet of one platform server is not handed to the
// applet of another server under the same id, and the debugging port opens only when the
// start asks for debugging, never through the engine's flags in the environment.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <csignal>
#include <nlohmann/json.hpp>

#include "hostile_fixture.h"

namespace {

using com::quandrel::veltor::test::FakePlatformServer;
using hostile_test::HostileFixture;
using hostile_test::kWaitMs;
using hostile_test::Q;
using nlohmann::json;

const QString kPage = QStringLiteral("__pages_index_index__.html");

// Whether something on this machine accepts connections on the port.
bool Listening(const QString& port) {
  QTcpSocket probe;
  probe.connectToHost(QHostAddress::LocalHost, quint16(port.toUInt()));
  return probe.waitForConnected(5000);
}

class RuntimeBoundary : public HostileFixture {};

// Two stores on two platform servers, and the second server publishes an applet under the
// first one's id: its page reads none of the first applet's web storage, while the first
// applet keeps its own across its starts, also from a profile the one-folder-per-id layout
// of earlier versions left (no other server's applet had run under that id).
TEST_F(RuntimeBoundary, AnAppletOfAnotherServerUnderTheSameIdGetsNoneOfTheWebStorage) {
  FakePlatformServer second;
  ASSERT_TRUE(second.Start({QStringLiteral("--publish"), QStringLiteral(VELTOR_FIXTURES_DIR "/samples.publish")}))
      << second.Error().toStdString();
  QTemporaryDir home;
  // Starts the one-page sample of `server`, answers what its page had stored and stores
  // `owner` when given.
  const auto start = [&](const QString& server, const char* owner) -> json {
    RuntimeRun run(home.path());
    if (Launch(run, VELTOR_SAMPLE_ID_ONE_PAGE, json::object(), server).isEmpty() ||
        !run.dev_tools().WaitUntil(kPage, QStringLiteral("!!window.VelChatJSBridge"), kWaitMs)) {
      ADD_FAILURE() << run.Log().toStdString();
      return "<no start>";
    }
    const json stored = run.dev_tools().Evaluate(kPage, QStringLiteral("String(localStorage.getItem('owner'))"));
    if (owner != nullptr) {
      const QString store = QStringLiteral("localStorage.setItem('owner', '%1'); true").arg(QLatin1String(owner));
      run.dev_tools().Evaluate(kPage, store);
    }
    EXPECT_EQ(run.Quit(SIGTERM), 0);
    return stored;
  };
  EXPECT_EQ(start(server_.Url(), "first"), "null");
  // The profile as earlier versions kept it: one folder per applet id, whatever the server.
  const QString cache = home.path() + QStringLiteral("/VelTor/cache/libcef_cache/");
  const QString identity = Q(RuntimeRun::IdentifyOf(VELTOR_SAMPLE_ID_ONE_PAGE));
  const QString server_folder =
      QString::fromLatin1(QCryptographicHash::hash(server_.Url().toUtf8(), QCryptographicHash::Md5).toHex());
  if (QFileInfo::exists(cache + server_folder + QLatin1Char('/') + identity)) {
    ASSERT_TRUE(QDir().rename(cache + server_folder + QLatin1Char('/') + identity, cache + identity));
  }
  EXPECT_EQ(start(server_.Url(), nullptr), "first");
  EXPECT_EQ(start(second.Url(), "second"), "null");
  EXPECT_EQ(start(server_.Url(), nullptr), "first");
}

// A switch in the engine's flags variable, which whoever starts the runtime (and the applets
// and users that can start programs) sets, opens no debugging port: the port opens only when
// the start asks for debugging, and then the port the start names.
TEST_F(RuntimeBoundary, OnlyTheStartOpensTheDebuggingPort) {
  const char* variable = "QTWEBENGINE_CHROMIUM_FLAGS";
  const bool had_flags = qEnvironmentVariableIsSet(variable);
  const QByteArray flags = qgetenv(variable);
  const QString switch_port = RuntimeRun::FreePort();
  qputenv(variable, flags + " --remote-debugging-port=" + switch_port.toLatin1());
  const struct {
    const char* what;
    json settings;
    bool debugging;
  } rows[] = {
      {"debugging not asked", {{"remote_debug", ""}}, false},
      {"debugging asked", json::object(), true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    RuntimeRun run;
    ASSERT_FALSE(Launch(run, VELTOR_SAMPLE_ID_ONE_PAGE, row.settings).isEmpty()) << run.Log().toStdString();
    EXPECT_FALSE(Listening(switch_port));
    EXPECT_EQ(!run.dev_tools().Pages().empty(), row.debugging);
    EXPECT_EQ(run.Quit(SIGTERM), 0);
  }
  if (had_flags) {
    qputenv(variable, flags);
  } else {
    qunsetenv(variable);
  }
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  QCoreApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
