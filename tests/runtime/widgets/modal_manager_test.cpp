// The modal manager over overlapping requests, its answers to the script calls, the
// authorisation decisions in the real encrypted database, and the authorisation sheets.
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "chrome_test_env.h"
#include "log_capture.h"
#include "storage/database_manager.h"
#include "storage/settings_repository.h"
#include "widgets/action_sheet_frame.h"
#include "widgets/agreement_icon.h"
#include "widgets/authorize_info_widget.h"
#include "widgets/authorize_widget.h"
#include "widgets/loading_frame.h"
#include "widgets/modal_manager.h"
#include "widgets/modal_widget.h"
#include "widgets/rounded_logo.h"
#include "widgets/toast_frame.h"

namespace {

using com::quandrel::veltor::service::SettingsRepository;
using com::quandrel::veltor::util::ApiCallbacks;
using com::quandrel::veltor::util::ApiResponse;
using namespace com::quandrel::veltor::widgets;
using Json = nlohmann::json;
using veltor_test::ChromeScope;
using veltor_test::ColourShare;
using veltor_test::Darkest;
using veltor_test::InWindow;
using veltor_test::PaintedWindow;

// Created by OpenDatabase and null until then; the encryption test uses it to find the database
// file on disk.
QTemporaryDir* g_database_dir = nullptr;

struct Answers {
  std::vector<Json> success;
  std::vector<Json> fail;
  // The callbacks write into this object, so it has to outlive every dialog or sheet that may
  // still call them.
  ApiCallbacks Callbacks() {
    return ApiCallbacks([this](ApiResponse r) { success.push_back(r.data); },
                        [this](ApiResponse r) { fail.push_back(r.data); }, nullptr);
  }
};

// confirm and cancel are opposites, so true gives confirm true and cancel false. A cancelled
// dialog is also answered as a success.
Json ModalAnswer(bool confirmed) { return Json{{"content", ""}, {"confirm", confirmed}, {"cancel", !confirmed}}; }

// error_modal marks the dialog as the leave-page confirmation, which the manager treats
// differently from a page's own dialogs.
ModalParams Dialog(const QString& title, Answers* answers, bool error_modal = false) {
  ModalParams params;
  params.title = title;
  params.callbacks = answers->Callbacks();
  params.isErrorMessageModal = error_modal;
  return params;
}

// key ends the name under which a decision is stored: "camera" is looked up as
// "vtapp1:authorize:camera". The scope given in the request takes no part in that name.
Json Privacy(const char* key) {
  return Json{{"authorize_title", "Use your location"}, {"authorize_message", "To show nearby shops"},
              {"authorize_key", key}, {"authorize_type", "your location"}};
}

// An applet window with a title strip and its page area "subWidget", and the manager over it.
class ManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window_.resize(800, 600);
    anchor_ = new QWidget(&window_);
    anchor_->setObjectName("subWidget");
    anchor_->setGeometry(0, 44, 800, 556);
    // The manager is created after the anchor, which puts it above the page among the window's
    // children.
    manager_ = new ModalManager(&window_);
    manager_->SetAnchorWidget(anchor_);
    window_.show();
    // Created last, so the spy counts only the signals caused by the test itself.
    visible_ = std::make_unique<QSignalSpy>(manager_, &ModalManager::ModalVisible);
  }

  // The ModalVisible values received so far, once `count` of them have come.
  std::vector<bool> Settle(int count) {
    // A failed wait is recorded and the values are returned all the same. There may be more than
    // count of them, because the whole history of the test is given back.
    EXPECT_TRUE(veltor_test::WaitFor([&] { return visible_->size() >= count; }, 2000));
    std::vector<bool> values;
    for (const auto& args : *visible_) values.push_back(args.at(0).toBool());
    return values;
  }

  // The frames shown, by name.
  QStringList ShownFrames() const {
    QStringList shown;
    // The result follows the order of this list, not the order of showing or stacking, so expected
    // lists must name the frames in this order too.
    const std::pair<const char*, const QWidget*> frames[] = {
        {"dialog", manager_->Dialog()},          {"loading", manager_->Loading()},
        {"toast", manager_->Toast()},            {"sheet", manager_->ActionSheet()},
        {"authorize", manager_->Authorize()},    {"info", manager_->AuthorizeInfo()}};
    for (const auto& [name, frame] : frames) {
      // A frame may not exist yet, hence the null check. Visibility is taken relative to the
      // manager, so a frame counts as shown even while the layer itself is hidden.
      if (frame != nullptr && frame->isVisibleTo(manager_)) shown << name;
    }
    return shown;
  }

  QPushButton* DialogButton(bool confirm) {
    return manager_->Dialog()->findChild<QPushButton*>(confirm ? "ModalDialogRightButton" : "ModalDialogLeftButton");
  }
  QString DialogTitle() { return manager_->Dialog()->findChildren<QLabel*>().at(0)->text(); }

  // Members are destroyed from last to first: the spy, then the window with the anchor and manager
  // it owns, then scope_, so the widgets never outlive the environment.
  ChromeScope scope_;
  QWidget window_;
  QWidget* anchor_ = nullptr;
  ModalManager* manager_ = nullptr;
  std::unique_ptr<QSignalSpy> visible_;
};

