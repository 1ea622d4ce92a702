/*
 * Shows one reusable modal dialog whose height follows its text. The constructor builds the widget
 * tree once, and SetParams then refills it for each dialog: texts, colours and visibility first,
 * then SizeAreas to measure the labels, then Fit to set the final heights and position. Fit works
 * from the label heights left by SizeAreas, so it can run again by itself when the parent changes
 * size. Button clicks go to the result callback as a bool.
 */
#include "widgets/modal_widget.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>

#include "widgets/chrome_color.h"
#include "widgets/hand_cursor.h"
#include "widgets/modal_params.h"
#include "widgets/plain_text.h"

namespace com::quandrel::veltor::widgets::modal {
namespace {

// The frame is 10 px wider and higher than the white centre, which sits at (5, 5), so a 5-px
// margin stays on every side: 340 against 330, and 250 against 240 at the least height.
constexpr int kWidth = 340;
constexpr int kCenterWidth = 330;
constexpr int kTopSpace = 25;
constexpr int kTitleGap = 10;
constexpr int kButtonHeight = 56;
constexpr int kMinCenterHeight = 240;

// "%1" takes the text colour. Only the bottom-left corner is rounded, because the confirm button
// covers the right one; a confirm button that stands alone uses the third style, which rounds
// both.
constexpr char kCancelStyle[] =
    "QPushButton {color: %1;font-size: 16px;border: 0;border-bottom-left-radius: 8px;background-color: #FFFFFF;}"
    "QPushButton:hover {background-color: #F2F2F2;}QPushButton:pressed {background-color: #D9D9D9;}";
constexpr char kConfirmStyle[] =
    "QPushButton {color: %1;font-size: 16px;border: 0;border-bottom-right-radius: 8px;background-color: #FFFFFF;}"
    "QPushButton:hover{background-color: #F2F2F2;}QPushButton:pressed{background-color: #D9D9D9;}";
constexpr char kConfirmAloneStyle[] =
    "QPushButton {color: %1;font-size: 16px;border: 0;border-bottom-right-radius: 8px;border-bottom-left-radius: "
    "8px;background-color: #FFFFFF;}QPushButton:hover{background-color: #F2F2F2;}QPushButton:pressed{"
    "background-color: #D9D9D9;}";
constexpr char kDividerStyle[] = "background-color: rgba(0,0,0,26);";

QLabel* MakeLabel(QWidget* parent, const char* style) {
  auto* label = new QLabel(parent);
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  label->setStyleSheet(QString::fromLatin1(style));
  QFont font = label->font();
  font.setStyleStrategy(QFont::PreferAntialias);
  label->setFont(font);
  return label;
}

// The label is not resized by the area, so it keeps the size that SizeAreas computes, and a label
// taller than the area scrolls. setWidget hands the label to the area, which is why the labels are
// created without a parent.
QScrollArea* MakeArea(QWidget* parent, QLabel* label, const QString& style) {
  auto* area = new QScrollArea(parent);
  area->setStyleSheet(style);
  area->setFrameShape(QFrame::NoFrame);
  area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  area->setWidgetResizable(false);
  area->setWidget(label);
  area->setFixedWidth(kCenterWidth);
  return area;
}

// The colour is inserted into style sheet text, where a bad value could break the whole rule, so
// one that IsSafe rejects gives way to the fallback.
QString ColourOr(const QString& colour, const char* fallback) {
  return ChromeColor::IsSafe(colour) ? colour : QString::fromLatin1(fallback);
}

}  // namespace

ModalWidget::ModalWidget(QWidget* parent)
    : QFrame(parent), center_frame_(new QPushButton(this)), title_label_(nullptr), content_label_(nullptr) {
  setObjectName(QStringLiteral("modalFrame"));
  setFixedWidth(kWidth);
  setMinimumHeight(250);
  center_frame_->setObjectName(QStringLiteral("centerFrame"));
  center_frame_->setStyleSheet(QStringLiteral("QPushButton#centerFrame {background-color: #FFFFFF;border-radius: 8px;}"));
  // Neither this frame, itself a push button, nor the two action buttons take keyboard focus.
  center_frame_->setFocusPolicy(Qt::NoFocus);
  center_frame_->move(5, 5);
  center_frame_->setFixedWidth(kCenterWidth);
  center_frame_->setMinimumHeight(kMinCenterHeight);

  title_label_ = MakeLabel(nullptr,
                           "font-family: PingFangSC-Medium;margin-top: 0px;margin-left: 24px;margin-right: 24px;"
                           "font-size: 17px;font-weight: bold;color: #353535;");
  title_label_->setAlignment(Qt::AlignCenter);
  title_area_ = MakeArea(center_frame_, title_label_,
                         QStringLiteral("background-color: #FFFFFF;border:0px;border-radius: 8px;"));
  title_area_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

  content_label_ = MakeLabel(nullptr,
                             "opacity: 0.5;margin-top: 16px;margin-left: 24px;margin-right: 24px;"
                             "margin-bottom: 32px;font-size: 17px;color: #000000;");
  content_label_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  content_area_ = MakeArea(
      center_frame_, content_label_,
      QStringLiteral("QScrollArea, QWidget#qt_scrollarea_viewport, QLabel{background-color: #FFFFFF;border:0px;}"));
  // The bar's rules sit on the bar itself: under the centre frame, a push button with a
  // style sheet of its own, rules for the bar on the area never reach it (it kept the plain
  // 14-px bar with arrows).
  content_area_->verticalScrollBar()->setStyleSheet(
      QStringLiteral("QScrollBar:vertical{width: 20px;margin: 15px 18px 0px 0px;background: transparent;}"
                     "QScrollBar::handle:vertical{background: #d8d8d8;border-radius: 1px;}"
                     "QScrollBar::add-line:vertical,QScrollBar::sub-line:vertical{height: 0px;}"));
  content_area_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);

