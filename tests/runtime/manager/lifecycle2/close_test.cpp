// The real program closed by a quit signal while its applet runs: the closing reports are
// stored for a later upload, the applet's temporary folder is cleared and the program ends
// normally. The debug run's widget-inspection server answers meanwhile.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSqlQuery>
#include <QTcpSocket>
#include <QTest>

#include <csignal>
#include <nlohmann/json.hpp>
#include <set>

#include "app/veltor_service.h"
#include "fake_platform_server.h"
#include "runtime_run.h"
#include "storage/database_manager.h"

namespace {

using com::quandrel::veltor::test::FakePlatformServer;
using nlohmann::json;

constexpr int kCloseLaunchMs = 60000;

QString CloseFixture(const char* name) { return QStringLiteral(VELTOR_FIXTURES_DIR "/") + QLatin1String(name); }

// The event types of the reports queued in the database of a data root the program left.
std::set<std::string> QueuedReportTypes(const QString& data_root) {
  com::quandrel::veltor::service::VelTorService::GetInstance().GetConfig().data_root_ = data_root;
  com::quandrel::veltor::service::DatabaseManager::GetInstance().Open();
  std::set<std::string> types;
  QSqlQuery query(QStringLiteral("SELECT report FROM reports"));
  while (query.next()) {
    const json report = json::parse(query.value(0).toString().toStdString(), nullptr, false);
    if (report.is_object()) types.insert(report.value("event_type", ""));
  }
  return types;
}

// The answer of the widget-inspection server on the port to one GET.
QByteArray WidgetTree(quint16 port) {
  QTcpSocket client;
  client.connectToHost(QHostAddress::LocalHost, port);
  if (!client.waitForConnected(60000)) return QByteArray();
  client.write("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
  QByteArray reply;
  const bool ended = QTest::qWaitFor(
      [&] {
        reply += client.readAll();
        return client.state() != QAbstractSocket::ConnectedState;
      },
      60000);
  return ended ? reply + client.readAll() : QByteArray();
}

TEST(RuntimeClose, AQuitSignalInRunningStoresTheClosingReportsClearsTheTempFolderAndExitsZero) {
  FakePlatformServer server;
  ASSERT_TRUE(server.Start({QStringLiteral("--publish"), CloseFixture("tabbed.publish")})) << server.Error().toStdString();
  // The server asks for the closing reports, in batches larger than this run makes.
  const json report_config{{"reportCountThreshold", 100},
                           {"reportInterval", 43200},
                           {"reportMsgSizeThreshold", 102400},
                           {"reportMsgTypes", {"applet_hide", "applet_close"}},
                           {"reportable", true}};
  ASSERT_NE(server.Command({{"cmd", "state"}, {"key", "report_config"}, {"value", report_config}}).value("ok", false), false);
  RuntimeRun run;
  const QString widget_port = RuntimeRun::FreePort();
  ASSERT_TRUE(run.Start(server.Url(), {{"app_id", VELTOR_SAMPLE_ID_TABBED}},
                        {{"widget_debug_port", widget_port.toStdString()}}));
  const json init = run.link().WaitFor("init");
  const QString user_folder = QString::fromStdString(init["data"].value("applet_file_path", ""));
  ASSERT_FALSE(user_folder.isEmpty()) << init.dump();
  ASSERT_TRUE(run.link().WaitFor("dom_ready", kCloseLaunchMs).is_object()) << run.Log().toStdString();

  const QByteArray tree = WidgetTree(quint16(widget_port.toUInt()));
  EXPECT_TRUE(tree.startsWith("HTTP/1.1 200")) << tree.left(200).toStdString();
  EXPECT_TRUE(tree.contains("AppWindow")) << tree.left(400).toStdString();

  const QString temp = user_folder + QStringLiteral("/tmp");
  ASSERT_TRUE(QDir().mkpath(temp + QStringLiteral("/inner")));
  QFile left(temp + QStringLiteral("/inner/left.txt"));
  ASSERT_TRUE(left.open(QIODevice::WriteOnly));
  left.write("x");
  left.close();

  EXPECT_EQ(run.Quit(SIGTERM), 0) << run.Log().toStdString();
  ASSERT_TRUE(QFileInfo::exists(run.data_root() + QStringLiteral("/veltor.db")));
  EXPECT_FALSE(QFileInfo::exists(temp + QStringLiteral("/inner/left.txt")));
  const std::set<std::string> types = QueuedReportTypes(run.data_root());
  EXPECT_EQ(types.count("applet_hide"), 1u) << json(types).dump();
  EXPECT_EQ(types.count("applet_close"), 1u);
}

}  // namespace