const QRect kAnchor(0, 44, 800, 556);

// While a dialog shows the layer keeps the keyboard: focus that the page behind takes (a
// page that loads) comes back, and the answered dialog gives it back to the page.
TEST_F(ManagerTest, TheLayerKeepsTheKeyboardWhileADialogShowsAndGivesItBack) {
  auto* page = new QLineEdit(anchor_);  // stands in for the page's view
  page->show();
  // Qt gives keyboard focus only within the active window; without this hasFocus would stay false.
  QApplication::setActiveWindow(&window_);
  page->setFocus();
  ASSERT_TRUE(page->hasFocus());
  Answers answers;
  manager_->ShowModal(Dialog("first", &answers));
  ASSERT_EQ(Settle(1), std::vector<bool>{true});
  EXPECT_TRUE(manager_->hasFocus());
  page->setFocus();
  EXPECT_TRUE(manager_->hasFocus()) << "the page took the keyboard from the dialog";
  // Keys go to whichever widget has the focus, as real typing would. The letter must not reach the
  // page, Tab must not move the focus on, and Return answers like the confirm button.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_A);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  EXPECT_TRUE(manager_->hasFocus());
  EXPECT_TRUE(page->text().isEmpty());
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  EXPECT_EQ(answers.success, std::vector<Json>{ModalAnswer(true)});
  EXPECT_TRUE(page->hasFocus());
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_A);
  EXPECT_EQ(page->text(), "a");
}

