#pragma once

#include <QLabel>

class QTimer;

namespace com::quandrel::veltor::widgets {

// Three dots of which one is dark at a time, moving on every 330 ms. The timer starts with
// the label and never stops (also while the label is hidden).
class LoadingDotsLabel : public QLabel {
 public:
  explicit LoadingDotsLabel(QWidget* parent);

  void Step();
  int CurrentStep() const { return step_; }
  QTimer* Timer() const { return timer_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  int step_ = 0;
  QTimer* timer_;
};

}  // namespace com::quandrel::veltor::widgets
