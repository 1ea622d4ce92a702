// The host's back request ("back_button_click" with its callback id) is answered exactly once,
// whatever the back action turns into: when the window goes back through the route, the
// route answers; every other way ends here with "close_window": false.
#include <QSignalSpy>

#include <functional>

#include "manager/app_ipc_manager.h"
#include "widgets/modal_manager.h"
#include "widgets/modal_widget.h"
#include "window_test_env.h"

namespace window_test {
namespace {

const char kToWindow[] = "__postmessage_to_appwindow__";
constexpr int64_t kHostId = 41;

// The back answers for kHostId the link received after `mark`, once every message sent
// before a marker sent now has arrived (so that a second answer would be among them).
std::vector<Json> BackAnswersSettled(std::size_t mark) {
  manager::AppIpcManager::Instance().Send("h5_title_change", Json{{"title", "settled"}}, 0);
  WaitFor([&] {
    for (const Json& sent : SentSince(mark, "h5_title_change")) {
      if (sent["data"].value("title", "") == "settled") return true;
    }
    return false;
  });
  std::vector<Json> answers;
  for (const Json& sent : SentSince(mark, "back_button_click")) {
    if (sent["data"].value("callback_id", 0) == kHostId) answers.push_back(sent["data"]);
  }
  return answers;
}

void AskBeforeLeaving(WindowUnderTest& w) {
  w.Show(domain::kPageNormal, QStringLiteral("pages/a"));
  auto answers = std::make_shared<Answers>();
  w->OnAppMessage(Message(QStringLiteral("enableAlertBeforeUnload"), Json{{"message", "Leave?"}}, answers,
                          QString::fromLatin1(kToWindow)));
  ASSERT_EQ(answers->success, 1);
}

struct StayCase {
  const char* name;
  std::function<void(WindowUnderTest&)> before;  // the window's state when the host asks
  std::function<void(WindowUnderTest&)> after;   // what ends the back action
};

// (One case with a table, not parameterised cases: those would run after the close cases,
// which close the process's link.)
TEST(HostBack, ThatStaysIsAnsweredOnceWithoutGoingBack) {
  const StayCase cases[] = {
      {"OnTheFailurePage", [](WindowUnderTest& w) { w->OnShowCoverWidget(new QWidget, true, true); }, nullptr},
      {"WithoutAPage", nullptr, nullptr},
      {"FromACoverPage",
       [](WindowUnderTest& w) {
         w.Show(domain::kPageNormal, QStringLiteral("pages/a"));
         w->ShowCoverWidget(new QWidget);
       },
       nullptr},
      {"LeaveDialogCancelled", AskBeforeLeaving,
       [](WindowUnderTest& w) { w->modal_manager()->Dialog()->OnCancelClicked(); }},
      {"LeaveDialogHiddenUnanswered", AskBeforeLeaving, [](WindowUnderTest& w) { w->modal_manager()->HideAll(); }},
      {"WindowClosedWithTheDialogOpen", AskBeforeLeaving,
       [](WindowUnderTest& w) {
         w.window.reset();
         QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
       }},
  };
  ChromeScope scope;
  for (const StayCase& c : cases) {
    SCOPED_TRACE(c.name);
    WindowUnderTest w(QStringLiteral(R"({"pages":["pages/a","pages/b"]})"));
    if (c.before) c.before(w);
    QSignalSpy routes(w.get(), qOverload<const QString&, const QString&, const QString&, const QString&, int>(
                                   &manager::AppWindow::WidgetEvent));
    const std::size_t mark = Link().received().size();
    w->OnBackButtonClick(kHostId);
    if (c.after) c.after(w);
    const std::vector<Json> answers = BackAnswersSettled(mark);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0], (Json{{"callback_id", kHostId}, {"close_window", false}}));
    EXPECT_TRUE(routes.isEmpty());
  }
}

// Confirmed, the back action goes on as the route, which answers the host: the window adds
// no answer of its own.
TEST(HostBack, ConfirmedLeaveDialogHandsTheAnswerToTheRoute) {
  ChromeScope scope;
  WindowUnderTest w(QStringLiteral(R"({"pages":["pages/a","pages/b"]})"));
  AskBeforeLeaving(w);
  QSignalSpy routes(w.get(), qOverload<const QString&, const QString&, const QString&, const QString&, int>(
                                 &manager::AppWindow::WidgetEvent));
  const std::size_t mark = Link().received().size();
  w->OnBackButtonClick(kHostId);
  w->modal_manager()->Dialog()->OnConfirmClicked();
  ASSERT_TRUE(WaitFor([&] { return routes.size() == 1; }));
  EXPECT_EQ(routes.at(0).at(0).toString(), "route_go_back");
  EXPECT_EQ(routes.at(0).at(4).toInt(), kHostId);
  EXPECT_TRUE(BackAnswersSettled(mark).empty());
}

}  // namespace
}  // namespace window_test