TEST_F(ManagerTest, OverlappingRequestsInOrder) {
  Answers a, b, c;
  // Answering B queues C from inside B's callback.
  ModalParams b_dialog;
  b_dialog.title = "B";
  b_dialog.callbacks = ApiCallbacks(
      [&](ApiResponse r) {
        b.success.push_back(r.data);
        manager_->ShowModal(Dialog("C", &c));
      },
      nullptr, nullptr);
  // Two dialogs: the newer one shows.
  manager_->ShowModal(Dialog("A", &a));
  manager_->ShowModal(std::move(b_dialog));
  EXPECT_EQ(DialogTitle(), "B");
  // The level follows from what shows: 0.9 for a dialog, sheet or authorisation, 0.01 when only a
  // masked loading box or toast is left, and 0.0 when nothing needs a mask.
  EXPECT_EQ(manager_->MaskLevel(), 0.9);
  EXPECT_EQ(manager_->geometry(), kAnchor);
  EXPECT_EQ(ShownFrames(), QStringList{"dialog"});
  EXPECT_EQ(Settle(2), std::vector<bool>({true, true}));  // one per shown dialog
  EXPECT_TRUE(manager_->isVisible());

  // A masked toast under the dialog: the dialog keeps the level.
  ToastParams toast;
  toast.title = "Saved";
  toast.mask = true;
  toast.duration = -1;
  manager_->ShowToast(toast);
  EXPECT_EQ(manager_->MaskLevel(), 0.9);
  EXPECT_EQ(ShownFrames(), QStringList({"dialog", "toast"}));
  EXPECT_EQ(manager_->geometry(), kAnchor);

  // B is answered and leaves the queue before its callback queues C: C shows, A waits.
  QTest::mouseClick(DialogButton(true), Qt::LeftButton);
  EXPECT_EQ(b.success, std::vector<Json>{ModalAnswer(true)});
  EXPECT_EQ(manager_->QueuedDialogs(), 2u);
  EXPECT_EQ(DialogTitle(), "C");
  QTest::mouseClick(DialogButton(false), Qt::LeftButton);
  EXPECT_EQ(c.success, std::vector<Json>{ModalAnswer(false)});
  EXPECT_EQ(DialogTitle(), "A");
  QTest::mouseClick(DialogButton(true), Qt::LeftButton);
  EXPECT_EQ(a.success, std::vector<Json>{ModalAnswer(true)});
  EXPECT_TRUE(a.fail.empty() && c.fail.empty());
  EXPECT_EQ(manager_->QueuedDialogs(), 0u);
  // Only the masked toast is left: an invisible mask over the whole page area.
  EXPECT_EQ(ShownFrames(), QStringList{"toast"});
  EXPECT_EQ(manager_->MaskLevel(), 0.01);
  EXPECT_EQ(manager_->geometry(), kAnchor);
  EXPECT_FALSE(manager_->testAttribute(Qt::WA_TransparentForMouseEvents));

  // An unmasked loading box replaces the toast and shrinks the layer to itself.
  LoadingParams loading;
  manager_->ShowLoading(loading);
  EXPECT_EQ(ShownFrames(), QStringList{"loading"});
  EXPECT_EQ(manager_->MaskLevel(), 0.0);
  // Integer steps: (556 - 120) / 2 = 218, a fifth of it is 43, so the box is at 44 + 218 - 43 =
  // 219. It sits a little above the middle.
  const int c_free = (556 - 120) / 2;
  const QRect loading_rect(340, 44 + c_free - c_free / 5, 120, 120);
  EXPECT_EQ(manager_->geometry(), loading_rect);
  // The layer is now as big as the box and carries its position, so the box's own offset is 0.
  // Later, under the sheet, the same spot is (340, 219 - 44) = (340, 175) inside the enlarged
  // layer.
  EXPECT_EQ(manager_->Loading()->pos(), QPoint(0, 0));
  EXPECT_EQ(window_.childAt(100, 100), anchor_);  // the page beside the box is reachable

  // An action sheet covers the page area again; the box goes to its point inside.
  Answers sheet;
  ActionSheetParams sheet_params;
  sheet_params.itemList = QStringList{"One", "Two", "Three"};
  sheet_params.callbacks = sheet.Callbacks();
  manager_->ShowActionSheet(std::move(sheet_params));
  EXPECT_EQ(manager_->MaskLevel(), 0.9);
  EXPECT_EQ(manager_->geometry(), kAnchor);
  EXPECT_EQ(manager_->Loading()->pos(), loading_rect.topLeft() - kAnchor.topLeft());
  // Sheet coordinates count from the layer, not the window: 556 - 57 * 4 = 328 for three items.
  EXPECT_EQ(manager_->ActionSheet()->geometry(), QRect(0, 556 - 228, 800, 248));

  // An authorisation over it.
  std::vector<bool> decisions;
  manager_->ShowAuthorize(AuthorizeRequest{"scope.userLocation", ApiCallbacks()}, Privacy("locationMes"),
                          [&](bool accepted) { decisions.push_back(accepted); });
  EXPECT_EQ(ShownFrames(), QStringList({"loading", "sheet", "authorize"}));

  // The sheet is answered while the authorisation lies over it. Only the sheet may go, and the
  // level stays at 0.9 for the authorisation.
  QTest::mouseClick(manager_->ActionSheet()->findChildren<QPushButton*>("actionSheetButton").at(1), Qt::LeftButton);
  EXPECT_EQ(sheet.success, std::vector<Json>({Json{{"tapIndex", 1}}}));
  EXPECT_EQ(ShownFrames(), QStringList({"loading", "authorize"}));
  EXPECT_EQ(manager_->MaskLevel(), 0.9);

  QTest::mouseClick(manager_->Authorize()->findChild<QPushButton*>("authorizeAcceptButton"), Qt::LeftButton);
  EXPECT_EQ(decisions, std::vector<bool>{true});
  EXPECT_EQ(ShownFrames(), QStringList{"loading"});
  EXPECT_EQ(manager_->MaskLevel(), 0.0);
  EXPECT_EQ(manager_->geometry(), loading_rect);

  // The last frame goes: the layer hides 10 ms later and says so last.
  manager_->HideLoading(false);
  ASSERT_TRUE(veltor_test::WaitFor([&] { return !visible_->isEmpty() && !visible_->last().at(0).toBool(); }));
  const std::vector<bool> order = Settle(1);
  EXPECT_FALSE(order.back());
  // Exactly one false in the whole run: with so many frames coming and going, the layer must not
  // report itself hidden until the last has gone.
  EXPECT_EQ(std::count(order.begin(), order.end(), false), 1);
  EXPECT_FALSE(manager_->isVisible());
}

TEST_F(ManagerTest, ShowModalBehindTheLeavePageConfirmationIsDropped) {
  Answers earlier, confirmation, dropped, later;
  LogCapture log;
  manager_->ShowModal(Dialog("leave?", &confirmation, true));
  manager_->ShowModal(Dialog("from the page", &dropped));
  EXPECT_EQ(manager_->QueuedDialogs(), 1u);
  EXPECT_EQ(DialogTitle(), "leave?");
  EXPECT_TRUE(log.Contains("info|showModal dropped behind the leave-page confirmation: \"from the page\""));
  // Calls the method directly in place of a button press; the confirmation is the only one queued,
  // so it gets the answer.
  manager_->OnModalResult(true);
  EXPECT_EQ(confirmation.success, std::vector<Json>{ModalAnswer(true)});
  EXPECT_TRUE(dropped.success.empty());

  // A dialog queued before the confirmation does not let it block new ones.
  manager_->ShowModal(Dialog("earlier", &earlier));
  // What differs is the place in the queue: with "earlier" ahead of it, the confirmation no longer
  // stands first, so "later" is queued and, as the newest, shown.
  manager_->ShowModal(Dialog("leave?", &confirmation, true));
  manager_->ShowModal(Dialog("later", &later));
  EXPECT_EQ(manager_->QueuedDialogs(), 3u);
  EXPECT_EQ(DialogTitle(), "later");
}

