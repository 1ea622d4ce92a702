#pragma once

#include <QPushButton>
#include <functional>

class QBuffer;
class QLabel;
class QMovie;
class QSpacerItem;
class QTimer;

namespace com::quandrel::veltor::widgets {
struct ToastParams;
}

namespace com::quandrel::veltor::widgets::modal {

// The toast: an icon (or the applet's image) with a short title in a dark box, or a text
// alone in a wider box; hides itself through the close callback when its duration ends.
class ToastFrame : public QPushButton {
 public:
  explicit ToastFrame(QWidget* parent);

  // Icon, title, size and position; starts the duration timer (0: on the next pass of the
  // event loop; negative: no timer).
  void SetParams(const ToastParams& params);
  void SetCloseCallback(std::function<void()> callback) { close_callback_ = std::move(callback); }
  // Stops and discards the duration timer without firing it.
  void StopTimer();
  void StartAnimation();
  void StopAnimation();
  // Where the toast stands in its parent: centred, at 40 % of the free height.
  void Place();

  bool HasTimer() const { return timer_ != nullptr; }
  QLabel* TitleLabel() const { return title_label_; }
  QLabel* IconLabel() const { return icon_label_; }
  QMovie* IconMovie() const { return movie_; }

 private:
  void OnTimeout();
  void SetIcon(const ToastParams& params);
  void SetImage(const QString& image);
  void LayOutTitle(const ToastParams& params);

  QSpacerItem* top_spacer_;
  QTimer* timer_ = nullptr;
  QLabel* icon_label_;
  QMovie* movie_;
  QBuffer* image_data_;  // the applet's picture, which the movie reads
  QLabel* title_label_;
  std::function<void()> close_callback_;
};

}  // namespace com::quandrel::veltor::widgets::modal
