#include "x_display.h"

#include <xcb/xcb.h>

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QHash>
#include <QPixmap>
#include <QScreen>
#include <QStandardPaths>
#include <QTimer>

#include <cstdlib>
#include <memory>

namespace veltor_test {

namespace {

struct Connection {
  Connection() : handle(xcb_connect(nullptr, nullptr)) {}
  ~Connection() { xcb_disconnect(handle); }
  bool ok() const { return handle != nullptr && xcb_connection_has_error(handle) == 0; }
  xcb_screen_t* screen() const { return xcb_setup_roots_iterator(xcb_get_setup(handle)).data; }
  xcb_connection_t* handle;
};

// A reply of xcb, freed with the object.
template <typename T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

template <typename T>
Reply<T> Own(T* reply) {
  return Reply<T>(reply, &std::free);
}

std::string NameOf(const Connection& x, xcb_window_t window) {
  auto reply = Own(xcb_get_property_reply(
      x.handle, xcb_get_property(x.handle, 0, window, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, 256), nullptr));
  if (!reply) return std::string();
  const char* text = static_cast<const char*>(xcb_get_property_value(reply.get()));
  return std::string(text, static_cast<std::size_t>(xcb_get_property_value_length(reply.get())));
}

}  // namespace

std::vector<XWindow> TopLevelWindows() {
  std::vector<XWindow> windows;
  Connection x;
  if (!x.ok()) return windows;
  const xcb_window_t root = x.screen()->root;
  auto tree = Own(xcb_query_tree_reply(x.handle, xcb_query_tree(x.handle, root), nullptr));
  if (!tree) return windows;
  const xcb_window_t* children = xcb_query_tree_children(tree.get());
  for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
    auto geometry = Own(xcb_get_geometry_reply(x.handle, xcb_get_geometry(x.handle, children[i]), nullptr));
    auto attributes =
        Own(xcb_get_window_attributes_reply(x.handle, xcb_get_window_attributes(x.handle, children[i]), nullptr));
    if (!geometry || !attributes) continue;
    XWindow window;
    window.geometry = QRect(geometry->x, geometry->y, geometry->width, geometry->height);
    window.viewable = attributes->map_state == XCB_MAP_STATE_VIEWABLE;
    window.name = NameOf(x, children[i]);
    windows.push_back(window);
  }
  return windows;
}

QRect ScreenGeometry() {
  Connection x;
  if (!x.ok()) return QRect();
  return QRect(0, 0, x.screen()->width_in_pixels, x.screen()->height_in_pixels);
}

XWindow WindowAt(const QPoint& point) {
  XWindow found;
  for (const XWindow& window : TopLevelWindows()) {
    if (window.viewable && window.geometry.contains(point)) found = window;
  }
  return found;
}

namespace {

// Whether a window manager has announced itself on the root window.
bool ManagerRuns() {
  Connection x;
  if (!x.ok()) return false;
  const char name[] = "_NET_SUPPORTING_WM_CHECK";
  auto atom = Own(xcb_intern_atom_reply(x.handle, xcb_intern_atom(x.handle, 1, sizeof(name) - 1, name), nullptr));
  if (!atom || atom->atom == XCB_ATOM_NONE) return false;
  auto reply = Own(xcb_get_property_reply(
      x.handle, xcb_get_property(x.handle, 0, x.screen()->root, atom->atom, XCB_ATOM_WINDOW, 0, 1), nullptr));
  return reply && xcb_get_property_value_length(reply.get()) > 0;
}

}  // namespace

WindowManager::~WindowManager() {
  if (process_.state() == QProcess::NotRunning) return;
  process_.terminate();
  if (!process_.waitForFinished(5000)) process_.kill();
  process_.waitForFinished(5000);
}

bool WindowManager::Start() {
  const QString program = QStandardPaths::findExecutable(QStringLiteral("openbox"));
  if (program.isEmpty()) return false;
  process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  process_.start(program, {QStringLiteral("--sm-disable")});
  if (!process_.waitForStarted(5000)) return false;
  QDeadlineTimer deadline(10000);
  while (!ManagerRuns()) {
    if (deadline.hasExpired() || process_.state() == QProcess::NotRunning) return false;
    QEventLoop pause;
    QTimer::singleShot(50, &pause, &QEventLoop::quit);
    pause.exec();
  }
  return true;
}

QImage GrabScreen() {
  return QGuiApplication::primaryScreen()->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
}

QImage GrabScreenWhen(const std::function<bool(const QImage&)>& shows, int limit_ms) {
  QImage screen = GrabScreen();
  QDeadlineTimer deadline(limit_ms);
  while (!shows(screen) && !deadline.hasExpired()) {
    QEventLoop loop;
    QTimer::singleShot(50, &loop, &QEventLoop::quit);
    loop.exec();
    screen = GrabScreen();
  }
  return screen;
}

double ColourShare(const QImage& image, const QRect& rect, const QColor& colour, int tolerance) {
  const QRect area = rect.intersected(image.rect());
  if (area.isEmpty()) return 0;
  int near = 0;
  for (int y = area.top(); y <= area.bottom(); ++y) {
    for (int x = area.left(); x <= area.right(); ++x) {
      const QColor pixel(image.pixel(x, y));
      if (std::abs(pixel.red() - colour.red()) <= tolerance && std::abs(pixel.green() - colour.green()) <= tolerance &&
          std::abs(pixel.blue() - colour.blue()) <= tolerance) {
        ++near;
      }
    }
  }
  return static_cast<double>(near) / (area.width() * area.height());
}

int DarkPixels(const QImage& image, const QRect& rect, int below) {
  const QRect area = rect.intersected(image.rect());
  int dark = 0;
  for (int y = area.top(); y <= area.bottom(); ++y) {
    for (int x = area.left(); x <= area.right(); ++x) {
      if (QColor(image.pixel(x, y)).lightness() < below) ++dark;
    }
  }
  return dark;
}

QColor MainColour(const QImage& image, const QRect& rect) {
  const QRect area = rect.intersected(image.rect());
  QHash<QRgb, int> counts;
  QRgb best = 0;
  int best_count = 0;
  for (int y = area.top(); y <= area.bottom(); ++y) {
    for (int x = area.left(); x <= area.right(); ++x) {
      const int count = ++counts[image.pixel(x, y)];
      if (count > best_count) {
        best_count = count;
        best = image.pixel(x, y);
      }
    }
  }
  return QColor(best);
}

}  // namespace veltor_test