TEST_F(ManagerTest, AnAnswerWithAnEmptyQueueDoesNothing) {
  manager_->OnModalResult(true);
  EXPECT_EQ(manager_->QueuedDialogs(), 0u);
  EXPECT_TRUE(ShownFrames().isEmpty());
}

TEST_F(ManagerTest, UnmaskedToastShrinksTheLayerAndADialogEnlargesItAgain) {
  ToastParams toast;
  toast.duration = -1;
  manager_->ShowToast(toast);
  const int free = 556 - 120;
  const QRect toast_rect(340, 44 + free / 2 - free / 10, 120, 120);
  EXPECT_EQ(manager_->geometry(), toast_rect);
  EXPECT_EQ(manager_->MaskLevel(), 0.0);
  Answers answers;
  manager_->ShowModal(Dialog("over the toast", &answers));
  EXPECT_EQ(manager_->geometry(), kAnchor);
  EXPECT_EQ(manager_->Toast()->pos(), toast_rect.topLeft() - kAnchor.topLeft());
  manager_->OnModalResult(false);
  EXPECT_EQ(manager_->geometry(), toast_rect);
}

TEST_F(ManagerTest, ToastAndLoadingReplaceEachOtherAndNoConflictKeepsTheOther) {
  LoadingParams loading;
  loading.mask = true;
  manager_->ShowLoading(loading);
  // The true argument limits the call to the toast: the loading box and its mask stay.
  manager_->HideToast(true);
  EXPECT_EQ(ShownFrames(), QStringList{"loading"});
  EXPECT_TRUE(manager_->Masked());
  EXPECT_EQ(manager_->MaskLevel(), 0.01);

  ToastParams toast;
  toast.mask = true;
  // Long enough to check the running timer and short enough for the wait below to see it run out.
  toast.duration = 30;
  manager_->ShowToast(toast);
  EXPECT_EQ(ShownFrames(), QStringList{"toast"});
  // A loading box that takes over stops the toast's timer, so it keeps its own mask.
  ASSERT_TRUE(manager_->Toast()->HasTimer());
  manager_->ShowLoading(loading);
  EXPECT_FALSE(manager_->Toast()->HasTimer());
  EXPECT_TRUE(manager_->Masked());
  EXPECT_EQ(manager_->MaskLevel(), 0.01);
  manager_->HideLoading(false);
  EXPECT_FALSE(manager_->Masked());

  // This time nothing interrupts the toast: its own timer hides it and takes the mask away.
  manager_->ShowToast(toast);
  EXPECT_TRUE(veltor_test::WaitFor([&] { return ShownFrames().isEmpty(); }, 1000));
  EXPECT_FALSE(manager_->Masked());
  EXPECT_EQ(manager_->MaskLevel(), 0.0);
}

TEST_F(ManagerTest, HideAllDiscardsWithALineEachAndEndsTheAuthorisation) {
  Answers one, two, sheet;
  manager_->ShowModal(Dialog("one", &one));
  manager_->ShowModal(Dialog("two", &two));
  ActionSheetParams sheet_params;
  sheet_params.itemList = QStringList{"x"};
  sheet_params.callbacks = sheet.Callbacks();
  manager_->ShowActionSheet(std::move(sheet_params));
  std::vector<bool> decisions;
  manager_->ShowAuthorize(AuthorizeRequest{"scope.camera", ApiCallbacks()}, Privacy("camera"),
                          [&](bool accepted) { decisions.push_back(accepted); });
  // Starts after the requests, so that it holds the lines of HideAll and not those of the set-up.
  LogCapture log;
  // Dialogs and the sheet are dropped without calling success or fail, while the authorisation
  // callback is told false. The user made no decision, so none is stored.
  manager_->HideAll();
  EXPECT_TRUE(ShownFrames().isEmpty());
  EXPECT_EQ(manager_->QueuedDialogs(), 0u);
  EXPECT_TRUE(one.success.empty());
  EXPECT_TRUE(two.success.empty());
  EXPECT_TRUE(sheet.success.empty() && sheet.fail.empty());
  EXPECT_EQ(decisions, std::vector<bool>{false});
  EXPECT_TRUE(log.Contains("info|showModal discarded unanswered: \"one\""));
  EXPECT_TRUE(log.Contains("info|showModal discarded unanswered: \"two\""));
  EXPECT_TRUE(log.Contains("info|action sheet discarded without an answer"));
  EXPECT_EQ(SettingsRepository::GetByAppstore("all", "vtapp1:authorize:camera"), "");
  EXPECT_TRUE(veltor_test::WaitFor([&] { return !visible_->isEmpty() && !visible_->last().at(0).toBool(); }));
}

