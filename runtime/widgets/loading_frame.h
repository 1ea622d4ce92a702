#pragma once

#include <QPushButton>

class QLabel;
class QMovie;

namespace com::quandrel::veltor::widgets {
struct LoadingParams;
}

namespace com::quandrel::veltor::widgets::modal {

// The 120 x 120 loading box: the spinning animation and an optional title under it.
class LoadingFrame : public QPushButton {
 public:
  explicit LoadingFrame(QWidget* parent);

  // The title on one line, or broken before the first character that overflows 96 px.
  void SetTitle(const LoadingParams& params);
  void StartAnimation();
  void StopAnimation();

  QLabel* TitleLabel() const { return title_label_; }
  QMovie* Movie() const { return movie_; }

 private:
  QLabel* animation_label_;
  QLabel* title_label_;
  QMovie* movie_;
};

}  // namespace com::quandrel::veltor::widgets::modal
