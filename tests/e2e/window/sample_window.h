#pragma once

#include <QImage>
#include <QRect>
#include <QString>

#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "dev_tools.h"
#include "host_world.h"
#include "window_probe.h"

namespace veltor_test {

inline constexpr int kShowMs = 90000;

// One sample applet that this test host starts with the widget-inspection server on, looked
// at as a person sees it: the widgets through the server, the pixels and the window on the X
// display, the pages' documents through the debugging port. Clicks go through the server's
// POST, as a mouse click would. One per test process (the library keeps its state).
class SampleWindow {
 public:
  SampleWindow();

  // Starts the applet; false when the library refused. `settings` are more start parameters.
  bool Start(const std::string& appid, const nlohmann::json& settings = nlohmann::json::object());
  // Waits until the page of the path is the one shown (the page view visible in the window).
  WidgetTree WaitForPage(const std::string& page_path, int timeout_ms = kShowMs) const;

  HostWorld& world() { return world_; }
  const std::string& appid() const { return appid_; }
  const WindowProbe& probe() const { return *probe_; }
  const DevTools& dev_tools() const { return *dev_tools_; }

  // The value of the expression in the page document that holds an element matching the
  // selector (null when none does).
  nlohmann::json EvaluateWhere(const QString& selector, const QString& expression) const;
  // Clicks the element of the shown page of the path: its place comes from the document, the
  // click goes to the widget that draws the page.
  bool ClickInPage(const std::string& page_path, const QString& selector) const;
  // Waits until some page document holds an element that matches the selector.
  bool WaitForElement(const QString& selector, int timeout_ms = kShowMs) const;
  // Waits until the expression is true in the page document that holds the selector.
  bool WaitWhere(const QString& selector, const QString& expression, int timeout_ms = kShowMs) const;
  // Clicks the widget with the object name in a fresh tree.
  bool ClickNamed(const std::string& object_name) const;
  // Clicks the middle of the shown widget with the object name with the display's own mouse
  // (XTEST): the click takes the road a person's does, through focus and the window stack.
  bool XClickNamed(const std::string& object_name) const;

  // The screen once it has settled (two looks in a row alike), and the window's part of it
  // saved as build/screenshots/<name>.png.
  QImage Screenshot(const QString& name) const;
  // Saves the window's part of a screen picture as build/screenshots/<name>.png.
  void Save(const QImage& screen, const QString& name) const;
  // The applet window's place on the screen as the inspection server reports it.
  QRect WindowRect() const;

 private:
  HostWorld world_;
  std::string appid_;
  std::unique_ptr<WindowProbe> probe_;
  std::unique_ptr<DevTools> dev_tools_;
};

}  // namespace veltor_test
