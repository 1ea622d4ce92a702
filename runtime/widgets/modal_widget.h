#pragma once

#include <QFrame>
#include <functional>

class QLabel;
class QPushButton;
class QScrollArea;
class QWidget;

namespace com::quandrel::veltor::widgets {
struct ModalParams;
}

namespace com::quandrel::veltor::widgets::modal {

// The modal dialog: an optional title, the content (scrolling when the page area is too
// low), and a cancel and a confirm button. Built once and filled for every dialog; its
// buttons call the result callback with false (cancel) and true (confirm).
class ModalWidget : public QFrame {
  Q_OBJECT

 public:
  explicit ModalWidget(QWidget* parent);

  void SetParams(const ModalParams& params);
  // Caps the height at the mask layer's height - 150 and centres the dialog in it.
  void Fit();
  void SetResultCallback(std::function<void(bool)> callback) { result_callback_ = std::move(callback); }
  // Whether the dialog shows its cancel button.
  bool HasCancel() const;

  void OnCancelClicked();
  void OnConfirmClicked();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void BuildButtons();
  void SizeAreas();

  QPushButton* center_frame_;
  QScrollArea* title_area_;
  QLabel* title_label_;
  QScrollArea* content_area_;
  QLabel* content_label_;
  QWidget* button_frame_;
  QPushButton* cancel_button_;
  QPushButton* confirm_button_;
  QWidget* button_divider_;
  std::function<void(bool)> result_callback_;
};

}  // namespace com::quandrel::veltor::widgets::modal
