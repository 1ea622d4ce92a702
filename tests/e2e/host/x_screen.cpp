/*
 * Finds X11 windows by walking the window tree from the root and comparing titles, and closes one
 * by sending it a client message. One display connection, opened in the constructor and closed in
 * the destructor, serves all calls of an instance. Find starts the recursive walk, and WaitFor
 * repeats it until a match or the deadline. The error handler installed on construction is
 * process-wide and stays after destruction.
 */
#include "x_screen.h"

// Qt first: Xlib's macros (Bool, None, CursorShape...) would break its headers.
#include <QDeadlineTimer>
#include <QThread>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace veltor_test {
namespace {

Display* Of(void* display) { return static_cast<Display*>(display); }

XErrorHandler previous_handler = nullptr;

// The runtime's windows come and go while the tree is walked: a window that vanished
// between the listing and the question about its title is simply not the one looked for.
// Xlib's own handler would end the whole test process on it.
int IgnoreVanishedWindows(Display* display, XErrorEvent* error) {
  // Returning lets the failed Xlib call report failure to its caller, so the walk goes on with the
  // next window.
  if (error->error_code == BadWindow || error->error_code == BadDrawable) return 0;
  return previous_handler != nullptr ? previous_handler(display, error) : 0;
}

}  // namespace

XScreen::XScreen() : display_(XOpenDisplay(nullptr)) {
  XErrorHandler previous = XSetErrorHandler(&IgnoreVanishedWindows);
  // A second XScreen gets this same handler back; storing it would make the handler call itself
  // without end on other errors.
  if (previous != &IgnoreVanishedWindows) previous_handler = previous;
}

XScreen::~XScreen() {
  if (display_ != nullptr) XCloseDisplay(Of(display_));
}

XScreen::WindowId XScreen::Find(const std::string& title) const {
  return display_ != nullptr ? FindBelow(DefaultRootWindow(Of(display_)), title) : 0;
}

XScreen::WindowId XScreen::WaitFor(const std::string& title, int timeout_ms) const {
  QDeadlineTimer deadline(timeout_ms);
  for (;;) {
    if (const WindowId window = Find(title)) return window;
    if (deadline.hasExpired()) return 0;
    QThread::msleep(50);
  }
}

void XScreen::Close(WindowId window) const {
  if (display_ == nullptr) return;
  Display* display = Of(display_);
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(display, window, False, NoEventMask, &event);
  XFlush(display);
}

// Needs an open display; Find checks that before the walk starts.
std::string XScreen::Title(WindowId window) const {
  Display* display = Of(display_);
  Atom type = 0;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  const Atom name = XInternAtom(display, "_NET_WM_NAME", False);
  const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  std::string title;
  // The length counts 32-bit units, so 1024 reads up to 4096 bytes of title.
  if (XGetWindowProperty(display, window, name, 0, 1024, False, utf8, &type, &format, &count, &after, &data) ==
          Success &&
      data != nullptr) {
    title.assign(reinterpret_cast<char*>(data), count);
  }
  if (data != nullptr) XFree(data);
  return title;
}

XScreen::WindowId XScreen::FindBelow(WindowId parent, const std::string& title) const {
  Window root = 0;
  Window up = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(Of(display_), parent, &root, &up, &children, &count)) return 0;
  WindowId found = 0;
  for (unsigned int i = 0; i < count && found == 0; ++i) {
    // A window is tested before its descendants, and the first match ends the loop at each level.
    found = Title(children[i]) == title ? children[i] : FindBelow(children[i], title);
  }
  if (children != nullptr) XFree(children);
  return found;
}

}  // namespace veltor_test