TEST_F(ManagerTest, HideWindowAndRestoreWindow) {
  ToastParams toast;
  toast.duration = -1;
  manager_->ShowToast(toast);
  Answers answers;
  manager_->ShowModal(Dialog("kept", &answers));
  // Waits for the signals of the toast and the dialog, so that neither arrives after the window is
  // hidden.
  Settle(2);
  manager_->HideWindow();
  EXPECT_FALSE(manager_->isVisible());
  // The toast is dropped, the dialog kept for RestoreWindow.
  EXPECT_EQ(ShownFrames(), QStringList{"dialog"});
  manager_->RestoreWindow();
  EXPECT_TRUE(manager_->isVisible());
  manager_->OnModalResult(true);
  // Nothing is left to show now, so RestoreWindow must leave the layer hidden; an empty visible
  // layer would lie over the page.
  manager_->HideWindow();
  manager_->RestoreWindow();
  EXPECT_FALSE(manager_->isVisible());
}

TEST_F(ManagerTest, RelayoutFollowsTheResizedPageArea) {
  Answers answers;
  manager_->ShowModal(Dialog("resized", &answers));
  ActionSheetParams sheet_params;
  sheet_params.itemList = QStringList{"x", "y"};
  manager_->ShowActionSheet(std::move(sheet_params));
  anchor_->setGeometry(0, 44, 1000, 700);
  manager_->Relayout();
  manager_->SyncGeometry();
  EXPECT_EQ(manager_->geometry(), QRect(0, 44, 1000, 700));
  EXPECT_EQ(manager_->Dialog()->x(), (1000 - 340) / 2);
  // Two items take three rows of 57 px: y = 700 - 171 = 529, and the height 114 + 77 = 191 reaches
  // 20 px past the bottom edge. The width is the new page width.
  EXPECT_EQ(manager_->ActionSheet()->geometry(), QRect(0, 700 - 57 * 3, 1000, 57 * 2 + 77));
}

// ---- the look, as the window's backing store paints it

// The mask dims the white page under the dialog to rgb(86,86,86) at 0.9; the dialog itself
// stays white with its title and content in their own dark colours, however its parts
// repaint.
TEST_F(ManagerTest, TheMaskDimsThePageButNeverTheDialog) {
  QPalette white = window_.palette();
  white.setColor(QPalette::Window, Qt::white);
  window_.setPalette(white);
  window_.setAutoFillBackground(true);
  Answers answers;
  ModalParams params = Dialog("Sample dialog", &answers);
  params.content = "Pick one of the two buttons";
  manager_->ShowModal(std::move(params));
  Settle(1);
  QWidget* centre = manager_->Dialog()->findChild<QWidget*>("centerFrame");
  const QList<QLabel*> labels = manager_->Dialog()->findChildren<QLabel*>();
  ASSERT_EQ(labels.size(), 2);
  QImage shot;
  // Grey 86 at 0.9 over white 255 gives 77.4 + 25.5 = 102.9, so 103. The sampled square lies below
  // the title strip and left of the dialog, which starts at x = 230. Painting comes later than the
  // request, hence the wait.
  ASSERT_TRUE(veltor_test::WaitFor([&] {
    shot = PaintedWindow(&window_);
    return ColourShare(shot, QRect(10, 60, 40, 40), qRgb(103, 103, 103)) > 0.99;
  }, 5000)) << "the page is not dimmed";
  const QRect frame = InWindow(centre);
  // The rows above the buttons: white but for the two texts.
  const QRect body(frame.left() + 10, frame.top() + 10, frame.width() - 20, frame.height() - 10 - 57 - 10);
  // The area leaves out a 10-px edge and the 57-px button row; the two texts may take up less than
  // a tenth of it.
  EXPECT_GT(ColourShare(shot, body, qRgb(255, 255, 255)), 0.9);
  // Even black text would turn to about 77 (0x4D) under the mask, so these limits tell a dimmed
  // text from a clear one.
  EXPECT_LT(Darkest(shot, InWindow(labels.at(0))), 0x40) << "the title is dimmed";
  EXPECT_LT(Darkest(shot, InWindow(labels.at(1))), 0x20) << "the content is dimmed";
  EXPECT_GT(ColourShare(shot, InWindow(labels.at(1)), qRgb(255, 255, 255)), 0.8);
}

// ---- answers of the authorisation sheet

struct DecisionCase {
  const char* name;
  const char* button;  // nullptr: the privacy-guide link
  const char* key;
  // The value expected in the settings afterwards, next to the answer given to the caller:
  // following the link answers false like a rejection but stores no decision.
  const char* stored;
  bool result;
};

class AuthorizeDecision : public ManagerTest, public ::testing::WithParamInterface<DecisionCase> {};

