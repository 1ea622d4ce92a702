// The window's authorisation flow: stored decisions, the dialog, the recorder's refusal,
// overlapping requests, and the replay script run in a real page.
#include <QSignalSpy>

#include "apis/authorize_grants.h"
#include "app/message_targets.h"
#include "manager/window_services.h"
#include "storage/settings_repository.h"
#include "webview/veltor_web_client.h"
#include "widgets/authorize_widget.h"
#include "widgets/modal_manager.h"
#include "window_test_env.h"

namespace window_test {

using VelTorBridgeModel = domain::VelTorBridgeModel;

// Stands in for the page manager: keeps the records handed to it (the slot is called by its
// name, with the record's type written as the page manager writes it).
class PageManagerStandIn : public QObject {
  Q_OBJECT

 public:
  // Holds copies in order of arrival, since the slot's argument is a reference that need not
  // outlive the call.
  std::vector<VelTorBridgeModel> received;

 public slots:
  void OnViewMessage(const VelTorBridgeModel& model) { received.push_back(model); }
};

namespace {

using com::quandrel::veltor::service::AuthorizeGrants;
using com::quandrel::veltor::service::SettingsRepository;

// The stored decision, the request and the grant must all name the same scope, so the tests share
// this one.
const char kScope[] = "scope.userLocation";
// These messages come from no view, like the host's: their replay is the service view's, and
// without a service page its grant is kept under no view.
constexpr int64_t kNoView = 0;

// The registry's rewrite of a guarded call.
Json Guarded(const char* api, int64_t callback_id) {
  // The note holds an apostrophe, double quotes and a closing script tag, so a replay script that
  // quotes its text badly breaks or changes it. The last test compares the text after the round
  // trip. Tests give each request a callback id of its own, which tells the grants apart.
  return {{"scope", kScope},
          {"origin_event",
           {{"C", api},
            {"command", "postMessage"},
            {"callbackId", callback_id},
            {"type", "invoke"},
            {"data", ""},
            {"paramsString", {{"type", "wgs84"}, {"note", "it's \"quoted\" </script>"}}}}}};
}

// The tests store "accept", "reject" or an empty text for no decision, and count on a later value
// replacing the earlier one.
void StoreDecision(const char* value) {
  ASSERT_TRUE(SettingsRepository::SetByAppstore(QString::fromLatin1(SettingsRepository::kAllScope),
                                                AuthorizeGrants::DecisionKey(QString::fromLatin1(kScope)),
                                                QString::fromLatin1(value)));
}

class WindowAuthorize : public ::testing::Test {
 protected:
  void SetUp() override {
    // Only the one-shot grants count here, not the stored decisions the dialog writes.
    AuthorizeGrants::GetInstance().SetDecisionReader([](const QString&) { return QString(); });
    // The grants are one object for the whole process, so one left by an earlier test could
    // satisfy a check here.
    AuthorizeGrants::GetInstance().Clear();
  }
  void TearDown() override {
    AuthorizeGrants::GetInstance().SetDecisionReader(nullptr);
    // A test's handler refers to its local variables and must not stay behind when they are gone.
    manager::WindowServices::Get().record_send_error = nullptr;
  }
  // As a member it is built before SetUp and destroyed after TearDown, so it outlives the window
  // each test creates.
  ChromeScope scope_;
};

// The scripts the window asked the service view to run.
std::vector<QString> Replays(const QSignalSpy& notes) {
  // Reads the whole spy afresh on each call, so the count only grows during a test; a check for a
  // new replay compares it with the count before.
  std::vector<QString> scripts;
  for (const QList<QVariant>& note : notes) {
    // The signal carries other kinds of notes too. The first argument tells the kind, the second
    // holds the script.
    if (note.at(0).value<manager::NotifyType>() == manager::kRunServiceScript) scripts.push_back(note.at(1).toString());
  }
  return scripts;
}

TEST_F(WindowAuthorize, StoredDecisionsReplayOrRefuseWithoutADialog) {
  WindowUnderTest w;
  QSignalSpy notes(w.get(), &manager::AppWindow::NotifyOther);
  StoreDecision("accept");
  auto accepted = std::make_shared<Answers>();
  w->OnAppMessage(Message(QStringLiteral("authorize"), Guarded("getLocation", 11), accepted));
  ASSERT_TRUE(WaitFor([&] { return Replays(notes).size() == 1; }));
  EXPECT_EQ(accepted->success + accepted->fail, 0);  // the replayed call answers
  // No sheet was ever made, so the stored decision alone settled the request.
  EXPECT_EQ(w->modal_manager()->Authorize(), nullptr);
  EXPECT_TRUE(AuthorizeGrants::GetInstance().Honour(kNoView, QStringLiteral("getLocation"), 11, QString::fromLatin1(kScope)));
  // The same question a second time is refused: a grant is good for one call and the first check
  // used it up.
  EXPECT_FALSE(AuthorizeGrants::GetInstance().Honour(kNoView, QStringLiteral("getLocation"), 11, QString::fromLatin1(kScope)));

  StoreDecision("reject");
  auto rejected = std::make_shared<Answers>();
  w->OnAppMessage(Message(QStringLiteral("authorize"), Guarded("getLocation", 12), rejected));
  ASSERT_TRUE(WaitFor([&] { return rejected->fail == 1; }));
  EXPECT_EQ(rejected->last, (Json{{"errMsg", "auth deny"}}));
  // Still the one replay of the accepted call; the refusal added none.
  EXPECT_EQ(Replays(notes).size(), 1U);
}

// Shows the dialog for the message and answers it.
void Decide(manager::AppWindow* window, const domain::VelTorBridgeModel& message, bool allow) {
  StoreDecision("");  // no stored decision: the dialog asks
  window->OnAppMessage(message);
  // The sheet appears only after the event loop has run. If it never does, the ASSERT leaves
  // before the pointer is used below.
  ASSERT_TRUE(WaitFor([&] {
    auto* sheet = window->modal_manager()->Authorize();
    return sheet != nullptr && sheet->isVisible();
  }));
  if (allow) {
    // Calls the button's handler directly, so no mouse position or focus plays a part.
    window->modal_manager()->Authorize()->OnAcceptClicked();
  } else {
    window->modal_manager()->Authorize()->OnRejectClicked();
  }
}

TEST_F(WindowAuthorize, TheDialogDecidesAndADirectCallIsAnsweredItself) {
  WindowUnderTest w;
  QSignalSpy notes(w.get(), &manager::AppWindow::NotifyOther);
  auto allowed = std::make_shared<Answers>();
  Decide(w.get(), Message(QStringLiteral("authorize"), Guarded("getLocation", 21), allowed), true);
  ASSERT_TRUE(WaitFor([&] { return Replays(notes).size() == 1; }));
  EXPECT_EQ(allowed->success + allowed->fail, 0);
  EXPECT_TRUE(AuthorizeGrants::GetInstance().Honour(kNoView, QStringLiteral("getLocation"), 21, QString::fromLatin1(kScope)));

  auto denied = std::make_shared<Answers>();
  // The dialog stored its first answer. Decide blanks the decision again, otherwise this request
  // would be settled without a sheet.
  Decide(w.get(), Message(QStringLiteral("authorize"), Guarded("getLocation", 22), denied), false);
  ASSERT_TRUE(WaitFor([&] { return denied->fail == 1; }));
  EXPECT_EQ(denied->last, (Json{{"errMsg", "auth deny"}}));
  EXPECT_FALSE(AuthorizeGrants::GetInstance().Honour(kNoView, QStringLiteral("getLocation"), 22, QString::fromLatin1(kScope)));

  auto direct = std::make_shared<Answers>();
  // Without an "origin_event" there is no call to replay, so the request's own callback gets the
  // answer, an empty object. The replay count below therefore stays at 1.
  Decide(w.get(), Message(QStringLiteral("authorize"), Json{{"scope", kScope}}, direct), true);
  ASSERT_TRUE(WaitFor([&] { return direct->success == 1; }));
  EXPECT_EQ(direct->last, Json::object());
  EXPECT_EQ(Replays(notes).size(), 1U);
}

TEST_F(WindowAuthorize, ARefusedRecorderReportsItsErrorEventOnly) {
  WindowUnderTest w;
  std::vector<std::string> errors;
  // Takes the place of the real way out for recorder errors; TearDown removes it.
  manager::WindowServices::Get().record_send_error = [&](const QString& text) { errors.push_back(text.toStdString()); };
  StoreDecision("reject");
  auto answers = std::make_shared<Answers>();
  w->OnAppMessage(Message(QStringLiteral("authorize"), Guarded("recorderManager", 31), answers));
  ASSERT_TRUE(WaitFor([&] { return errors.size() == 1; }));
  EXPECT_EQ(Json::parse(errors.at(0)), (Json{{"errno", 103}, {"errMsg", "operateRecorder:fail:auth denied"}}));
  // The error event is the whole answer: neither callback of the request is called as well.
  EXPECT_EQ(answers->success + answers->fail, 0);
}

TEST_F(WindowAuthorize, OverlappingRequestsAreEachAnsweredInTurn) {
  WindowUnderTest w;
  StoreDecision("reject");
  auto first = std::make_shared<Answers>();
  auto second = std::make_shared<Answers>();
  auto third = std::make_shared<Answers>();  // a host event: no callbacks at all
  w->OnAppMessage(Message(QStringLiteral("authorize"), Guarded("getLocation", 41), first));
  w->OnAppMessage(Message(QStringLiteral("authorize"), Guarded("getLocation", 42), second));
  w->OnAppMessage(Message(QStringLiteral("authorize"), Guarded("getLocation", 43), nullptr));
  // Looked at before the event loop runs again, so all three requests must still be waiting.
  EXPECT_EQ(w->PendingAuthorizations(), 3U);
  // The third request has no callbacks, so only the pending count falling to 0 shows that it was
  // dealt with.
  ASSERT_TRUE(WaitFor([&] { return first->fail == 1 && second->fail == 1 && w->PendingAuthorizations() == 0; }));
  EXPECT_EQ(third->success + third->fail, 0);
}

TEST_F(WindowAuthorize, TheReplayRunsInTheViewThatMadeTheCallWithAGrantOfThatView) {
  using com::quandrel::veltor::util::MessageTargets;
  WindowUnderTest w;
  QSignalSpy notes(w.get(), &manager::AppWindow::NotifyOther);
  PageManagerStandIn pages;
  QObject* const before = MessageTargets::Instance().Get(MessageTargets::kPageManager);
  MessageTargets::Instance().Set(MessageTargets::kPageManager, &pages);
  StoreDecision("accept");
  struct Row {
    domain::PageType kind;
    int64_t view_id;
    bool in_page;  // else the service view runs it
  };
  // Normal and tab pages run their own replay through the page manager. For the other two kinds
  // the service view runs it.
  const Row rows[] = {
      {domain::kPageNormal, 4242, true},
      {domain::kPageTab, 4243, true},
      {domain::kPageService, 4244, false},
      {domain::kPageWebEntry, 4245, false},
  };
  int64_t callback_id = 61;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.view_id);
    pages.received.clear();
    // Taken before the message is sent, because replays of earlier rows are still in the spy.
    const size_t services = Replays(notes).size();
    domain::VelTorBridgeModel message = Message(QStringLiteral("authorize"), Guarded("getLocation", callback_id), nullptr);
    message.pageModel.kind = row.kind;
    message.pageModel.id = row.view_id;
    w->OnAppMessage(message);
    // Waits for either road, so a replay that took the wrong one is reported by the checks below
    // and not as a timeout.
    ASSERT_TRUE(WaitFor([&] { return !pages.received.empty() || Replays(notes).size() > services; }));
    if (row.in_page) {
      ASSERT_EQ(pages.received.size(), 1U);
      EXPECT_EQ(pages.received[0].extraCommand, "__execute_service_bridge");
      // The record must still carry the id of the calling view, as that is what tells the pages
      // apart.
      EXPECT_EQ(pages.received[0].pageModel.id, row.view_id);
      EXPECT_TRUE(pages.received[0].paramsString.contains(QStringLiteral("window.VelTorExecuteCommandAsync")));
      EXPECT_EQ(Replays(notes).size(), services);
    } else {
      EXPECT_TRUE(pages.received.empty());
      EXPECT_EQ(Replays(notes).size(), services + 1);
    }
    // Only the registry of that view takes the grant.
    EXPECT_FALSE(AuthorizeGrants::GetInstance().Honour(kNoView, QStringLiteral("getLocation"), callback_id,
                                                        QString::fromLatin1(kScope)));
    // The grant is kept under the calling view's id even where the service view runs the replay,
    // as for 4244 and 4245. Asking under no view first must neither succeed nor use the grant up.
    EXPECT_TRUE(AuthorizeGrants::GetInstance().Honour(row.view_id, QStringLiteral("getLocation"), callback_id,
                                                       QString::fromLatin1(kScope)));
    // The rows use 61 to 64, so no row can be satisfied by another's grant.
    ++callback_id;
  }
  MessageTargets::Instance().Set(MessageTargets::kPageManager, before);
}

