// The ways of closing the real runtime program: each runs the close sequence once, closes
// the link, gives up the single-instance guard, finishes the lifecycle and exits 0 with no
// page left when the engine stops.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>

#include <csignal>
#include <memory>
#include <nlohmann/json.hpp>

#include "fake_platform_server.h"
#include "runtime_run.h"
#include "window_probe.h"

namespace {

using com::quandrel::veltor::test::FakePlatformServer;
using nlohmann::json;

// Limit in milliseconds for a launch to reach its first page or its failure page; a whole program
// starts in each case, so it is generous.
constexpr int kLaunchMs = 60000;

// The folder is a string literal set at build time and joined to the slash by the compiler, so the
// macro must expand to a quoted text.
QString Fixture(const char* name) { return QStringLiteral(VELTOR_FIXTURES_DIR "/") + QLatin1String(name); }

// Gives 32 lower-case hex digits. The guard's folder and file are named this way, so the result
// must match the runtime's own naming exactly.
QString Md5(const QString& text) {
  return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5).toHex());
}

// kHostShutdown and kFailurePage both end with one shutdown message from the host; they differ
// only in the page that is showing when it arrives.
enum class Path { kHostShutdown, kQuitSignal, kFailurePage, kSecondClose, kCapsuleClose, kFailureCloseButton };

// The name becomes part of the test's name, so it must be unique and hold only letters, digits and
// underscores.
struct CloseCase {
  const char* name;
  Path path;
};

class RuntimeClose : public ::testing::TestWithParam<CloseCase> {};

TEST_P(RuntimeClose, RunsTheSequenceOnceAndExitsClean) {
  const CloseCase& c = GetParam();
  FakePlatformServer server;
  QStringList args{QStringLiteral("--publish"), Fixture("tabbed.publish")};
  ASSERT_TRUE(server.Start(args)) << server.Error().toStdString();
  const bool failure = c.path == Path::kFailurePage || c.path == Path::kFailureCloseButton;
  if (failure) {
    // The reply has status 200 and carries its error in the body, so the failure page must come
    // from reading the errcode and not from the HTTP status.
    server.Rule({{"endpoint", "gray-release"}},
                {{"status", 200}, {"json", {{"errcode", "VZ_APP_ID_NOT_FOUND"}, {"error", "no such applet"}}}});
  }
  RuntimeRun run;
  // Chosen before the start because both sides need it: the program gets it as an option, and the
  // probe connects to it.
  const QString widget_port = RuntimeRun::FreePort();
  ASSERT_TRUE(run.Start(server.Url(), {{"app_id", VELTOR_SAMPLE_ID_TABBED}},
                        {{"widget_debug_port", widget_port.toStdString()}}));
  // The guard lies under the data root, in a folder named after the server's address and in a file
  // named after the applet's id.
  const QString guard = run.data_root() + "/" + Md5(server.Url()) + "/" + Md5(QStringLiteral(VELTOR_SAMPLE_ID_TABBED));
  if (failure) {
    ASSERT_TRUE(run.link().WaitFor("error_page_show", kLaunchMs).is_object()) << run.Log().toStdString();
  } else {
    ASSERT_TRUE(run.link().WaitFor("dom_ready", kLaunchMs).is_object()) << run.Log().toStdString();
  }
  // Checked while the program runs; without this, its absence at the end would prove nothing.
  EXPECT_TRUE(QFile::exists(guard)) << guard.toStdString();
  // Starts at a value that cannot pass for a clean exit.
  int code = -1;
  switch (c.path) {
    case Path::kQuitSignal:
      code = run.Quit(SIGTERM);
      break;
    case Path::kCapsuleClose:
    case Path::kFailureCloseButton: {
      // A person's click on the close button, through the widget-inspection server.
      const std::string button = c.path == Path::kCapsuleClose ? "closeButton" : "failCloseButton";
      const veltor_test::WindowProbe inspector(widget_port.toInt());
      // The button may appear later than the page's own message, so the tree is polled until the
      // named widget exists and is visible. An empty tree means it never did, and the click is
      // then skipped.
      const veltor_test::WidgetTree tree = inspector.WaitFor([&](const veltor_test::WidgetTree& t) {
        const veltor_test::Widget* widget = t.Named(button);
        return widget != nullptr && widget->visible();
      });
      EXPECT_FALSE(tree.empty()) << "no " << button;
      if (!tree.empty()) {
        EXPECT_TRUE(inspector.Click(*tree.Named(button)));
      }
      code = run.WaitForExit();
      break;
    }
    case Path::kSecondClose:
      run.link().Send("shutdown", json::object());
      // Sent straight after the first, so it can arrive while the close is already running; the
      // log line counted below must still appear once.
      run.link().Send("shutdown", json::object());
      code = run.WaitForExit();
      break;
    default:
      run.link().Send("shutdown", json::object());
      code = run.WaitForExit();
      break;
  }
  EXPECT_EQ(code, 0) << run.Log().toStdString();
  EXPECT_TRUE(run.link().WaitForPeerClose());
  EXPECT_FALSE(QFile::exists(guard));
  const QString log = run.Log();
  // The program writes this line when it closes its link, so exactly one occurrence shows that the
  // sequence neither was skipped nor ran twice.
  EXPECT_EQ(log.count(QStringLiteral("ipc closed, all ipc will be ignored")), 1) << log.toStdString();
  EXPECT_FALSE(log.contains(QStringLiteral("still not deleted"))) << log.toStdString();
}

// The lambda names each case after its path, so a failing run shows which way of closing broke.
INSTANTIATE_TEST_SUITE_P(Paths, RuntimeClose,
                         ::testing::Values(CloseCase{"host_shutdown", Path::kHostShutdown},
                                           CloseCase{"quit_signal", Path::kQuitSignal},
                                           CloseCase{"failure_page", Path::kFailurePage},
                                           CloseCase{"second_close", Path::kSecondClose},
                                           CloseCase{"capsule_close_button", Path::kCapsuleClose},
                                           CloseCase{"failure_page_close_button", Path::kFailureCloseButton}),
                         [](const ::testing::TestParamInfo<CloseCase>& info) { return info.param.name; });

}  // namespace

// GoogleTest takes its own flags out of argv first, so Qt sees only what is left.
int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // Has to exist before the tests run, because the fake server and the link rely on Qt's event
  // handling.
  QCoreApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