TEST_P(AuthorizeDecision, StoresTheRowAndAnswers) {
  const DecisionCase& c = GetParam();
  std::vector<bool> decisions;
  QSignalSpy link(manager_, &ModalManager::PrivacyGuideLinkClick);
  manager_->ShowAuthorize(AuthorizeRequest{"scope.x", ApiCallbacks()}, Privacy(c.key),
                          [&](bool accepted) { decisions.push_back(accepted); });
  if (c.button != nullptr) {
    QTest::mouseClick(manager_->Authorize()->findChild<QPushButton*>(c.button), Qt::LeftButton);
  } else {
    QTest::mouseClick(manager_->Authorize()->findChild<QPushButton*>("toAuthorizeInfo"), Qt::LeftButton);
    ASSERT_NE(manager_->AuthorizeInfo(), nullptr);
    EXPECT_EQ(ShownFrames(), QStringList({"authorize", "info"}));
    auto* text = manager_->AuthorizeInfo()->findChild<QLabel*>("agreementDescription");
    // The signals are emitted by hand in place of clicks. "a" is the target written into the
    // page's link, so "b" stands for some other link.
    emit text->linkActivated("b");  // only the guide link counts
    EXPECT_EQ(link.size(), 0);
    emit text->linkActivated("a");
    // The label is used again after the first activation has closed the page, so the page must not
    // be deleted on the spot.
    emit text->linkActivated("a");  // one shot
    EXPECT_EQ(link.size(), 1);
    EXPECT_TRUE(ShownFrames().isEmpty());
  }
  EXPECT_EQ(decisions, std::vector<bool>{c.result});
  EXPECT_EQ(SettingsRepository::GetByAppstore("all", QString("vtapp1:authorize:") + c.key), c.stored);
  // Nothing more happens on a second press.
  manager_->OnAuthorizeDecision(manager_->Authorize(), c.key, true);
  EXPECT_EQ(decisions.size(), 1u);
}

// The three cases use different keys, so a row stored by one cannot satisfy another, since they
// share one database.
INSTANTIATE_TEST_SUITE_P(Answers, AuthorizeDecision,
                         ::testing::Values(DecisionCase{"Accept", "authorizeAcceptButton", "locationMes", "accept", true},
                                           DecisionCase{"Reject", "authorizeRejectButton", "camera2", "reject", false},
                                           DecisionCase{"PrivacyLink", nullptr, "record", "", false}),
                         [](const ::testing::TestParamInfo<DecisionCase>& info) { return std::string(info.param.name); });

TEST_F(ManagerTest, TheDecisionRowIsUpdatedInTheEncryptedDatabase) {
  // Both decisions go to the same key, so the second has to overwrite the first.
  for (const char* button : {"authorizeAcceptButton", "authorizeRejectButton"}) {
    manager_->ShowAuthorize(AuthorizeRequest{"scope.album", ApiCallbacks()}, Privacy("photoAlbum"), [](bool) {});
    QTest::mouseClick(manager_->Authorize()->findChild<QPushButton*>(button), Qt::LeftButton);
  }
  EXPECT_EQ(SettingsRepository::GetByAppstore("all", "vtapp1:authorize:photoAlbum"), "reject");
  QFile file(g_database_dir->path() + "/VelTor/veltor.db");
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  // The row exists, as the look-up has just shown; its key must not be readable in the raw bytes
  // of the file.
  EXPECT_FALSE(file.readAll().contains("authorize:photoAlbum"));
}

TEST_F(ManagerTest, AReplacedSheetEndsItsRequestWithoutADecision) {
  std::vector<QString> decisions;
  manager_->ShowAuthorize(AuthorizeRequest{"scope.a", ApiCallbacks()}, Privacy("firstKey"),
                          [&](bool accepted) { decisions.push_back(accepted ? "first yes" : "first no"); });
  // With the info page open over the first sheet, the second request has to close both.
  QTest::mouseClick(manager_->Authorize()->findChild<QPushButton*>("toAuthorizeInfo"), Qt::LeftButton);
  manager_->ShowAuthorize(AuthorizeRequest{"scope.b", ApiCallbacks()}, Privacy("secondKey"),
                          [&](bool accepted) { decisions.push_back(accepted ? "second yes" : "second no"); });
  // The first caller hears false at once, inside the second ShowAuthorize, so it is not left
  // waiting. Nothing is stored for it, as the user did not choose.
  EXPECT_EQ(decisions, std::vector<QString>{"first no"});
  EXPECT_EQ(ShownFrames(), QStringList{"authorize"});
  EXPECT_EQ(SettingsRepository::GetByAppstore("all", "vtapp1:authorize:firstKey"), "");
  QTest::mouseClick(manager_->Authorize()->findChild<QPushButton*>("authorizeAcceptButton"), Qt::LeftButton);
  EXPECT_EQ(decisions, (std::vector<QString>{"first no", "second yes"}));
}

