// Covers, the failure page and the close sequence in the test process. The close sequence
// closes the process's link for good, so these run last.
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QStackedLayout>

#include "app/path_util.h"
#include "manager/app_coverer.h"
#include "manager/app_ipc_manager.h"
#include "manager/window_services.h"
#include "widgets/veltor_faile_widget.h"
#include "window_test_env.h"

namespace window_test {
namespace {

// A feedback widget shown first proves that an ordinary cover can be replaced, and the failure
// page must then hold its place. Once the state is kFailureShown, another failure, a hide request
// and a new cover page all leave the same widget current.
TEST(WindowCovers, AFailurePageStaysAndRefusesOtherCovers) {
  ChromeScope scope;
  WindowUnderTest w;
  manager::AppCoverer coverer;
  coverer.ConnectWindow(w.get());
  auto* feedback = new QWidget;
  w->OnShowCoverPage(feedback);
  EXPECT_EQ(w->content_stack()->currentWidget(), feedback);
  // Taken before the failure is raised, so the waits and counts below see only envelopes that
  // belong to it.
  const std::size_t mark = Link().received().size();
  com::quandrel::veltor::util::ErrorCode error;
  error.name = QStringLiteral("VZ_TEST");
  coverer.ShowFailWidget(error, w.get());
  EXPECT_EQ(w->state(), manager::AppWindow::kFailureShown);
  auto* failure = qobject_cast<com::quandrel::veltor::widgets::VeltorFaileWidget*>(w->content_stack()->currentWidget());
  ASSERT_NE(failure, nullptr);
  EXPECT_FALSE(WaitSent(mark, "error_page_show").is_null());
  coverer.ShowFailWidget(error, w.get());  // a second failure: the first page stays
  w->OnHideCoverWidget();
  w->OnShowCoverPage(new QWidget(w.get()));
  EXPECT_EQ(w->content_stack()->currentWidget(), failure);
  EXPECT_EQ(SentSince(mark, "error_page_show").size(), 1U);
}

// The first window covers a cancelled request, a confirmed one and a repeated close. The second
// covers an id holding a path separator, where the files must stay but AppletClosed is still sent.
TEST(WindowClose, ClearingTheCacheRemovesOnlyFoldersOfASafeIdThenCloses) {
  ChromeScope scope;
  WindowUnderTest w;
  const QString code = com::quandrel::veltor::util::PathUtil::MakeAppletCodeDir();
  const QString user = com::quandrel::veltor::util::PathUtil::UserDataDir(QString());
  ASSERT_FALSE(code.isEmpty());
  ASSERT_FALSE(user.isEmpty());
  // The temporary QFile creates an empty file and closes it at the end of the statement. With a
  // file inside, each folder can only go by a removal that also takes its content.
  QFile(code + "/logo.png").open(QIODevice::WriteOnly);
  QFile(user + "/note.txt").open(QIODevice::WriteOnly);
  QSignalSpy closed(w.get(), &manager::AppWindow::AppletClosed);
  int sockets_closed = 0;
  // The hook lives in a shared object and captures a local by reference, so it has to be cleared
  // before this test returns; a later close would otherwise write to a dead variable.
  manager::WindowServices::Get().destroy_sockets = [&] { ++sockets_closed; };
  w->ClearCache({{"confirm", false}});  // cancelled: nothing happens
  EXPECT_TRUE(QFile::exists(code + "/logo.png"));
  EXPECT_EQ(closed.size(), 0);
  w->ClearCache({{"confirm", true}});
  EXPECT_FALSE(QDir(code).exists());
  EXPECT_FALSE(QDir(user).exists());
  EXPECT_EQ(closed.size(), 1);
  EXPECT_EQ(sockets_closed, 1);
  EXPECT_EQ(w->state(), manager::AppWindow::kClosed);
  EXPECT_TRUE(manager::AppIpcManager::Instance().IsClosed());
  // Closing again does nothing.
  w->OnClose();
  EXPECT_EQ(closed.size(), 1);
  manager::WindowServices::Get().destroy_sockets = nullptr;

  // An app id that is not one path component removes nothing; the applet still closes.
  veltor_test::Config().app_id_ = QStringLiteral("../vtapp1");
  WindowUnderTest unsafe;
  // This file sits directly in the VelTor folder, so it shows whether a removal reached above the
  // folder of a single applet.
  const QString kept = scope.Folder() + "/VelTor/keep.txt";
  QFile(kept).open(QIODevice::WriteOnly);
  QSignalSpy unsafe_closed(unsafe.get(), &manager::AppWindow::AppletClosed);
  unsafe->ClearCache({{"confirm", true}});
  EXPECT_TRUE(QFile::exists(kept));
  EXPECT_EQ(unsafe_closed.size(), 1);
}

// Three requests reach the first window by two routes, the button's notification and the service
// page's exit, and together they give one AppletClosed.
TEST(WindowClose, TheCloseButtonAndTheWindowCloseRunTheSequenceOnce) {
  ChromeScope scope;
  WindowUnderTest button;
  QSignalSpy by_button(button.get(), &manager::AppWindow::AppletClosed);
  button->OnSubWidgetNotify(domain::kClose, QVariant());
  button->OnSubWidgetNotify(domain::kClose, QVariant());
  button->OnNotify(manager::kFromServicePage, manager::kExitMiniProgram, QVariant());
  EXPECT_EQ(by_button.size(), 1);
  WindowUnderTest closing;
  QSignalSpy by_close(closing.get(), &manager::AppWindow::AppletClosed);
  // The false result means the close event was refused, yet the sequence has already run inside
  // this call, so the signal and state can be checked without waiting.
  EXPECT_FALSE(closing->close());  // never closes through Qt
  EXPECT_EQ(by_close.size(), 1);
  EXPECT_EQ(closing->state(), manager::AppWindow::kClosed);
}

}  // namespace
}  // namespace window_test
