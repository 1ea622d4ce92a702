/*
 * Keeps every overlay frame as a child of one mask layer and recomputes, after each change, the
 * mask's level, the area the layer covers and whether it holds the keyboard. Show paths cover the
 * anchor, raise their frame, re-place toast and loading box and end in ShowTail; most hide paths
 * hide the frame, then run ApplyMaskRule and FadeOutIfIdle. Timers of 10 ms show or hide the layer
 * itself. Toast and loading box share the single flag masked_, so the order in which they replace
 * each other matters.
 */
#include "widgets/modal_manager.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QThread>
#include <QTimer>

#include "app/veltor_service.h"
#include "domain/log_category.h"
#include "storage/settings_repository.h"
#include "widgets/action_sheet_frame.h"
#include "widgets/authorize_info_widget.h"
#include "widgets/authorize_widget.h"
#include "widgets/key_hold.h"
#include "widgets/loading_frame.h"
#include "widgets/modal_widget.h"
#include "widgets/toast_frame.h"

namespace com::quandrel::veltor::widgets {
namespace {

constexpr double kDialogLevel = 0.9;
// The smallest level that still blocks the page: SetMaskOpacity hides the button for anything
// below 0.01, and clicks would then pass through.
constexpr double kMaskedLevel = 0.01;
// Only a delay before the layer is shown or hidden; the opacity isn't animated.
constexpr int kFadeMs = 10;
// Has to match the 120 x 120 geometry LoadingFrame gives itself, because LoadingPoint centres with
// this number and not with the frame's size.
constexpr int kLoadingSide = 120;

}  // namespace

ModalManager::ModalManager(QWidget* parent)
    : ModalMaskWidget(parent), dialog_(new modal::ModalWidget(this)), loading_(new modal::LoadingFrame(this)),
      toast_(new modal::ToastFrame(this)), key_hold_(new KeyHold(this, true)) {
  hide();
  // Creates the mask button, without which SetMaskOpacity does nothing, so it has to precede the
  // first use of the mask rule.
  SetClickCallback([this] { OnMaskClicked(); }, kMaskedLevel);
  dialog_->hide();
  loading_->hide();
  toast_->hide();
  dialog_->SetResultCallback([this](bool confirmed) { OnModalResult(confirmed); });
  toast_->SetCloseCallback([this] { OnToastTimeout(); });
}

ModalManager::~ModalManager() = default;

modal::ActionSheetFrame* ModalManager::ActionSheet() const { return action_sheet_.data(); }
modal::AuthorizeWidget* ModalManager::Authorize() const { return authorize_.data(); }
modal::AuthorizeInfoWidget* ModalManager::AuthorizeInfo() const { return authorize_info_.data(); }

void ModalManager::SetAnchorWidget(QWidget* anchor) { anchor_ = anchor; }

// The pointer is guarded, so an anchor that has been destroyed also falls back to the parent.
QWidget* ModalManager::Anchor() const {
  // Before the window names its page area the layer covers the whole window.
  return anchor_ != nullptr ? anchor_.data() : parentWidget();
}

// Asks about visibility relative to the layer, so a frame counts as shown even while the layer
// itself is hidden. RestoreWindow depends on this, and so does the mask rule in the 10 ms before a
// new layer appears.
bool ModalManager::Shown(const QWidget* frame) const { return frame != nullptr && frame->isVisibleTo(this); }

bool ModalManager::DialogLikeShown() const {
  return Shown(dialog_) || Shown(action_sheet_) || Shown(authorize_) || Shown(authorize_info_);
}

void ModalManager::ApplyMaskRule() {
  SetMaskOpacity(DialogLikeShown() ? kDialogLevel : (masked_ ? kMaskedLevel : 0.0));
  UpdateKeyHold();
}

// Both conditions are needed, since a dialog can count as shown on a hidden layer. Code that shows
// or hides the layer therefore has to call this again afterwards.
void ModalManager::UpdateKeyHold() {
  if (DialogLikeShown() && isVisible()) {
    key_hold_->Engage();
  } else {
    key_hold_->Release();
  }
}

// Last step of a show path: the frame must already be shown, because the mask rule reads which
// frames are up.
void ModalManager::ShowTail() {
  ApplyMaskRule();
  QTimer::singleShot(kFadeMs, this, &ModalManager::OnShowTimeout);
}

void ModalManager::FadeOutIfIdle() {
  // Comes before the early return: when the last dialog goes while a toast stays, the layer
  // remains but the keyboard has to be released.
  UpdateKeyHold();
  if (DialogLikeShown() || Shown(loading_) || Shown(toast_)) return;
  QTimer::singleShot(kFadeMs, this, &ModalManager::OnHideTimeout);
}

void ModalManager::OnShowTimeout() {
  show();
  raise();
  // The call made in ShowTail may have found the layer still hidden and engaged nothing; only now
  // can the hold take effect.
  UpdateKeyHold();
  emit ModalVisible(true);
}

void ModalManager::OnHideTimeout() {
  hide();
  UpdateKeyHold();
  emit ModalVisible(false);
}

// A click on the dimmed area ends here and closes nothing.
void ModalManager::OnMaskClicked() {}

// Raising also moves the frame to the end of children(), the order TopFrame reads to find the
// dialog on top.
void ModalManager::RaiseFrame(QWidget* frame) {
  frame->show();
  frame->raise();
}

// ---- placement

QPoint ModalManager::LoadingPoint() const {
  // The box sits above the middle by a fifth of its centred offset. In a 400 x 700 anchor c is
  // (700 - 120) / 2 = 290, which gives the point (140, 232).
  const QWidget* anchor = Anchor();
  if (anchor == nullptr) return QPoint();
  const int c = (anchor->height() - kLoadingSide) / 2;
  return QPoint((anchor->width() - kLoadingSide) / 2, c - c / 5);
}

QPoint ModalManager::ToastPoint() const {
  const QWidget* anchor = Anchor();
  if (anchor == nullptr) return QPoint();
  // The same proportion as the loading box, taken from the toast's real height: 600 px of free
  // height give 300 - 60 = 240.
  const int free = anchor->height() - toast_->height();
  return QPoint((anchor->width() - toast_->width()) / 2, free / 2 - free / 10);
}

void ModalManager::PlaceLight(QWidget* frame, const QPoint& point) {
  // A masked frame is left alone, because its layer has to keep covering the whole anchor to block
  // the page.
  if (masked_ || !Shown(frame) || Anchor() == nullptr) return;
  if (!DialogLikeShown()) {
    // The point is in anchor coordinates. With no dialog up the layer itself moves there and the
    // frame sits at its origin: a loading box at (140, 232) gives a 120 x 120 layer at that spot.
    // Under a dialog the layer spans the anchor, so the frame takes the point directly.
    SetGeometryInAnchor(Anchor(), point.x(), point.y(), frame->width(), frame->height());
    frame->move(0, 0);
  } else {
    FollowAnchor(Anchor());
    frame->move(point);
  }
}

void ModalManager::PlaceToast() {
  if (Anchor() != nullptr) PlaceLight(toast_, ToastPoint());
}

void ModalManager::PlaceLoading() {
  if (Anchor() != nullptr) PlaceLight(loading_, LoadingPoint());
}

void ModalManager::SyncGeometry() {
  if (anchor_ == nullptr) return;
  // The layer first takes the full anchor; the two calls after it shrink it again around an
  // unmasked toast or loading box when no dialog is up.
  FollowAnchor(anchor_);
  PlaceToast();
  PlaceLoading();
}

void ModalManager::Relayout() {
  if (Anchor() == nullptr) return;
  FollowAnchor(Anchor());
  if (Shown(dialog_)) dialog_->Fit();
  // PlaceLight skips masked frames, so they are moved here; the layer spans the anchor at this
  // point, and anchor coordinates are also layer coordinates.
  if (masked_) {
    if (Shown(loading_)) loading_->move(LoadingPoint());
    if (Shown(toast_)) toast_->move(ToastPoint());
  }
  if (Shown(action_sheet_)) action_sheet_->Place();
}

// ---- dialogs

void ModalManager::ShowModal(ModalParams&& params) {
  Q_ASSERT(QThread::currentThread() == thread());
  // Only the oldest entry is tested, so such a dialog turns newcomers away once it heads the
  // queue. A dropped dialog is logged and never queued.
  if (!queue_.empty() && queue_.front().isErrorMessageModal) {
    VT_LOG(Info) << "showModal dropped behind the leave-page confirmation:" << params.title;
    return;
  }
  queue_.push_back(std::move(params));
  ShowNewest();
}

// Needs a non-empty queue. One dialog widget serves all entries: if B arrives while A is open, the
// widget is refilled with B, and once B is answered it is filled with A again.
void ModalManager::ShowNewest() {
  FollowAnchor(Anchor());
  dialog_->SetParams(queue_.back());
  RaiseFrame(dialog_);
  PlaceToast();
  PlaceLoading();
  ShowTail();
}

void ModalManager::OnModalResult(bool confirmed) {
  Q_ASSERT(QThread::currentThread() == thread());
  // A result can arrive after HideAll has emptied the queue; taking back() of an empty deque would
  // be undefined behaviour.
  if (queue_.empty()) return;
  // The entry leaves the queue before its callback runs, so a dialog the callback queues
  // stays in the queue and is shown below.
  ModalParams answered = std::move(queue_.back());
  queue_.pop_back();
  const nlohmann::json answer{{"content", ""}, {"confirm", confirmed}, {"cancel", !confirmed}};
  util::ApiCallbacks::Invoke(util::ApiResult::Success(answer), std::move(answered.callbacks));
  // Tested after the callback, which may have queued another dialog or emptied the queue through
  // HideAll.
  if (!queue_.empty()) {
    ShowNewest();
    return;
  }
  dialog_->hide();
  PlaceToast();
  PlaceLoading();
  ApplyMaskRule();
  FadeOutIfIdle();
}

// ---- loading and toast

void ModalManager::ShowLoading(const LoadingParams& params) {
  // Set before anything is placed, because PlaceLight and the mask rule read it. The frame shown
  // last decides the flag for both toast and loading box.
  masked_ = params.mask;
  FollowAnchor(Anchor());
  // This position is final for a masked box, which PlaceLoading leaves alone; an unmasked one is
  // placed again below.
  loading_->move(LoadingPoint());
  loading_->StartAnimation();
  loading_->TitleLabel()->setVisible(!params.title.isEmpty());
  loading_->SetTitle(params);
  // The toast gives way; its timer must not end the loading box's mask later.
  toast_->StopTimer();
  toast_->hide();
  toast_->StopAnimation();
  RaiseFrame(loading_);
  PlaceLoading();
  ShowTail();
}

void ModalManager::HideLoading(bool no_conflict) {
  // With no_conflict set and a toast up, the flag now belongs to the toast and is kept. If a
  // masked toast has replaced the loading box, a late HideLoading(true) leaves both the toast and
  // its mask; HideLoading(false) takes down both frames.
  if (!(no_conflict && Shown(toast_))) masked_ = false;
  loading_->hide();
  loading_->StopAnimation();
  if (!no_conflict) {
    toast_->hide();
    toast_->StopAnimation();
  }
  ApplyMaskRule();
  FadeOutIfIdle();
}

void ModalManager::ShowToast(const ToastParams& params) {
  masked_ = params.mask;
  FollowAnchor(Anchor());
  toast_->hide();
  toast_->SetParams(params);
  // Follows SetParams because ToastPoint centres by the toast's current width and height.
  toast_->move(ToastPoint());
  loading_->hide();
  loading_->StopAnimation();
  RaiseFrame(toast_);
  toast_->StartAnimation();
  PlaceToast();
  ShowTail();
}

void ModalManager::HideToast(bool no_conflict) {
  // Mirror of HideLoading: a loading box that is up keeps its mask when no_conflict is set.
  if (!(no_conflict && Shown(loading_))) masked_ = false;
  toast_->hide();
  toast_->StopAnimation();
  if (!no_conflict) {
    loading_->hide();
    loading_->StopAnimation();
  }
  ApplyMaskRule();
  FadeOutIfIdle();
}

void ModalManager::OnToastTimeout() {
  // Cleared without checking for a loading box, which works because ShowLoading stops the toast's
  // timer before it shows one.
  masked_ = false;
  toast_->hide();
  toast_->StopAnimation();
  ApplyMaskRule();
  FadeOutIfIdle();
}

// ---- action sheet

void ModalManager::ShowActionSheet(ActionSheetParams&& params) {
  if (action_sheet_ != nullptr) {
    // A sheet still waiting for a tap is answered as cancelled, never left hanging.
    action_sheet_->CancelPending();
    action_sheet_->hide();
    // Deferred deletion, since this call may come from inside one of the old sheet's own handlers.
    action_sheet_->deleteLater();
  }
  auto* sheet = new modal::ActionSheetFrame(this);
  action_sheet_ = sheet;
  // The callback carries its sheet, so a close that arrives from a replaced sheet can be told from
  // one of the current sheet.
  sheet->SetCloseCallback([this, sheet](int index) { OnActionSheetClosed(sheet, index); });
  FollowAnchor(Anchor());
  sheet->SetParams(std::move(params));
  SetMaskOpacity(kDialogLevel);
  RaiseFrame(sheet);
  PlaceToast();
  PlaceLoading();
  ShowTail();
}

void ModalManager::OnActionSheetClosed(modal::ActionSheetFrame* sheet, int) {
  // A replaced sheet must not hide its successor; in that case only placement, mask and keyboard
  // are brought up to date.
  if (sheet == action_sheet_) sheet->hide();
  PlaceToast();
  PlaceLoading();
  ApplyMaskRule();
  FadeOutIfIdle();
}

// ---- authorisation

void ModalManager::EndUndecidedAuthorize(const char* why) {
  if (!authorize_result_) return;
  VT_LOG(Info) << "authorisation ended without a decision:" << why;
  // Moved out before the call, because the callback may open a new sheet and store a new result.
  // The explicit null matters too: a moved-from std::function has an unspecified state, and other
  // methods test this member to see whether a request is pending.
  std::function<void(bool)> result = std::move(authorize_result_);
  authorize_result_ = nullptr;
  result(false);
}

void ModalManager::ShowAuthorize(AuthorizeRequest&& request, const nlohmann::json& privacy,
                                 std::function<void(bool)> result) {
  std::function<void(bool)> replaced = std::move(authorize_result_);
  authorize_result_ = std::move(result);
  // The info page goes as well, as it belongs to the request being replaced.
  for (QWidget* old : {static_cast<QWidget*>(authorize_), static_cast<QWidget*>(authorize_info_)}) {
    if (old == nullptr) continue;
    old->hide();
    old->deleteLater();
  }
  auto* sheet = new modal::AuthorizeWidget(this);
  authorize_ = sheet;
  SetMaskOpacity(kDialogLevel);
  FollowAnchor(Anchor());
  sheet->Init(
      std::move(request), privacy,
      [this, sheet](const QString& key, bool accepted) { OnAuthorizeDecision(sheet, key, accepted); },
      [this](const AuthorizeRequest& pending, const nlohmann::json& data) { OnAuthorizeInfo(pending, data); });
  RaiseFrame(sheet);
  PlaceToast();
  PlaceLoading();
  ShowTail();
  // The replaced request is answered only once the new sheet is fully up, so a callback that asks
  // again meets a complete state.
  if (replaced) {
    VT_LOG(Info) << "authorisation ended without a decision: replaced by a new request";
    replaced(false);
  }
}

void ModalManager::OnAuthorizeDecision(modal::AuthorizeWidget* sheet, const QString& key, bool accepted) {
  // Drops a decision from a replaced sheet and a second one from the same sheet, whose result has
  // already been used up.
  if (sheet != authorize_ || !authorize_result_) return;
  sheet->hide();
  PlaceToast();
  PlaceLoading();
  ApplyMaskRule();
  FadeOutIfIdle();
  // One row per app and key: app "demo" with key "camera" gives "demo:authorize:camera", holding
  // "accept" or "reject". It is written before the callback runs, and a failed write is only
  // logged; the callback still gets the decision.
  const QString row = service::VelTorService::GetInstance().GetConfig().app_id_ + QStringLiteral(":authorize:") + key;
  const QString value = accepted ? QStringLiteral("accept") : QStringLiteral("reject");
  if (!service::SettingsRepository::SetByAppstore(QString::fromLatin1(service::SettingsRepository::kAllScope), row,
                                                  value)) {
    VT_LOG(Warning) << "authorisation decision not stored:" << row;
  }
  std::function<void(bool)> result = std::move(authorize_result_);
  authorize_result_ = nullptr;
  result(accepted);
}

void ModalManager::OnAuthorizeInfo(const AuthorizeRequest&, const nlohmann::json& privacy) {
  ShowAuthorizeInfo(nlohmann::json(privacy));
}

// The authorisation sheet stays shown underneath with its result pending, so leaving this page
// brings it back into view.
void ModalManager::ShowAuthorizeInfo(const nlohmann::json& privacy) {
  if (authorize_info_ != nullptr) {
    authorize_info_->hide();
    authorize_info_->deleteLater();
  }
  auto* page = new modal::AuthorizeInfoWidget(this);
  authorize_info_ = page;
  SetMaskOpacity(kDialogLevel);
  FollowAnchor(Anchor());
  page->Init(privacy, [this] { OnPrivacyLink(); }, [this](bool visible) { OnAuthorizeInfoBack(visible); });
  RaiseFrame(page);
  PlaceToast();
  PlaceLoading();
  ShowTail();
}

void ModalManager::OnAuthorizeInfoBack(bool visible) {
  if (authorize_info_ != nullptr) authorize_info_->setVisible(visible);
  PlaceToast();
  PlaceLoading();
}

void ModalManager::OnPrivacyLink() {
  if (authorize_ != nullptr) authorize_->hide();
  PlaceToast();
  PlaceLoading();
  if (authorize_info_ != nullptr) authorize_info_->hide();
  PlaceToast();
  PlaceLoading();
  ApplyMaskRule();
  FadeOutIfIdle();
  emit PrivacyGuideLinkClick();
  // Comes last, when the frames are hidden and the signal is out, because the result callback may
  // open a new sheet.
  EndUndecidedAuthorize("the privacy guide was opened");
}

// ---- the whole layer

void ModalManager::HideAll() {
  for (const ModalParams& discarded : queue_) {
    VT_LOG(Info) << "showModal discarded unanswered:" << discarded.title;
  }
  queue_.clear();
  masked_ = false;
  toast_->StopTimer();
  dialog_->hide();
  loading_->hide();
  loading_->StopAnimation();
  toast_->hide();
  toast_->StopAnimation();
  if (action_sheet_ != nullptr) {
    action_sheet_->DropPending();
    action_sheet_->hide();
  }
  if (authorize_ != nullptr) authorize_->hide();
  if (authorize_info_ != nullptr) authorize_info_->hide();
  FadeOutIfIdle();
  EndUndecidedAuthorize("all dialogs were hidden");
}

void ModalManager::HideWindow() {
  // Passing false also takes down the loading box and clears masked_. Dialogs keep their shown
  // state, which RestoreWindow looks for.
  HideToast(false);
  hide();
  UpdateKeyHold();
}

void ModalManager::RestoreWindow() {
  if (!DialogLikeShown() && !Shown(loading_) && !Shown(toast_)) return;
  show();
  raise();
  UpdateKeyHold();
}

void ModalManager::closeEvent(QCloseEvent* event) {
  // The close is refused and the layer only hidden, so its frames and the queue survive.
  event->ignore();
  hide();
  UpdateKeyHold();
  emit ModalVisible(false);
}

// ---- keys

QWidget* ModalManager::TopFrame() const {
  const QObjectList& stack = children();  // bottom first: a raised frame moves to the end
  for (auto it = stack.crbegin(); it != stack.crend(); ++it) {
    auto* frame = qobject_cast<QWidget*>(*it);
    if (frame == nullptr || !Shown(frame)) continue;
    // Toast, loading box and mask button are children too but are passed over, so Escape reaches a
    // dialog even with a toast above it.
    if (frame == dialog_ || frame == action_sheet_ || frame == authorize_ || frame == authorize_info_) return frame;
  }
  return nullptr;
}

void ModalManager::CancelTop() {
  QWidget* top = TopFrame();
  if (top == nullptr) return;
  if (top == dialog_) {
    if (dialog_->HasCancel()) dialog_->OnCancelClicked();
  } else if (top == action_sheet_) {
    action_sheet_->OnCancelClicked();
  } else if (top == authorize_info_) {
    authorize_info_->OnBackClicked();
  } else if (top == authorize_) {
    // Dismissed, not refused: nothing is stored, so the applet may ask again.
    authorize_->hide();
    PlaceToast();
    PlaceLoading();
    ApplyMaskRule();
    FadeOutIfIdle();
    EndUndecidedAuthorize("the sheet was dismissed with Escape");
  }
}

void ModalManager::keyPressEvent(QKeyEvent* event) {
  // Without the hold the base class leaves the key unaccepted, and Qt offers it to the parent
  // widget.
  if (!key_hold_->Engaged()) {
    ModalMaskWidget::keyPressEvent(event);
    return;
  }
  // Every key ends here while a dialog shows; a held key answers once, not every dialog
  // of the queue in turn.
  event->accept();
  if (event->isAutoRepeat()) return;
  if (event->key() == Qt::Key_Escape) {
    CancelTop();
  } else if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && TopFrame() == dialog_) {
    dialog_->OnConfirmClicked();
  }
}

}  // namespace com::quandrel::veltor::widgets
