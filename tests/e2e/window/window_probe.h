#pragma once

#include <QByteArray>
#include <QPoint>
#include <QRect>
#include <QString>

#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace veltor_test {

// One widget of the applet window as the widget-inspection server lists it, with its place
// on the desktop worked out from its ancestors' positions.
struct Widget {
  nlohmann::json node;  // the server's object (without "children")
  QRect global;         // on the desktop
  int parent = -1;      // the parent's inspection id (-1: the window itself)

  int id() const { return node.value("id", -1); }
  std::string name() const { return node.value("objectName", ""); }
  std::string class_name() const { return node.value("className", ""); }
  std::string text() const { return node.value("text", ""); }
  bool visible() const { return node.value("isVisible", false); }
  QRect local() const;  // relative to its parent
};

// The applet window's widgets, a widget before its children, as one GET listed them.
class WidgetTree {
 public:
  WidgetTree() = default;
  explicit WidgetTree(const nlohmann::json& root);

  bool empty() const { return widgets_.empty(); }
  const std::vector<Widget>& widgets() const { return widgets_; }
  // The first widget that matches (null when none does).
  const Widget* Find(const std::function<bool(const Widget&)>& match) const;
  const Widget* Named(const std::string& object_name) const;
  // The first widget whose class name ends with `suffix` ("::VelCapsule").
  const Widget* OfClass(const std::string& suffix) const;
  // The widgets under `ancestor` (its descendants) that match.
  std::vector<const Widget*> Under(const Widget& ancestor, const std::function<bool(const Widget&)>& match) const;
  // The shown page view of the page path (a visible "webview" with that "pagePath").
  const Widget* PageView(const std::string& path) const;
  // The widget that draws a page view's document (where a click on the page goes).
  const Widget* DocumentOf(const Widget& view) const;
  const Widget* Parent(const Widget& widget) const;

 private:
  void Add(const nlohmann::json& node, const QPoint& parent_origin, int parent);
  std::vector<Widget> widgets_;
};

// The runtime's widget-inspection server, as a test reads and drives it: a GET lists the
// applet window's widgets, a POST clicks one of the last list. Every wait is bounded.
class WindowProbe {
 public:
  explicit WindowProbe(int port) : port_(port) {}

  // The tree now (empty when the server does not answer).
  WidgetTree Tree() const;
  // Clicks the widget at its centre, or at (x, y) of its own, as a mouse press and release;
  // true when the server answered "ok". The widget comes from the latest Tree().
  bool Click(const Widget& widget) const;
  bool Click(const Widget& widget, int x, int y) const;
  // Reads the tree until `holds` is true for it; that tree, or an empty one at the limit.
  WidgetTree WaitFor(const std::function<bool(const WidgetTree&)>& holds, int timeout_ms = 30000) const;

 private:
  QByteArray Request(const QByteArray& request) const;
  int port_;
};

}  // namespace veltor_test
