// The mask layer and the four dialog frames on their own: levels and click-through of the
// layer, the dialog's buttons, colours and height cap, the loading and toast text rules, the
// toast's duration timer and the action sheet's geometry and answers.
#include <QLabel>
#include <QMovie>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include "chrome_test_env.h"
#include "widgets/action_sheet_frame.h"
#include "widgets/loading_frame.h"
#include "widgets/modal_mask_widget.h"
#include "widgets/modal_params.h"
#include "widgets/modal_widget.h"
#include "widgets/toast_frame.h"

namespace {

using com::quandrel::veltor::util::ApiCallbacks;
using com::quandrel::veltor::util::ApiResponse;
using com::quandrel::veltor::widgets::ActionSheetParams;
using com::quandrel::veltor::widgets::LoadingParams;
using com::quandrel::veltor::widgets::ModalMaskWidget;
using com::quandrel::veltor::widgets::ModalParams;
using com::quandrel::veltor::widgets::ToastParams;
using com::quandrel::veltor::widgets::modal::ActionSheetFrame;
using com::quandrel::veltor::widgets::modal::LoadingFrame;
using com::quandrel::veltor::widgets::modal::ModalWidget;
using com::quandrel::veltor::widgets::modal::ToastFrame;
using Json = nlohmann::json;
using veltor_test::ChromeScope;

// Records what a script call receives.
struct Answers {
  std::vector<Json> success;
  std::vector<Json> fail;
  // Both lambdas hold a pointer to this object, so it must stay alive and in place for as long as
  // a frame may still answer.
  ApiCallbacks Callbacks() {
    return ApiCallbacks([this](ApiResponse r) { success.push_back(r.data); },
                        [this](ApiResponse r) { fail.push_back(r.data); }, nullptr);
  }
};

// ---- the mask layer

TEST(ModalMaskLayer, LevelsShowOrHideTheBackground) {
  QWidget window;
  window.resize(400, 300);
  ModalMaskWidget layer(&window);
  layer.SetMaskOpacity(0.5);  // no button yet: nothing happens
  EXPECT_EQ(layer.BackgroundButton(), nullptr);
  int clicks = 0;
  // Setting the callback is what creates the button. Its level becomes an alpha out of 255: 0.01 *
  // 255 = 2.55, rounded to 3.
  layer.SetClickCallback([&] { ++clicks; }, 0.01);
  QPushButton* button = layer.BackgroundButton();
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(button->objectName(), "background");
  EXPECT_TRUE(button->styleSheet().contains("background-color: rgba(86,86,86,3);"));
  // The level is the alpha of the grey (no opacity effect, which would also dim the frames
  // painted over the button).
  EXPECT_EQ(button->graphicsEffect(), nullptr);
  struct Level {
    double level;
    bool visible;
    const char* colour;
  };
  // The rows run in order on one button. Below 0.01 it is hidden and its colour is left as it was:
  // 0.009 would round to alpha 2, yet the colour stays at 3 from the row before. 0.9 gives 229.5,
  // rounded to 230.
  const Level levels[] = {{0.01, true, "rgba(86,86,86,3)"}, {0.009, false, "rgba(86,86,86,3)"},
                          {0.0, false, "rgba(86,86,86,3)"}, {0.9, true, "rgba(86,86,86,230)"}};
  for (const Level& step : levels) {
    layer.SetMaskOpacity(step.level);
    // isVisibleTo asks whether the button would show if the layer did; isVisible would be false
    // here, because the window is not shown yet.
    EXPECT_EQ(button->isVisibleTo(&layer), step.visible) << step.level;
    EXPECT_TRUE(button->styleSheet().contains(step.colour)) << step.level << " " << button->styleSheet().toStdString();
  }
  window.show();
  layer.show();
  layer.FollowAnchor(&window);
  QTest::mouseClick(button, Qt::LeftButton);
  EXPECT_EQ(clicks, 1);
}

TEST(ModalMaskLayer, FollowsTheAnchorInWindowCoordinates) {
  QWidget window;
  window.resize(600, 500);
  QWidget anchor(&window);
  anchor.setGeometry(10, 44, 300, 200);
  ModalMaskWidget layer(&window);
  layer.SetClickCallback([] {}, 0.9);
  layer.FollowAnchor(&anchor);
  EXPECT_EQ(layer.geometry(), QRect(10, 44, 300, 200));
  EXPECT_EQ(layer.BackgroundButton()->size(), QSize(300, 200));
  anchor.move(20, 60);
  layer.FollowAnchor(&anchor);
  EXPECT_EQ(layer.geometry(), QRect(20, 60, 300, 200));
  // The offset is counted from the anchor's corner: 20 + 5 = 25 and 60 + 7 = 67 in the window. The
  // button takes the new size too, so it still covers the whole layer.
  layer.SetGeometryInAnchor(&anchor, 5, 7, 120, 90);
  EXPECT_EQ(layer.geometry(), QRect(25, 67, 120, 90));
  EXPECT_EQ(layer.BackgroundButton()->size(), QSize(120, 90));
  layer.SetGeometryInAnchor(nullptr, 0, 0, 1, 1);
  EXPECT_EQ(layer.geometry(), QRect(25, 67, 120, 90));
}

// Below 0.01 the hidden button alone would still leave the layer taking clicks; the layer
// must take them only where a frame shows.
TEST(ModalMaskLayer, BelowTheMaskLevelOnlyFramesTakeClicks) {
  QWidget window;
  window.resize(400, 300);
  ModalMaskWidget layer(&window);
  layer.SetClickCallback([] {}, 0.9);
  layer.FollowAnchor(&window);
  QWidget frame(&layer);
  frame.setGeometry(100, 100, 50, 40);
  frame.hide();
  window.show();
  layer.show();
  EXPECT_FALSE(layer.testAttribute(Qt::WA_TransparentForMouseEvents));
  // In Qt an empty mask means no mask at all, so here the whole layer takes clicks. That is also
  // why, with no frame showing, the layer needs the mouse-transparent attribute instead: an empty
  // region would not let anything through.
  EXPECT_TRUE(layer.mask().isEmpty());

  layer.SetMaskOpacity(0.0);
  EXPECT_TRUE(layer.testAttribute(Qt::WA_TransparentForMouseEvents));
  frame.show();
  EXPECT_FALSE(layer.testAttribute(Qt::WA_TransparentForMouseEvents));
  EXPECT_EQ(layer.mask(), QRegion(100, 100, 50, 40));
  // No call on the layer follows the move, so the layer must watch its children and renew the mask
  // itself, or clicks would go to the old place.
  frame.move(10, 20);
  EXPECT_EQ(layer.mask(), QRegion(10, 20, 50, 40));
  EXPECT_EQ(window.childAt(200, 200), nullptr);
  EXPECT_EQ(window.childAt(15, 25), &frame);

  // 0.01 is the lowest level that counts as a mask: the region is dropped and the button takes
  // clicks outside the frame again.
  layer.SetMaskOpacity(0.01);
  EXPECT_TRUE(layer.mask().isEmpty());
  EXPECT_EQ(window.childAt(200, 200), layer.BackgroundButton());
}

// ---- the dialog

class DialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    layer_.resize(800, 600);
    dialog_ = new ModalWidget(&layer_);
    dialog_->SetResultCallback([this](bool confirmed) { results_.push_back(confirmed); });
  }
  QPushButton* Cancel() { return dialog_->findChild<QPushButton*>("ModalDialogLeftButton"); }
  QPushButton* Confirm() { return dialog_->findChild<QPushButton*>("ModalDialogRightButton"); }
  // Relies on the order in which the dialog's scroll areas are found: index 0 is the title's,
  // index 1 the content's.
  QScrollArea* ContentArea() { return dialog_->findChildren<QScrollArea*>().at(1); }

  // Declared first so that it is built before the widgets and destroyed after them; dialog_ has no
  // delete because layer_ owns it as parent.
  ChromeScope scope_;
  QWidget layer_;
  ModalWidget* dialog_ = nullptr;
  std::vector<bool> results_;
};