  auto* divider = new QWidget(center_frame_);
  divider->setFixedHeight(1);
  divider->setStyleSheet(QString::fromLatin1(kDividerStyle));
  // The buttons must exist before the layout below, which takes button_frame_ as its last row.
  BuildButtons();

  // The rows add up to the sum in Fit: top space, title, gap, content, 1-px divider, buttons. A
  // row added or resized here has to be counted there too, or the centre frame gets the wrong
  // height.
  auto* layout = new QVBoxLayout(center_frame_);
  layout->setSpacing(0);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addSpacing(kTopSpace);
  layout->addWidget(title_area_);
  layout->addSpacing(kTitleGap);
  layout->addWidget(content_area_);
  layout->addWidget(divider);
  layout->addWidget(button_frame_);
}

void ModalWidget::BuildButtons() {
  button_frame_ = new QWidget(center_frame_);
  button_frame_->setObjectName(QStringLiteral("buttonFrame"));
  button_frame_->setFixedHeight(kButtonHeight);
  cancel_button_ = new QPushButton(button_frame_);
  cancel_button_->setObjectName(QStringLiteral("ModalDialogLeftButton"));
  confirm_button_ = new QPushButton(button_frame_);
  confirm_button_->setObjectName(QStringLiteral("ModalDialogRightButton"));
  button_divider_ = new QWidget(button_frame_);
  button_divider_->setFixedWidth(1);
  button_divider_->setStyleSheet(QString::fromLatin1(kDividerStyle));
  auto* buttons = new QHBoxLayout(button_frame_);
  buttons->setSpacing(0);
  buttons->setContentsMargins(0, 0, 0, 0);
  // The order is the order on screen, left to right. Both buttons expand, so they share the width,
  // and when cancel and the divider are hidden confirm fills the row.
  for (QWidget* item : {static_cast<QWidget*>(cancel_button_), button_divider_,
                        static_cast<QWidget*>(confirm_button_)}) {
    buttons->addWidget(item);
  }
  for (QPushButton* button : {cancel_button_, confirm_button_}) {
    button->setFixedHeight(kButtonHeight);
    button->setFocusPolicy(Qt::NoFocus);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    button->installEventFilter(this);
  }
  connect(cancel_button_, &QPushButton::clicked, this, &ModalWidget::OnCancelClicked);
  connect(confirm_button_, &QPushButton::clicked, this, &ModalWidget::OnConfirmClicked);
}

