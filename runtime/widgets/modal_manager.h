#pragma once

#include <QObject>
#include <QPointer>
#include <deque>
#include <functional>
#include <nlohmann/json.hpp>

#include "widgets/modal_mask_widget.h"
#include "widgets/modal_params.h"

namespace com::quandrel::veltor::widgets {

namespace modal {
class ActionSheetFrame;
class AuthorizeInfoWidget;
class AuthorizeWidget;
class LoadingFrame;
class ModalWidget;
class ToastFrame;
}  // namespace modal

class KeyHold;

// Everything the applet window puts over its page area: the modal dialogs (a queue whose
// newest entry is shown and answered first), the loading box, the toast, the action sheet
// and the authorisation sheets, over a grey mask whose level depends on what is shown
// (0.9 under a dialog-like frame, 0.01 under a masked toast or loading box, else 0, when
// clicks pass to the page). While a dialog-like frame shows, the layer holds the keyboard:
// the page gets no key, Escape cancels the frame on top (where it has a cancel) and Enter
// confirms a dialog. One per applet window, a child widget raised over it; main thread only.
class ModalManager : public ModalMaskWidget {
  Q_OBJECT

 public:
  explicit ModalManager(QWidget* parent);
  ~ModalManager() override;

  // The widget whose area the layer covers (the window's page area).
  void SetAnchorWidget(QWidget* anchor);

  void ShowModal(ModalParams&& params);
  void ShowLoading(const LoadingParams& params);
  void HideLoading(bool no_conflict);
  void ShowToast(const ToastParams& params);
  void HideToast(bool no_conflict);
  void ShowActionSheet(ActionSheetParams&& params);
  // Shows a new authorisation sheet; result receives the user's decision (false, with
  // nothing stored, when the sheet ends without one).
  void ShowAuthorize(AuthorizeRequest&& request, const nlohmann::json& privacy, std::function<void(bool)> result);
  void ShowAuthorizeInfo(const nlohmann::json& privacy);
  // Empties the dialog queue (unanswered) and hides every frame.
  void HideAll();
  // On minimise: hides toast and loading box, then the layer.
  void HideWindow();
  // After the window is restored: shows the layer again when a frame is still up.
  void RestoreWindow();
  // Follows the anchor and re-places toast and loading box (window moved).
  void SyncGeometry();
  // Follows the anchor and re-places every shown frame (window resized).
  void Relayout();

  // Handlers of the frames' buttons and timers.
  void OnMaskClicked();
  void OnShowTimeout();
  void OnHideTimeout();
  void OnModalResult(bool confirmed);
  void OnToastTimeout();
  void OnActionSheetClosed(modal::ActionSheetFrame* sheet, int index);
  void OnAuthorizeDecision(modal::AuthorizeWidget* sheet, const QString& key, bool accepted);
  void OnAuthorizeInfo(const AuthorizeRequest& request, const nlohmann::json& privacy);
  void OnAuthorizeInfoBack(bool visible);
  void OnPrivacyLink();

  // For inspection: the frames and the queue.
  modal::ModalWidget* Dialog() const { return dialog_; }
  modal::LoadingFrame* Loading() const { return loading_; }
  modal::ToastFrame* Toast() const { return toast_; }
  modal::ActionSheetFrame* ActionSheet() const;
  modal::AuthorizeWidget* Authorize() const;
  modal::AuthorizeInfoWidget* AuthorizeInfo() const;
  std::size_t QueuedDialogs() const { return queue_.size(); }
  bool Masked() const { return masked_; }

 signals:
  void PrivacyGuideLinkClick();
  void ModalVisible(bool visible);

 protected:
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  QWidget* Anchor() const;
  bool Shown(const QWidget* frame) const;
  bool DialogLikeShown() const;
  void ShowNewest();
  void ShowTail();
  void ApplyMaskRule();
  // Holds the keyboard while a dialog-like frame shows on the shown layer; else lets it go.
  void UpdateKeyHold();
  // The dialog-like frame on top (the one raised last), or null.
  QWidget* TopFrame() const;
  // Escape on the frame on top: what its cancel (or back) button does; nothing for a
  // dialog without a cancel button.
  void CancelTop();
  void FadeOutIfIdle();
  void PlaceToast();
  void PlaceLoading();
  // Moves an unmasked toast or loading box: the layer shrinks to it when no dialog-like
  // frame is up (the page outside stays usable), else the frame goes to its point.
  void PlaceLight(QWidget* frame, const QPoint& point);
  QPoint LoadingPoint() const;
  QPoint ToastPoint() const;
  void RaiseFrame(QWidget* frame);
  // Ends a sheet that got no decision: its result callback gets false, nothing is stored.
  void EndUndecidedAuthorize(const char* why);

  QPointer<QWidget> anchor_;
  std::deque<ModalParams> queue_;
  bool masked_ = false;
  modal::ModalWidget* dialog_;
  modal::LoadingFrame* loading_;
  modal::ToastFrame* toast_;
  QPointer<modal::ActionSheetFrame> action_sheet_;
  QPointer<modal::AuthorizeWidget> authorize_;
  QPointer<modal::AuthorizeInfoWidget> authorize_info_;
  std::function<void(bool)> authorize_result_;
  KeyHold* key_hold_;
};

}  // namespace com::quandrel::veltor::widgets