TEST_F(DialogTest, ButtonsAnswerFalseAndTrue) {
  ModalParams params;
  dialog_->SetParams(params);
  layer_.show();
  dialog_->show();
  QTest::mouseClick(Cancel(), Qt::LeftButton);
  QTest::mouseClick(Confirm(), Qt::LeftButton);
  EXPECT_EQ(results_, (std::vector<bool>{false, true}));
  EXPECT_EQ(Cancel()->text(), QString::fromUtf8("取消"));
  EXPECT_EQ(Confirm()->text(), QString::fromUtf8("确定"));
  EXPECT_TRUE(Confirm()->styleSheet().startsWith("QPushButton {color: #576B95;"));
}

TEST_F(DialogTest, WithoutCancelTheConfirmButtonTakesTheWholeRow) {
  ModalParams params;
  params.showCancel = false;
  dialog_->SetParams(params);
  layer_.show();
  dialog_->show();
  EXPECT_FALSE(Cancel()->isVisible());
  EXPECT_EQ(Confirm()->width(), 330);
  EXPECT_TRUE(Confirm()->styleSheet().contains("border-bottom-right-radius: 8px;border-bottom-left-radius: 8px;"));
}

TEST_F(DialogTest, ColoursThatAreNoColoursKeepTheDefaults) {
  ModalParams params;
  // Put into the style sheet as it is, this text would end the rule at its brace and start
  // another. It does not name a colour, so the default black is used; the valid confirmColor
  // beside it still applies.
  params.cancelColor = "red;} QPushButton{background: url(/etc/passwd)";
  params.confirmColor = "#00ff00";
  dialog_->SetParams(params);
  EXPECT_TRUE(Cancel()->styleSheet().startsWith("QPushButton {color: #000000;"));
  EXPECT_TRUE(Confirm()->styleSheet().startsWith("QPushButton {color: #00ff00;"));
  EXPECT_FALSE(Cancel()->styleSheet().contains("url("));
}

