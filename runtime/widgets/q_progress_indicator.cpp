/*
 * Animates a spinner with a timer that advances one angle, from which each repaint draws all the
 * bars. The timer id doubles as the running state: -1 means stopped, and paintEvent then draws
 * nothing unless told otherwise.
 */
#include "widgets/q_progress_indicator.h"

#include <QPainter>
#include <QTimerEvent>
#include <algorithm>

QProgressIndicator::QProgressIndicator(QWidget* parent) : QWidget(parent) {
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  setFocusPolicy(Qt::NoFocus);
}

// Each size is cut to whole pixels. Side 20 gives outer radius 9, inner 3, length 6 and width 2;
// sides above 32 use a slimmer ratio.
QProgressIndicator::BarGeometry QProgressIndicator::Geometry(int side) {
  BarGeometry bars;
  bars.outer_radius = static_cast<int>((side - 1) * 0.5);
  bars.inner_radius = static_cast<int>((side - 1) * 0.5 * 0.38);
  bars.length = bars.outer_radius - bars.inner_radius;
  bars.width = static_cast<int>(bars.length * (side <= 32 ? 0.35 : 0.23));
  return bars;
}

void QProgressIndicator::startAnimation() {
  // A repeated start resets the angle but keeps the running timer, so there is never a second one.
  angle_ = 0;
  if (timer_id_ == -1) timer_id_ = startTimer(delay_, Qt::CoarseTimer);
}

void QProgressIndicator::stopAnimation() {
  if (timer_id_ != -1) killTimer(timer_id_);
  timer_id_ = -1;
  update();
}

void QProgressIndicator::setAnimationDelay(int delay) {
  if (timer_id_ != -1) {
    // A running timer keeps its interval, so it is replaced.
    killTimer(timer_id_);
    delay_ = delay;
    timer_id_ = startTimer(delay_, Qt::CoarseTimer);
    return;
  }
  delay_ = delay;
}

void QProgressIndicator::setDisplayedWhenStopped(bool state) {
  displayed_when_stopped_ = state;
  update();
}

void QProgressIndicator::setColor(const QColor& color) {
  color_ = color;
  update();
}

void QProgressIndicator::timerEvent(QTimerEvent*) {
  // Twelve ticks make a turn: 480 ms at the default delay.
  angle_ = (angle_ + 30) % 360;
  update();
}

void QProgressIndicator::paintEvent(QPaintEvent*) {
  if (!displayed_when_stopped_ && !isAnimated()) return;
  const BarGeometry bars = Geometry(std::min(width(), height()));
  const double corner = bars.width / 2.0;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  for (int i = 0; i < 12; ++i) {
    QColor colour = color_;
    // Opacity falls from 1 for the leading bar to 1/12 for the last, each 30 degrees behind the
    // one before.
    colour.setAlphaF(1.0 - i / 12.0);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    painter.save();
    painter.translate((width() - 1) / 2, (height() - 1) / 2);
    painter.rotate(angle_ - 30 * i);
    painter.drawRoundedRect(QRectF(-static_cast<int>(bars.width * 0.5), -bars.outer_radius, bars.width, bars.length),
                            corner, corner);
    painter.restore();
  }
}
