#pragma once

#include <xcb/xcb.h>

#include <QRect>

#include <map>
#include <string>

namespace veltor_test {

// The display's own account of its top-level windows, watched from before the applet starts:
// the place and size each child of the root window had when it was first mapped (a window
// manager's frame is such a child too), and the name the display gives a window. The events
// wait in the connection until they are read.
class MapWatch {
 public:
  MapWatch();
  ~MapWatch();
  MapWatch(const MapWatch&) = delete;
  MapWatch& operator=(const MapWatch&) = delete;

  // False when the display or the watch could not be had.
  bool ok() const { return ok_; }

  // The root child that shows `rect` now (the top-most viewable one of exactly that place),
  // with the place it had when it was first mapped (null when its map was not seen); 0 when
  // none shows it.
  xcb_window_t Showing(const QRect& rect, QRect* first_mapped);

  // The UTF-8 name (_NET_WM_NAME) of the window or of a window inside it (the applet's own
  // window inside a manager's frame); empty when none has one.
  std::string NameOf(xcb_window_t window);

 private:
  // Takes the events that came so far: creation and every change of place give a child's
  // place, its first map records it.
  void Drain();
  std::string Property(xcb_window_t window);

  xcb_connection_t* x_;
  xcb_window_t root_ = 0;
  bool ok_ = false;
  std::map<xcb_window_t, QRect> place_;
  std::map<xcb_window_t, QRect> first_map_;
};

}  // namespace veltor_test