TEST_F(DialogTest, TallContentScrollsAndTheDialogIsCappedAtHeightMinus150) {
  ModalParams params;
  params.content = QString("A long line of dialog content that wraps. ").repeated(60);
  // The layer gets its height before SetParams, because the cap comes from it: 500 - 150 = 350.
  layer_.resize(800, 500);
  dialog_->SetParams(params);
  layer_.show();
  dialog_->show();
  EXPECT_EQ(dialog_->height(), 500 - 150);
  EXPECT_EQ(dialog_->geometry(), QRect((800 - 340) / 2, (500 - 340 - 10) / 2, 340, 350));
  EXPECT_GT(ContentArea()->verticalScrollBar()->maximum(), 0);
}

// The long dialog's bar is the dialog's own: 20 px wide, a thin grey handle and no arrows.
// A short dialog after a long one is short again, without a bar.
TEST_F(DialogTest, AShortDialogAfterALongOneIsShortAgain) {
  layer_.resize(800, 700);
  layer_.show();
  ModalParams long_one;
  long_one.content = QString::fromUtf8("很长的一段说明文字。").repeated(120);
  dialog_->SetParams(long_one);
  dialog_->show();
  QCoreApplication::processEvents();  // the area lays out its bar on a posted request
  QScrollBar* bar = ContentArea()->verticalScrollBar();
  EXPECT_TRUE(bar->isVisible());
  EXPECT_EQ(bar->width(), 20);
  EXPECT_EQ(dialog_->height(), 700 - 150);
  // The second round repeats the same short dialog, to show that the height settles at 250 and
  // does not depend on what was shown before.
  for (const ModalParams& short_one : {ModalParams(), ModalParams()}) {
    dialog_->SetParams(short_one);
    QCoreApplication::processEvents();
    EXPECT_EQ(dialog_->height(), 250);
    EXPECT_FALSE(bar->isVisible());
  }
}

TEST_F(DialogTest, EmptyTitleHasNoTitleArea) {
  ModalParams params;
  params.title.clear();
  dialog_->SetParams(params);
  layer_.show();
  dialog_->show();
  EXPECT_FALSE(dialog_->findChildren<QScrollArea*>().at(0)->isVisible());
  EXPECT_EQ(ContentArea()->y(), 25 + 10);
}

// ---- loading and toast

TEST(LoadingFrame, TitleOnOneLineOrBrokenBeforeTheFirstOverflow) {
  ChromeScope scope;
  QWidget layer;
  LoadingFrame frame(&layer);
  LoadingParams params;
  params.title = QString::fromUtf8("加载中");
  frame.SetTitle(params);
  EXPECT_EQ(frame.TitleLabel()->text(), params.title);
  EXPECT_EQ(frame.geometry(), QRect(0, 0, 120, 120));

  params.title = "Loading the applet data";
  frame.SetTitle(params);
  const QFontMetrics metrics = frame.TitleLabel()->fontMetrics();
  // The expected cut is worked out with the label's own font, so the test does not depend on one
  // font: it is the longest prefix of at most 96 px, with at least one character. The break may
  // fall inside a word. The loop ends because this title is wider than 96 px.
  int cut = 1;
  while (metrics.horizontalAdvance(params.title.left(cut + 1)) <= 96) ++cut;
  EXPECT_EQ(frame.TitleLabel()->text(), params.title.left(cut) + "\n" + params.title.mid(cut));
  EXPECT_EQ(frame.Movie()->fileName(), ":/images/res/toast_loading.gif");
  EXPECT_TRUE(frame.Movie()->isValid());
}

