/*
 * Animates three dots: the timer calls Step, which moves the dark dot and requests a repaint, and
 * paintEvent draws from the current step.
 */
#include "widgets/loading_dots_label.h"

#include <QPainter>
#include <QTimer>

namespace com::quandrel::veltor::widgets {

LoadingDotsLabel::LoadingDotsLabel(QWidget* parent) : QLabel(parent), timer_(new QTimer(this)) {
  timer_->setTimerType(Qt::PreciseTimer);
  timer_->setInterval(330);
  connect(timer_, &QTimer::timeout, this, &LoadingDotsLabel::Step);
  timer_->start();
}

void LoadingDotsLabel::Step() {
  step_ = (step_ + 1) % 3;
  update();
}

void LoadingDotsLabel::paintEvent(QPaintEvent* event) {
  QLabel::paintEvent(event);
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  const int top = static_cast<int>(height() * 0.5);
  for (int dot = 0; dot < 3; ++dot) {
    // At step 1 the alphas are 26, 102, 26. The dots start at x 0, 14 and 28, so the row needs 34
    // pixels.
    painter.setBrush(QColor(0, 0, 0, dot == step_ ? 102 : 26));
    painter.drawEllipse(QRect(dot * 14, top, 6, 6));
  }
}

}  // namespace com::quandrel::veltor::widgets
