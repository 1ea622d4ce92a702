#pragma once

#include <QColor>
#include <QProcess>
#include <QImage>
#include <QRect>
#include <QString>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

// Readable places in test messages.
inline void PrintTo(const QRect& rect, std::ostream* os) {
  *os << rect.width() << "x" << rect.height() << "+" << rect.x() << "+" << rect.y();
}
inline void PrintTo(const QPoint& point, std::ostream* os) { *os << "(" << point.x() << ", " << point.y() << ")"; }

namespace veltor_test {

// What the X display itself says, apart from what any program's toolkit believes.
struct XWindow {
  QRect geometry;  // on the screen, in the display's own pixels
  bool viewable = false;
  std::string name;
};

// The top-level windows of the display (the root window's children), bottom first.
std::vector<XWindow> TopLevelWindows();
// The root window's size.
QRect ScreenGeometry();
// The viewable top-level window that lies at the point (the top-most one); null geometry
// when none does.
XWindow WindowAt(const QPoint& point);

// A window manager on the display, for the cases that need one (maximising and minimising a
// window is its work); it ends with the object.
class WindowManager {
 public:
  WindowManager() = default;
  ~WindowManager();
  WindowManager(const WindowManager&) = delete;
  WindowManager& operator=(const WindowManager&) = delete;

  // Starts the first one installed and waits until it manages the screen; false when none is
  // installed or it did not come up.
  bool Start();

 private:
  QProcess process_;
};

// The whole screen as the display shows it now.
QImage GrabScreen();
// The whole screen once `shows` holds for it: the display shows a widget's change a moment
// after the widget has it. The last picture when `limit_ms` passes first.
QImage GrabScreenWhen(const std::function<bool(const QImage&)>& shows, int limit_ms = 15000);

// The share (0..1) of the rectangle's pixels within `tolerance` of the colour in each of red,
// green and blue.
double ColourShare(const QImage& image, const QRect& rect, const QColor& colour, int tolerance = 12);
// The number of the rectangle's pixels whose lightness is below `below` (icons and text).
int DarkPixels(const QImage& image, const QRect& rect, int below = 128);
// The most frequent colour of the rectangle.
QColor MainColour(const QImage& image, const QRect& rect);

// Input as a person gives it: the X server makes these events itself (XTEST), so they reach
// whichever window is under the pointer or holds the keyboard focus, exactly as a real mouse
// and keyboard would; no toolkit is told anything. Each returns once the server has taken the
// events; false when the display or the extension is missing.
// A left click (press and release) at a point of the screen, after moving the pointer there.
bool XClick(const QPoint& point);
// Moves the pointer without pressing anything (hover, or away from a widget).
bool XMovePointer(const QPoint& point);
// A key pressed and released, by its X key name ("Return", "Escape", "Tab", "space", "a",
// "F4"); `modifiers` are pressed around it, by the same names ("Shift_L", "Alt_L", ...).
bool XPressKey(const std::string& key, const std::vector<std::string>& modifiers = {});

}  // namespace veltor_test