TEST(ToastFrame, IconsAndTheirBox) {
  ChromeScope scope;
  QWidget layer;
  layer.resize(800, 600);
  ToastFrame toast(&layer);
  // valid tells whether the picture can be loaded. An unknown icon name still becomes a file path,
  // so the movie has a name but no picture, and the box keeps its size.
  struct Case {
    const char* icon;
    QString file;
    bool valid;
  };
  const Case cases[] = {{"success", ":/images/res/toast_success.png", true},
                        {"error", ":/images/res/toast_error.png", true},
                        {"loading", ":/images/res/toast_loading.gif", true},
                        {"unknown", ":/images/res/toast_unknown.png", false}};
  for (const Case& c : cases) {
    ToastParams params;
    params.icon = c.icon;
    params.title = "Done";
    toast.SetParams(params);
    EXPECT_EQ(toast.IconMovie()->fileName(), c.file) << c.icon;
    EXPECT_EQ(toast.IconMovie()->isValid(), c.valid) << c.icon;
    EXPECT_EQ(toast.size(), QSize(120, 120)) << c.icon;
    // The middle of the layer, raised by a fifth of the free space above: (800 - 120) / 2 = 340,
    // (600 - 120) / 2 = 240 and 240 / 5 = 48, so y is 192.
    EXPECT_EQ(toast.pos(), QPoint(340, 240 - 48)) << c.icon;
  }
}

// The rows of the picture that hold a light pixel (the white title on the dark box).
std::vector<int> LightRows(const QImage& image) {
  std::vector<int> rows;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      // Leaving at the first light pixel lists a row once and in rising order, so back() is the
      // lowest row with text and an empty list means no text at all.
      if (qGray(image.pixel(x, y)) > 128) {
        rows.push_back(y);
        break;
      }
    }
  }
  return rows;
}

// A title broken into two lines is shown whole inside the 120 x 120 box, also in fonts whose
// lines are taller than the box's 36-px title area (the fallback font for Chinese text).
TEST(LoadingFrame, ATwoLineTitleIsShownWholeInTheBox) {
  ChromeScope scope;
  const QString title = QString::fromUtf8("正在加载样例数据");
  QWidget loading_layer;
  loading_layer.resize(400, 300);
  LoadingFrame loading(&loading_layer);
  LoadingParams loading_params;
  loading_params.title = title;
  loading.SetTitle(loading_params);
  QWidget toast_layer;
  toast_layer.resize(400, 300);
  ToastFrame toast(&toast_layer);
  ToastParams toast_params;
  toast_params.icon = "success";
  toast_params.title = title;
  toast.SetParams(toast_params);
  const std::pair<const char*, QWidget*> boxes[] = {{"loading", &loading}, {"toast", &toast}};
  for (const auto& [name, box] : boxes) {
    box->parentWidget()->show();
    box->show();
    QLabel* label = name == std::string("loading") ? loading.TitleLabel() : toast.TitleLabel();
    // Without exactly one break there would be no second line to be cut, and the checks below
    // would prove nothing.
    ASSERT_EQ(label->text().count('\n'), 1) << name;
    // The text alone, on black.
    QImage picture(label->size(), QImage::Format_RGB32);
    picture.fill(Qt::black);
    // Only DrawChildren is passed, so the label's background is not painted and the black fill
    // stays behind the text.
    label->render(&picture, QPoint(), QRegion(), QWidget::DrawChildren);
    const std::vector<int> ink = LightRows(picture);
    ASSERT_FALSE(ink.empty()) << name;
    // A free row under the lowest light one shows that the text ended by itself and was not
    // clipped at the label's edge.
    EXPECT_LT(ink.back(), label->height() - 1) << name << ": the second line is cut off";
    EXPECT_LE(label->geometry().bottom(), 119) << name << ": the title leaves the box";
    EXPECT_EQ(box->size(), QSize(120, 120)) << name;
  }
}