TEST_F(WindowAuthorize, TheReplayScriptSendsTheGuardedCallWithAuthInARealPage) {
  WindowUnderTest w;
  QSignalSpy notes(w.get(), &manager::AppWindow::NotifyOther);
  StoreDecision("accept");
  w->OnAppMessage(Message(QStringLiteral("authorize"), Guarded("getLocation", 51), nullptr));
  ASSERT_TRUE(WaitFor([&] { return Replays(notes).size() == 1; }));
  const QString script = Replays(notes).at(0);

  std::unique_ptr<webview::VelTorWebView> view(BlankView(domain::kPageRaw, QStringLiteral("about:blank")));
  webview::VelTorWebClient* client = view->client();
  ASSERT_NE(client, nullptr);
  QSignalSpy loaded(view.get(), &webview::VelTorWebView::DOMContentLoaded);
  // Gives the blank page time to load before the script runs. Whether the signal came is not
  // checked; the script's result decides.
  WaitFor([&] { return !loaded.isEmpty(); }, 10000);
  // The page's bridge function records what it is handed; the replay runs in the same turn.
  QVariant sent;
  // The order counts: the recording function must be there before the replay calls it, and the
  // list comes last because the value of the last expression is the script's result. The line
  // breaks keep the replay's text apart from its neighbours.
  client->ExecuteJS(QStringLiteral("window.__requests = []; window.VelTorExecuteCommandAsync = "
                                   "(o) => window.__requests.push(o.request);\n") +
                        script + QStringLiteral("\nJSON.stringify(window.__requests)"),
                    [&](const QVariant& v) { sent = v; });
  ASSERT_TRUE(WaitFor([&] { return sent.isValid(); }, 20000));
  const Json requests = Json::parse(sent.toString().toStdString());
  // More than one entry would mean that the guarded call was made twice.
  ASSERT_EQ(requests.size(), 1U);
  // The record is JSON text inside the list, and its "paramsString" is text once more, so each
  // level is parsed on its own.
  const Json request = Json::parse(requests.at(0).get<std::string>());
  EXPECT_EQ(request.at("C"), "getLocation");
  EXPECT_EQ(request.at("callbackId"), 51);
  EXPECT_EQ(request.at("command"), "postMessage");
  EXPECT_EQ(request.at("type"), "invoke");
  // Equal parameters show that the quotes and the tag came through unchanged, and that "auth" is
  // the one thing the replay added.
  EXPECT_EQ(Json::parse(request.at("paramsString").get<std::string>()),
            (Json{{"type", "wgs84"}, {"note", "it's \"quoted\" </script>"}, {"auth", true}}));
}

}  // namespace
}  // namespace window_test

#include "window_authorize_test.moc"
