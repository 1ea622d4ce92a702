#pragma once

#include <QColor>
#include <QWidget>

// The title bar's busy spinner: twelve rounded bars around a centre, fading from the
// leading one, turned by 30 degrees at every tick of a coarse timer.
class QProgressIndicator : public QWidget {
  Q_OBJECT

 public:
  // Sizes of the bars for a spinner of the given side.
  struct BarGeometry {
    int outer_radius = 0;
    int inner_radius = 0;
    int length = 0;
    int width = 0;
  };

  explicit QProgressIndicator(QWidget* parent = nullptr);

  static BarGeometry Geometry(int side);

  int animationDelay() const { return delay_; }
  bool isAnimated() const { return timer_id_ != -1; }
  bool isDisplayedWhenStopped() const { return displayed_when_stopped_; }
  const QColor& color() const { return color_; }
  int angle() const { return angle_; }

  QSize sizeHint() const override { return QSize(20, 20); }
  int heightForWidth(int w) const override { return w; }

 public slots:
  void startAnimation();
  void stopAnimation();
  void setAnimationDelay(int delay);
  void setDisplayedWhenStopped(bool state);
  void setColor(const QColor& color);

 protected:
  void timerEvent(QTimerEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  int angle_ = 0;
  int timer_id_ = -1;
  int delay_ = 40;
  bool displayed_when_stopped_ = false;
  QColor color_ = Qt::black;
};
