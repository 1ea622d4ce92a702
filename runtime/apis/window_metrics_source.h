#pragma once

#include <QRect>

class QScreen;

namespace com::quandrel::veltor::service {

// The applet window as the system-information APIs describe it.
struct WindowMetrics {
  QRect geometry;             // position on the desktop and client-area size
  QScreen* screen = nullptr;  // the screen the window is on (null: the primary screen)
  int titleBarHeight = 0;     // the title bar's height
  bool titleBarHidden = true;
  int tabBarHeight = 0;       // the tab bar's height, shown or not
};

// Reads the applet window's metrics; the window implements it and installs it in ApiSeams.
class WindowMetricsSource {
 public:
  virtual ~WindowMetricsSource() = default;
  virtual WindowMetrics Metrics() const = 0;
};

}  // namespace com::quandrel::veltor::service