TEST_F(ManagerTest, AReplacedActionSheetIsAnsweredAsCancelled) {
  Answers first, second;
  ActionSheetParams one;
  one.itemList = QStringList{"a"};
  one.callbacks = first.Callbacks();
  manager_->ShowActionSheet(std::move(one));
  ActionSheetParams two;
  two.itemList = QStringList{"b"};
  two.callbacks = second.Callbacks();
  manager_->ShowActionSheet(std::move(two));
  // Unlike HideAll, which drops a sheet silently, replacing one answers it with the same fail as
  // the cancel button.
  EXPECT_EQ(first.fail, std::vector<Json>({Json{{"errMsg", "fail cancel"}}}));
  EXPECT_TRUE(second.fail.empty() && second.success.empty());
}

TEST_F(ManagerTest, InfoPageBackUncoversTheSheet) {
  manager_->ShowAuthorize(AuthorizeRequest{"scope.a", ApiCallbacks()}, Privacy("k"), [](bool) {});
  QTest::mouseClick(manager_->Authorize()->findChild<QPushButton*>("toAuthorizeInfo"), Qt::LeftButton);
  modal::AuthorizeInfoWidget* first = manager_->AuthorizeInfo();
  QTest::mouseClick(first->findChild<QPushButton*>("backToAuthorizePage"), Qt::LeftButton);
  EXPECT_EQ(ShownFrames(), QStringList{"authorize"});
  EXPECT_EQ(manager_->MaskLevel(), 0.9);
  QTest::mouseClick(manager_->Authorize()->findChild<QPushButton*>("toAuthorizeInfo"), Qt::LeftButton);
  EXPECT_NE(manager_->AuthorizeInfo(), first);  // a fresh page every time
}

// ---- the sheets themselves

struct SheetGeometry {
  // width is the layer's; button and margin are the expected button width and the space outside
  // the two buttons.
  int width;
  QRect panel;
  int button;
  int margin;
};

class AuthorizeSheetGeometry : public ::testing::TestWithParam<SheetGeometry> {};

TEST_P(AuthorizeSheetGeometry, PanelAndButtons) {
  const SheetGeometry& g = GetParam();
  ChromeScope scope;
  QWidget layer;
  layer.resize(g.width, 600);
  modal::AuthorizeWidget sheet(&layer);
  sheet.Init(AuthorizeRequest{"scope.a", ApiCallbacks()}, Privacy("k"), nullptr, nullptr);
  layer.show();
  sheet.show();
  EXPECT_EQ(sheet.geometry(), g.panel);
  auto* reject = sheet.findChild<QPushButton*>("authorizeRejectButton");
  auto* accept = sheet.findChild<QPushButton*>("authorizeAcceptButton");
  EXPECT_EQ(reject->size(), QSize(g.button, 44));
  EXPECT_EQ(accept->size(), QSize(g.button, 44));
  EXPECT_EQ(reject->x(), g.margin);
  EXPECT_EQ(g.panel.width() - (accept->x() + accept->width()), g.margin);
  EXPECT_EQ(accept->x() - (reject->x() + reject->width()), 18);
}

// The parts add up to the panel: 24 + 167 + 18 + 167 + 24 = 400, and 141 + 200 + 18 + 200 + 141 =
// 700. The wider panel is centred, (1000 - 700) / 2 = 150, and both stand on the bottom edge, 600
// - 245 = 355.
INSTANTIATE_TEST_SUITE_P(Widths, AuthorizeSheetGeometry,
                         ::testing::Values(SheetGeometry{400, QRect(0, 355, 400, 245), 167, 24},
                                           SheetGeometry{1000, QRect(150, 355, 700, 245), 200, 141}));

