/*
 * Builds a bottom sheet of buttons from the script's parameters and answers the script call once.
 * SetParams takes the callbacks, sets pending_ and adds the rows; after that a click,
 * CancelPending or DropPending ends the call. Each of these paths tests and clears pending_ first,
 * so whichever comes first wins and the rest do nothing. Only clicks reach the close callback.
 */
#include "widgets/action_sheet_frame.h"

#include <QVBoxLayout>
#include <nlohmann/json.hpp>

#include "domain/log_category.h"
#include "widgets/chrome_color.h"
#include "widgets/hand_cursor.h"
#include "widgets/modal_params.h"
#include "widgets/plain_text.h"

namespace com::quandrel::veltor::widgets::modal {
namespace {

// One item row of 56 px plus the 1 px strip below it.
constexpr int kRow = 57;
// %1 is the text colour, used in all three states; %2 takes extra declarations for the normal
// state, such as corner radii.
constexpr char kItemStyle[] =
    "QPushButton{background-color: rgb(255,255,255);border: none;color: %1;text-align: center;font-size: 16px;%2}"
    "QPushButton:hover{background-color: rgb(250,250,250);color: %1;}"
    "QPushButton:pressed{background-color: rgb(236,236,236);color: %1;}";

}  // namespace

ActionSheetFrame::ActionSheetFrame(QWidget* parent) : QPushButton(parent) {
  setFlat(true);
  setFocusPolicy(Qt::NoFocus);
  setObjectName(QStringLiteral("actionSheetFrame"));
  setStyleSheet(QStringLiteral("QPushButton#actionSheetFrame{background-color: #f5f5f5;border: none;border-radius: 15px;}"));
  auto* layout = new QVBoxLayout(this);
  layout->setSpacing(0);
  layout->setContentsMargins(0, 0, 0, 0);
}

void ActionSheetFrame::SetParams(ActionSheetParams&& params) {
  // Set before Place, which computes the sheet's height from it.
  item_count_ = params.itemList.size();
  callbacks_ = std::move(params.callbacks);
  pending_ = true;
  // The colour is pasted into a style sheet, so text that fails the check is replaced with black.
  const QString colour = ChromeColor::IsSafe(params.itemColor) ? params.itemColor : QStringLiteral("#000000");
  Place();
  for (int i = 0; i < item_count_; ++i) {
    // Only the first row touches the sheet's rounded top edge and needs the same 15 px corners;
    // otherwise its square background would cover them.
    const QString radius =
        i == 0 ? QStringLiteral("border-top-left-radius: 15px;border-top-right-radius: 15px") : QString();
    QPushButton* item = AddRow(params.itemList.at(i), colour, radius, "actionSheetButton");
    connect(item, &QPushButton::clicked, this, [this, i] { OnItemClicked(i); });
    AddStrip(1, "background-color: #f5f5f5;");
  }
  AddStrip(9, "background-color: #f5f5f5;");
  QPushButton* cancel =
      AddRow(QStringLiteral("取消"), QStringLiteral("#000000"), QString(), "actionSheetCancelButton");
  connect(cancel, &QPushButton::clicked, this, [this] { OnCancelClicked(); });
  AddStrip(20, "background-color: #FFFFFF;");
}

// The sheet reaches 20 px below its parent, so its rounded bottom corners are cut off. With 3
// items in a parent 600 px high, the top is 600 - 57 * 4 = 372 and the height 57 * 3 + 77 = 248,
// which ends at 620. Without a parent nothing moves.
void ActionSheetFrame::Place() {
  if (parentWidget() == nullptr) return;
  const int w = parentWidget()->width();
  const int h = parentWidget()->height();
  setGeometry(0, h - kRow * (item_count_ + 1), w, kRow * item_count_ + 77);
}

QPushButton* ActionSheetFrame::AddRow(const QString& text, const QString& colour, const QString& radius,
                                      const char* name) {
  // The row is a child of the sheet, so Qt deletes it with the sheet; the returned pointer does
  // not own it.
  auto* button = new QPushButton(PlainText::ForButton(text), this);
  button->setObjectName(QString::fromLatin1(name));
  button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  button->setFixedHeight(56);
  button->setFocusPolicy(Qt::NoFocus);
  button->setStyleSheet(QString::fromLatin1(kItemStyle).arg(colour, radius));
  button->installEventFilter(this);
  layout()->addWidget(button);
  return button;
}

void ActionSheetFrame::AddStrip(int height, const char* style) {
  auto* strip = new QWidget(this);
  strip->setFixedHeight(height);
  strip->setStyleSheet(QString::fromLatin1(style));
  // A plain QWidget subclass or strip paints its style-sheet background reliably only with this
  // attribute.
  strip->setAttribute(Qt::WA_StyledBackground);
  layout()->addWidget(strip);
}

void ActionSheetFrame::OnItemClicked(int index) {
  if (!pending_) return;
  // Cleared before the answer goes out, so that a callback that comes back into the sheet finds no
  // pending call.
  pending_ = false;
  util::ApiCallbacks::Invoke(util::ApiResult::Success(nlohmann::json{{"tapIndex", index}}), std::move(callbacks_));
  if (close_callback_) close_callback_(index);
}

void ActionSheetFrame::OnCancelClicked() {
  if (!pending_) return;
  // CancelPending sends the fail answer; the close callback follows with -1, which no item index
  // can be.
  CancelPending();
  if (close_callback_) close_callback_(-1);
}

// Leaves the close callback alone, so a caller that replaces the sheet is not told of a close.
void ActionSheetFrame::CancelPending() {
  if (!pending_) return;
  pending_ = false;
  util::ApiCallbacks::Invoke(util::ApiResult::Fail(nlohmann::json{{"errMsg", "fail cancel"}}), std::move(callbacks_));
}

void ActionSheetFrame::DropPending() {
  if (!pending_) return;
  pending_ = false;
  // Replacing the callbacks releases whatever they captured, without invoking them.
  callbacks_ = util::ApiCallbacks();
  VT_LOG(Info) << "action sheet discarded without an answer";
}

bool ActionSheetFrame::eventFilter(QObject* watched, QEvent* event) {
  HandCursor::Follow(event, qobject_cast<QWidget*>(watched));
  // The filter only watches for the cursor; the result comes from the base class.
  return QPushButton::eventFilter(watched, event);
}

}  // namespace com::quandrel::veltor::widgets::modal
