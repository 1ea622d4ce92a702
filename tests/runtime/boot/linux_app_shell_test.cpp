// Quit signals end the event loop through the orderly close and log the terminate answer.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>

#include <csignal>

#include "app/linux_app_shell.h"

namespace {

using com::quandrel::veltor::service::LinuxAppShell;

QStringList g_infoLines;

void CaptureInfo(QtMsgType, const QMessageLogContext& context, const QString& message) {
  if (context.category != nullptr && qstrcmp(context.category, "info") == 0) g_infoLines << message;
}

class QuitSignalTest : public ::testing::TestWithParam<int> {};

TEST_P(QuitSignalTest, EndsTheEventLoopInsteadOfTheProcess) {
  g_infoLines.clear();
  // Raised before the loop runs, as a request during the start would be: it waits.
  ASSERT_EQ(::raise(GetParam()), 0);
  ASSERT_EQ(::raise(GetParam()), 0);
  QTimer::singleShot(30000, [] { QCoreApplication::exit(1); });
  EXPECT_EQ(QCoreApplication::exec(), 0);
  EXPECT_EQ(g_infoLines, QStringList{QStringLiteral("........terminate")});
}

INSTANTIATE_TEST_SUITE_P(Signals, QuitSignalTest, ::testing::Values(SIGTERM, SIGINT, SIGHUP));

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  LinuxAppShell::CatchQuitSignals();
  qInstallMessageHandler(&CaptureInfo);
  QApplication app(argc, argv);
  LinuxAppShell shell;
  if (!shell.Install()) return 1;
  return RUN_ALL_TESTS();
}