TEST(ToastFrame, TextOnlyToastSizes) {
  ChromeScope scope;
  QWidget layer;
  layer.resize(800, 600);
  ToastFrame toast(&layer);
  ToastParams params;
  params.icon = "none";
  params.title = "Saved";
  toast.SetParams(params);
  EXPECT_EQ(toast.size(), QSize(150, 48));
  // 24 is half of the 48-px height, so the ends are half circles. Two lines of text make the box
  // 68 px high.
  EXPECT_TRUE(toast.styleSheet().contains("border-radius: 24px;"));
  EXPECT_EQ(toast.TitleLabel()->text(), "Saved");

  params.title = QString("A very long toast text that cannot fit on two lines of the box at all ").repeated(3);
  toast.SetParams(params);
  EXPECT_EQ(toast.size().height(), 68);
  EXPECT_EQ(toast.size().width(), 250);
  const QStringList lines = toast.TitleLabel()->text().split('\n');
  ASSERT_EQ(lines.size(), 2);
  EXPECT_TRUE(lines[1].endsWith("..."));
  const QFontMetrics metrics = toast.TitleLabel()->fontMetrics();
  EXPECT_LE(metrics.horizontalAdvance(lines[0]), 202);
  // Less the three dots, the two lines joined give the start of the title, so no character is lost
  // or doubled at the break.
  EXPECT_TRUE(params.title.startsWith(lines[0] + lines[1].chopped(3)));
}

TEST(ToastFrame, DurationZeroEndsOnTheNextPassNegativeNever) {
  ChromeScope scope;
  QWidget layer;
  ToastFrame toast(&layer);
  int closed = 0;
  toast.SetCloseCallback([&] { ++closed; });
  ToastParams params;
  params.duration = -1;
  toast.SetParams(params);
  EXPECT_FALSE(toast.HasTimer());
  params.duration = 0;
  // Zero still goes through a timer: the callback has not run when SetParams returns, only after
  // events are processed.
  toast.SetParams(params);
  EXPECT_TRUE(toast.HasTimer());
  EXPECT_EQ(closed, 0);
  EXPECT_TRUE(veltor_test::WaitFor([&] { return closed == 1; }, 1000));
  EXPECT_FALSE(toast.HasTimer());
  params.duration = 50;
  toast.SetParams(params);
  EXPECT_TRUE(toast.HasTimer());
  // Stopping is not closing: the timer ends and the callback is not called, so closed stays at 1.
  toast.StopTimer();
  EXPECT_FALSE(toast.HasTimer());
  EXPECT_EQ(closed, 1);
}

// ---- the action sheet

TEST(ActionSheet, ThreeItemsAtTheBottomAndTheirAnswers) {
  ChromeScope scope;
  QWidget layer;
  layer.resize(400, 700);
  layer.show();
  // index picks among the buttons of the same name. Of success and fail, the one that is null must
  // get no answer.
  struct Case {
    const char* button;
    int index;
    Json success;
    Json fail;
  };
  const Case cases[] = {{"actionSheetButton", 1, Json{{"tapIndex", 1}}, nullptr},
                        {"actionSheetButton", 2, Json{{"tapIndex", 2}}, nullptr},
                        {"actionSheetCancelButton", 0, nullptr, Json{{"errMsg", "fail cancel"}}}};
  for (const Case& c : cases) {
    Answers answers;
    std::vector<int> closed;
    auto* sheet = new ActionSheetFrame(&layer);
    sheet->SetCloseCallback([&](int index) { closed.push_back(index); });
    ActionSheetParams params;
    params.itemList = QStringList{"One", "Two", "Three"};
    params.itemColor = "url(x)";
    params.callbacks = answers.Callbacks();
    sheet->SetParams(std::move(params));
    sheet->show();
    // Four rows of 57 px are in view, one more than the items: 57 * 4 = 228. The sheet is 248
    // high, so its last 20 px lie below the layer's edge.
    EXPECT_EQ(sheet->geometry(), QRect(0, 700 - 228, 400, 248));
    const auto buttons = sheet->findChildren<QPushButton*>(c.button);
    EXPECT_TRUE(buttons.at(0)->styleSheet().contains("color: #000000;"));
    QTest::mouseClick(buttons.at(c.index), Qt::LeftButton);
    QTest::mouseClick(buttons.at(c.index), Qt::LeftButton);  // a second tap answers nothing
    if (c.success.is_null()) {
      EXPECT_TRUE(answers.success.empty());
      EXPECT_EQ(answers.fail, std::vector<Json>{c.fail});
      // Cancelling is reported to the owner as -1, since 0 is the first item.
      EXPECT_EQ(closed, std::vector<int>{-1});
    } else {
      EXPECT_EQ(answers.success, std::vector<Json>{c.success});
      EXPECT_TRUE(answers.fail.empty());
      EXPECT_EQ(closed, std::vector<int>{c.index});
    }
    // Its callbacks refer to answers and closed, which end with this round, while the layer would
    // keep the sheet alive.
    delete sheet;
  }
}

}  // namespace

int main(int argc, char** argv) { return veltor_test::RunChromeTests(argc, argv); }
