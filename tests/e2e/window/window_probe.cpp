/*
 * Reads the applet window over HTTP on the loopback address and turns the JSON answer into a flat
 * list of widgets with desktop positions. Each request opens its own connection, and a failed one
 * ends as an empty body, hence an empty tree or a false click. Widgets refer to their parents by
 * inspection id, while the lookups return pointers into the tree's own list, so these last only as
 * long as that tree is neither destroyed nor reassigned.
 */
#include "window_probe.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTcpSocket>
#include <QTimer>

namespace veltor_test {

using nlohmann::json;

namespace {

// Applies to connecting, writing and reading separately, so one request can take about three times
// this long.
constexpr int kRequestMs = 5000;
// Between two looks at a tree that is not there yet.
constexpr int kLookAgainMs = 20;

bool EndsWith(const std::string& text, const std::string& suffix) {
  return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

}  // namespace

QRect Widget::local() const {
  return QRect(node.value("x", 0), node.value("y", 0), node.value("width", 0), node.value("height", 0));
}

// The root is only a holder: its children become the top entries, with parent -1. A body that did
// not parse is no object and leaves the tree empty.
WidgetTree::WidgetTree(const json& root) {
  if (!root.is_object() || !root.contains("children")) return;
  for (const json& window : root["children"]) Add(window, QPoint(0, 0), -1);
}

// Positions add up on the way down: a window at (100, 50) with a child at (10, 20) puts that child
// at (110, 70) on the desktop.
void WidgetTree::Add(const json& node, const QPoint& parent_origin, int parent) {
  Widget widget;
  widget.node = node;
  widget.node.erase("children");
  widget.parent = parent;
  widget.global = widget.local().translated(parent_origin);
  // Read before the move below empties the widget; the children need both.
  const int id = widget.id();
  const QPoint origin = widget.global.topLeft();
  widgets_.push_back(std::move(widget));
  if (!node.contains("children")) return;
  for (const json& child : node["children"]) Add(child, origin, id);
}

const Widget* WidgetTree::Find(const std::function<bool(const Widget&)>& match) const {
  for (const Widget& widget : widgets_) {
    if (match(widget)) return &widget;
  }
  return nullptr;
}

const Widget* WidgetTree::Named(const std::string& object_name) const {
  return Find([&](const Widget& w) { return w.name() == object_name; });
}

const Widget* WidgetTree::OfClass(const std::string& suffix) const {
  return Find([&](const Widget& w) { return EndsWith(w.class_name(), suffix); });
}

const Widget* WidgetTree::Parent(const Widget& widget) const {
  return Find([&](const Widget& w) { return w.id() == widget.parent; });
}

std::vector<const Widget*> WidgetTree::Under(const Widget& ancestor,
                                             const std::function<bool(const Widget&)>& match) const {
  std::vector<const Widget*> found;
  for (const Widget& widget : widgets_) {
    // Climbs from the parent, so the ancestor itself is not among the results.
    for (const Widget* up = Parent(widget); up != nullptr; up = Parent(*up)) {
      if (up->id() != ancestor.id()) continue;
      if (match(widget)) found.push_back(&widget);
      break;
    }
  }
  return found;
}

const Widget* WidgetTree::PageView(const std::string& path) const {
  return Find([&](const Widget& w) {
    return w.name() == "webview" && w.visible() && w.node.value("pagePath", "") == path;
  });
}

const Widget* WidgetTree::DocumentOf(const Widget& view) const {
  const std::vector<const Widget*> drawn =
      Under(view, [](const Widget& w) { return EndsWith(w.class_name(), "RenderWidgetHostViewQtDelegateWidget"); });
  return drawn.empty() ? nullptr : drawn.front();
}

QByteArray WindowProbe::Request(const QByteArray& request) const {
  QTcpSocket socket;
  socket.connectToHost(QStringLiteral("127.0.0.1"), static_cast<quint16>(port_));
  if (!socket.waitForConnected(kRequestMs)) return QByteArray();
  // The server takes what its first read brings: the whole request goes in one write.
  socket.write(request);
  if (!socket.waitForBytesWritten(kRequestMs)) return QByteArray();
  QByteArray answer;
  QDeadlineTimer deadline(kRequestMs);
  // The answer's end is the server closing the connection; no content length is read.
  while (socket.state() == QAbstractSocket::ConnectedState && !deadline.hasExpired()) {
    if (socket.waitForReadyRead(static_cast<int>(deadline.remainingTime()))) answer += socket.readAll();
  }
  answer += socket.readAll();
  // The body starts after the blank line: in "HTTP/1.1 200 OK\r\n\r\nok" the index is 15 and the
  // body begins at 19. The status is not looked at.
  const int body = answer.indexOf("\r\n\r\n");
  return body < 0 ? QByteArray() : answer.mid(body + 4);
}

WidgetTree WindowProbe::Tree() const {
  const QByteArray body = Request("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
  // The last argument turns parse exceptions off.
  return WidgetTree(json::parse(body.toStdString(), nullptr, false));
}

bool WindowProbe::Click(const Widget& widget) const {
  return Request("POST / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n" + QByteArray::fromStdString(json{{"id", widget.id()}}.dump())) ==
         "ok";
}

bool WindowProbe::Click(const Widget& widget, int x, int y) const {
  const json request{{"id", widget.id()}, {"x", x}, {"y", y}};
  return Request("POST / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n" + QByteArray::fromStdString(request.dump())) == "ok";
}

// The condition is not called on an empty tree. The limit is tested after each look, so there is
// at least one look, and a slow request can overrun the limit.
WidgetTree WindowProbe::WaitFor(const std::function<bool(const WidgetTree&)>& holds, int timeout_ms) const {
  QDeadlineTimer deadline(timeout_ms);
  while (true) {
    WidgetTree tree = Tree();
    if (!tree.empty() && holds(tree)) return tree;
    if (deadline.hasExpired()) return WidgetTree();
    // A local event loop instead of a sleep keeps this thread's Qt events running during the
    // pause.
    QEventLoop pause;
    QTimer::singleShot(kLookAgainMs, &pause, &QEventLoop::quit);
    pause.exec();
  }
}

}  // namespace veltor_test