// Every property that depends on the dialog is set again, since the widget still carries the
// previous one's values. Texts and font weight come before SizeAreas because the label heights
// depend on them. The callbacks in params are not used here; clicks reach only the result
// callback.
void ModalWidget::SetParams(const ModalParams& params) {
  title_label_->setText(params.title);
  content_label_->setText(params.content);
  cancel_button_->setText(PlainText::ForButton(params.cancelText));
  confirm_button_->setText(PlainText::ForButton(params.confirmText));
  cancel_button_->setStyleSheet(QString::fromLatin1(kCancelStyle).arg(ColourOr(params.cancelColor, "#000000")));
  // Without a cancel button its divider goes too, and confirm takes the style with both bottom
  // corners rounded.
  cancel_button_->setVisible(params.showCancel);
  button_divider_->setVisible(params.showCancel);
  const char* confirm_style = params.showCancel ? kConfirmStyle : kConfirmAloneStyle;
  confirm_button_->setStyleSheet(QString::fromLatin1(confirm_style).arg(ColourOr(params.confirmColor, "#576B95")));
  // An empty title hides its area, and Fit then counts 0 for it, though the gap below stays.
  title_area_->setVisible(!params.title.isEmpty());
  QFont font = content_label_->font();
  font.setWeight(params.contentBold ? QFont::Bold : QFont::Normal);
  content_label_->setFont(font);
  SizeAreas();
  Fit();
}

void ModalWidget::SizeAreas() {
  for (QLabel* label : {title_label_, content_label_}) {
    // The style sheet's font and margins must be applied before the height is measured, and a
    // widget not shown yet may not be polished.
    label->ensurePolished();
    // A label answers heightForWidth no lower than its minimum height, which the previous
    // dialog's text fixed: free it first, or a short dialog keeps a long one's height.
    label->setMinimumSize(0, 0);
    label->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    label->setFixedSize(kCenterWidth, label->heightForWidth(kCenterWidth));
  }
  title_area_->setFixedHeight(title_label_->height());
  content_area_->setFixedHeight(content_label_->height());
  // A new dialog starts at the top, even if the previous one was left scrolled down.
  content_area_->verticalScrollBar()->setValue(0);
}

void ModalWidget::Fit() {
  // isVisibleTo ignores whether the dialog itself is shown, so the title counts correctly while
  // the dialog is still hidden.
  const int title = title_area_->isVisibleTo(this) ? title_area_->height() : 0;
  // With a 24-px title this is 25 + 24 + 10 + 1 + 56 = 116, so the content gets at least 240 - 116
  // = 124 px.
  const int fixed = kTopSpace + title + kTitleGap + 1 + kButtonHeight;
  // Taken from the label, not the area: the area may still hold a height capped by an earlier
  // call.
  int content = content_label_->height();
  // A short dialog keeps its minimum height: the content area takes the rest.
  content = std::max(content, kMinCenterHeight - fixed);
  const int space = parentWidget() != nullptr ? parentWidget()->height() : 0;
  const int limit = space - 160;
  // In a parent 600 px high the limit is 440; with fixed parts of 116 the content stops at 324 px
  // and scrolls. The content never goes below 0, so in a very low parent the fixed parts alone
  // exceed the limit.
  if (parentWidget() != nullptr && fixed + content > limit) content = std::max(0, limit - fixed);
  content_area_->setFixedHeight(content);
  const int h = fixed + content;
  center_frame_->setFixedHeight(h);
  const int width = parentWidget() != nullptr ? parentWidget()->width() : kWidth;
  setGeometry((width - kWidth) / 2, (space - h - 10) / 2, kWidth, h + 10);
}

// Reports the button's own setting, also while the whole dialog is hidden.
bool ModalWidget::HasCancel() const { return cancel_button_->isVisibleTo(this); }

// The dialog does not hide itself on a click; that is left to the callback. Without a callback a
// click does nothing.
void ModalWidget::OnCancelClicked() {
  if (result_callback_) result_callback_(false);
}

void ModalWidget::OnConfirmClicked() {
  if (result_callback_) result_callback_(true);
}

// Only the cursor reacts here; the base filter returns false, so the buttons still receive their
// events.
bool ModalWidget::eventFilter(QObject* watched, QEvent* event) {
  HandCursor::Follow(event, qobject_cast<QWidget*>(watched));
  return QFrame::eventFilter(watched, event);
}

}  // namespace com::quandrel::veltor::widgets::modal