TEST(AuthorizeSheet, DefaultLookTextsAndLogo) {
  ChromeScope scope;
  // Set before Init, which builds the heading "Shop 申请" from the applet's name.
  veltor_test::Service().applet_.name = "Shop";
  QWidget layer;
  layer.resize(500, 600);
  modal::AuthorizeWidget sheet(&layer);
  sheet.Init(AuthorizeRequest{"scope.a", ApiCallbacks()}, Privacy("k"), nullptr, nullptr);
  const QString accept = sheet.findChild<QPushButton*>("authorizeAcceptButton")->styleSheet();
  // The accept button's sheet is compared whole, so a change of spacing or order fails too; for
  // the reject button only the normal state is checked.
  EXPECT_EQ(accept,
            "QPushButton{background-color: #4285F4;color: #FFFFFF;font-size: 16px;text-align: center;border: 1px solid "
            "#4285F4;border-radius: 4px;}QPushButton:hover{background-color: #3E7EE7;color: #FFFFFF;}"
            "QPushButton:pressed{background-color: #387ECF;color: #FFFFFF;border: 1px solid #387ECF;}");
  const QString reject = sheet.findChild<QPushButton*>("authorizeRejectButton")->styleSheet();
  EXPECT_TRUE(reject.startsWith("QPushButton{background-color: #FFFFFF;color: #222222;font-size: 16px;text-align: "
                                "center;border: 1px solid #E2E2E2;border-radius: 4px;}"));
  EXPECT_EQ(sheet.findChild<QPushButton*>("authorizeAcceptButton")->text(), QString::fromUtf8("允许"));
  EXPECT_EQ(sheet.findChild<QLabel*>("authorizeAppletName")->text(), QString::fromUtf8("Shop 申请"));
  EXPECT_EQ(sheet.findChild<QLabel*>("authorizeTitle")->text(), "Use your location");
  EXPECT_EQ(sheet.findChild<QLabel*>("authorizeDescription")->text(), "To show nearby shops");
  // No open package serves the logo: the built-in avatar, rounded.
  const QImage shown = sheet.findChild<QLabel*>("authorizeLogo")->pixmap(Qt::ReturnByValue).toImage();
  // QImage counts images of different formats as different, so the expected one is converted to
  // the format of the one shown.
  const QImage expected =
      RoundedLogo::Outlined(QImage(":/images/res/default_avatar.png"), 40, 12).toImage().convertToFormat(shown.format());
  EXPECT_EQ(shown, expected);
  auto* icon = sheet.findChild<AgreementIcon*>("toAuthorizeInfo");
  EXPECT_EQ(icon->IconPath(), ":/images/res/privacy_info_50.png");
  EXPECT_EQ(icon->IconPixmap().size(), QSize(18, 18));
}

TEST(AuthorizeInfoPage, StandardAndCustomTexts) {
  ChromeScope scope;
  // The target 'a' is the one that the manager answers as the guide link.
  const QString link_start = "<a href='a' style='color: #4285f4; font-size: 14px; text-decoration: none;'>";
  struct Case {
    Json privacy;
    QString text;
  };
  const QString standard = QString::fromUtf8(
      "你授权后，小程序开发者、代开发服务商的开发者、小程序引用的插件开发者%1，为你提供相关服务。开发者严格按照%2处理你"
      "的个人信息，如你发现开发者不当处理你的个人信息，可进行投诉。");
  // In the standard text the type and the applet's name are data, so their ampersands and angle
  // brackets come out as entities. Custom content is used as markup, with the document's name in
  // it turned into the link; if the name does not occur, the text stays as it is.
  const Case cases[] = {
      {Json{{"authorize_type", "your <b>location</b>"}},
       standard.arg("your &lt;b&gt;location&lt;/b&gt;",
                    link_start + QString::fromUtf8("《A&amp;B &lt;i&gt;隐私保护指引》</a>"))},
      {Json{{"custom_auth_content", "Read <u>our</u> policy: Guide"}, {"custom_doc_name", "Guide"}},
       "Read <u>our</u> policy: " + link_start + "Guide</a>"},
      {Json{{"custom_auth_content", "Read the policy"}, {"custom_doc_name", "Missing"}}, "Read the policy"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(modal::AuthorizeInfoWidget::BuildText(c.privacy, "A&B <i>"), c.text) << c.privacy.dump();
  }
  QWidget layer;
  layer.resize(500, 600);
  modal::AuthorizeInfoWidget page(&layer);
  page.Init(Json{{"custom_auth_title", "<b>Host title</b>"}}, nullptr, nullptr);
  EXPECT_EQ(page.findChild<QLabel*>("agreementTitle")->text(), "<b>Host title</b>");
  // The host's title is shown as plain text, so its tags appear as typed characters and have no
  // effect.
  EXPECT_EQ(page.findChild<QLabel*>("agreementTitle")->textFormat(), Qt::PlainText);
  modal::AuthorizeInfoWidget plain(&layer);
  plain.Init(Json::object(), nullptr, nullptr);
  EXPECT_EQ(plain.findChild<QLabel*>("agreementTitle")->text(), QString::fromUtf8("第三方用户信息授权说明"));
  EXPECT_EQ(plain.geometry(), QRect(0, 355, 500, 245));
}

void OpenDatabase() {
  g_database_dir = new QTemporaryDir();
  auto& config = veltor_test::Config();
  // The parameters, the data folder and the domain value are set before Open, which puts the file
  // under data_root_. The folder lies in a temporary directory, so the tests keep off any real
  // data.
  com::quandrel::veltor::wrapper::InitVelTorParams(config.param_table_);
  config.data_root_ = g_database_dir->path() + "/VelTor";
  config.domain_md5_ = "d0";
  com::quandrel::veltor::service::DatabaseManager::GetInstance().Open();
}

}  // namespace

// OpenDatabase is passed on and not called here, so RunChromeTests decides when in its set-up the
// database is opened.
int main(int argc, char** argv) { return veltor_test::RunChromeTests(argc, argv, &OpenDatabase); }
