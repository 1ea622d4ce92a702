#pragma once

#include <string>

namespace veltor_test {

// The X display the runtime shows its windows on, as a user sees it: finds a top-level
// window by its title and asks it to close, as a window manager's close button does. Xlib
// stays inside the source file (its macros clash with other headers).
class XScreen {
 public:
  using WindowId = unsigned long;

  XScreen();
  ~XScreen();
  XScreen(const XScreen&) = delete;
  XScreen& operator=(const XScreen&) = delete;

  bool ok() const { return display_ != nullptr; }
  // The window titled `title`; 0 when there is none.
  WindowId Find(const std::string& title) const;
  // The same once it is there; 0 at the limit.
  WindowId WaitFor(const std::string& title, int timeout_ms) const;
  void Close(WindowId window) const;

 private:
  std::string Title(WindowId window) const;
  WindowId FindBelow(WindowId parent, const std::string& title) const;

  void* display_;
};

}  // namespace veltor_test
