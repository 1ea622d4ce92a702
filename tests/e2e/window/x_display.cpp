/*
 * Checks and drives a desktop from the X server's side. Window lists, names and screen size come
 * from xcb queries, pictures come through Qt, and mouse and key events go in through XTEST. Apart
 * from the running window manager process nothing is kept between calls: each function that talks
 * to X opens its own connection and closes it on return. Input functions queue their events and
 * then wait for one round trip, which covers the server but not the program that receives the
 * events. A test therefore usually follows input with a polled picture, whose pixels the colour
 * functions then measure.
 */
#include "x_display.h"

#include <X11/keysym.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QHash>
#include <QPixmap>
#include <QScreen>
#include <QStandardPaths>
#include <QTimer>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace veltor_test {

namespace {

// One connection for the length of a scope. Helpers take it by const reference, so a single object
// disconnects the handle.
struct Connection {
  Connection() : handle(xcb_connect(nullptr, nullptr)) {}
  ~Connection() { xcb_disconnect(handle); }
  bool ok() const { return handle != nullptr && xcb_connection_has_error(handle) == 0; }
  // The first screen in the setup data. Call it only after ok(), since a failed connection has no
  // setup to read.
  xcb_screen_t* screen() const { return xcb_setup_roots_iterator(xcb_get_setup(handle)).data; }
  xcb_connection_t* handle;
};

// A reply of xcb, freed with the object.
template <typename T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

// Replies from xcb are malloc'ed, hence free as the deleter. A failed request gives a null reply,
// which stays null here for the caller to test.
template <typename T>
Reply<T> Own(T* reply) {
  return Reply<T>(reply, &std::free);
}

std::string NameOf(const Connection& x, xcb_window_t window) {
  // The length is counted in 32-bit units, so 256 allows up to 1024 bytes of name.
  auto reply = Own(xcb_get_property_reply(
      x.handle, xcb_get_property(x.handle, 0, window, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, 256), nullptr));
  if (!reply) return std::string();
  const char* text = static_cast<const char*>(xcb_get_property_value(reply.get()));
  // The property value has no terminating zero, so the string is built from the reported length.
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
    // A window can be destroyed between the tree query and these two; its replies are then null
    // and it is left out.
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
  // The list runs from bottom to top, so the loop must not stop at the first hit: with matches at
  // positions 2 and 5, the one at 5 covers the other and is kept.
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
  // The 1 asks for the atom only if it already exists. XCB_ATOM_NONE then means that no client has
  // ever named it, so no manager can have set the property.
  auto atom = Own(xcb_intern_atom_reply(x.handle, xcb_intern_atom(x.handle, 1, sizeof(name) - 1, name), nullptr));
  if (!atom || atom->atom == XCB_ATOM_NONE) return false;
  auto reply = Own(xcb_get_property_reply(
      x.handle, xcb_get_property(x.handle, 0, x.screen()->root, atom->atom, XCB_ATOM_WINDOW, 0, 1), nullptr));
  return reply && xcb_get_property_value_length(reply.get()) > 0;
}

}  // namespace

// Asks politely first and kills after five seconds. The last wait reaps a killed process before
// QProcess itself is destroyed.
WindowManager::~WindowManager() {
  if (process_.state() == QProcess::NotRunning) return;
  process_.terminate();
  if (!process_.waitForFinished(5000)) process_.kill();
  process_.waitForFinished(5000);
}

// Looks for openbox alone. A started process is not yet a working manager, so success is reported
// only once the root window carries the manager's property.
bool WindowManager::Start() {
  const QString program = QStandardPaths::findExecutable(QStringLiteral("openbox"));
  if (program.isEmpty()) return false;
  process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  process_.start(program, {QStringLiteral("--sm-disable")});
  if (!process_.waitForStarted(5000)) return false;
  QDeadlineTimer deadline(10000);
  while (!ManagerRuns()) {
    if (deadline.hasExpired() || process_.state() == QProcess::NotRunning) return false;
    // A nested event loop rather than a sleep, so that QProcess can notice an early exit and the
    // state test above ends the wait before the ten seconds are up.
    QEventLoop pause;
    QTimer::singleShot(50, &pause, &QEventLoop::quit);
    pause.exec();
  }
  return true;
}

QImage GrabScreen() {
  return QGuiApplication::primaryScreen()->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
}

// The condition is tested at least once, even with a limit of 0. Nothing marks a timeout, so the
// caller has to test the returned picture again. The nested loop lets widgets of this process
// repaint between grabs.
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

// The share is taken of the part inside the image: a 10x10 rectangle half outside is measured over
// 50 pixels, not 100. The tolerance is inclusive and per channel: with 12, a channel of 100
// accepts 88 to 112.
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

// Lightness is the mean of the strongest and weakest channel, so a strong colour can count as
// dark: (200, 0, 0) comes to about 100. A rectangle outside the image gives 0.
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

// Counts exact values, so near shades compete separately. On a tie the colour that reached the
// count first wins: A, B, B, A gives B. An empty area gives black.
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

namespace {

// The few key names the tests use; X's own table (XStringToKeysym) lives in Xlib, which the
// suite does not otherwise need.
xcb_keysym_t KeysymOf(const std::string& key) {
  static const struct {
    const char* name;
    xcb_keysym_t keysym;
  } kNamed[] = {{"Return", XK_Return}, {"Escape", XK_Escape}, {"Tab", XK_Tab}, {"space", XK_space},
                {"BackSpace", XK_BackSpace}, {"Up", XK_Up}, {"Down", XK_Down}, {"Left", XK_Left},
                {"Right", XK_Right}, {"F4", XK_F4}, {"Shift_L", XK_Shift_L}, {"Control_L", XK_Control_L},
                {"Alt_L", XK_Alt_L}, {"KP_Enter", XK_KP_Enter}};
  for (const auto& named : kNamed) {
    if (key == named.name) return named.keysym;
  }
  // The unsigned casts keep bytes from 0x80 up out of the range where char is signed.
  if (key.size() == 1 && static_cast<unsigned char>(key[0]) >= 0x20 && static_cast<unsigned char>(key[0]) < 0x7f) {
    return static_cast<xcb_keysym_t>(key[0]);  // Latin-1 letters are their own keysyms
  }
  return XCB_NO_SYMBOL;
}

// The first key code whose unshifted or shifted symbol is the keysym; 0 when none.
xcb_keycode_t KeycodeOf(const Connection& x, xcb_keysym_t keysym) {
  const xcb_setup_t* setup = xcb_get_setup(x.handle);
  const int first = setup->min_keycode;
  // Both ends are included: key codes 8 to 255 make 248.
  const int count = setup->max_keycode - setup->min_keycode + 1;
  auto mapping = Own(xcb_get_keyboard_mapping_reply(
      x.handle, xcb_get_keyboard_mapping(x.handle, setup->min_keycode, static_cast<uint8_t>(count)), nullptr));
  if (!mapping) return 0;
  const xcb_keysym_t* symbols = xcb_get_keyboard_mapping_keysyms(mapping.get());
  const int per_code = mapping->keysyms_per_keycode;
  // The table is flat, per_code entries for each key code. With 7 per code and a first code of 8,
  // code 38 starts at index 210, its shifted symbol at 211. The column is not reported, so "A"
  // finds the same key as "a" and the caller must add "Shift_L" itself.
  for (int code = 0; code < count; ++code) {
    for (int column = 0; column < per_code && column < 2; ++column) {
      if (symbols[code * per_code + column] == keysym) return static_cast<xcb_keycode_t>(first + code);
    }
  }
  return 0;
}

// Any reply is enough; the version in it is not compared.
bool HasXTest(const Connection& x) {
  auto version = Own(xcb_test_get_version_reply(x.handle, xcb_test_get_version(x.handle, 2, 2), nullptr));
  return version != nullptr;
}

// For motion, detail 0 means absolute coordinates; otherwise detail is the button or key code. The
// request is only queued, so Settle must follow before the connection closes.
void Fake(const Connection& x, uint8_t type, uint8_t detail, int16_t root_x = 0, int16_t root_y = 0) {
  xcb_test_fake_input(x.handle, type, detail, XCB_CURRENT_TIME, type == XCB_MOTION_NOTIFY ? x.screen()->root : XCB_NONE,
                      root_x, root_y, 0);
}

// Waits until the server has handled every request sent so far (a round trip).
bool Settle(const Connection& x) {
  // The focus itself is of no interest. The server answers a client's requests in order, so this
  // reply proves the earlier ones were handled, and waiting for it flushes the queue.
  auto reply = Own(xcb_get_input_focus_reply(x.handle, xcb_get_input_focus(x.handle), nullptr));
  return reply != nullptr && xcb_connection_has_error(x.handle) == 0;
}

}  // namespace

bool XMovePointer(const QPoint& point) {
  Connection x;
  if (!x.ok() || !HasXTest(x)) return false;
  Fake(x, XCB_MOTION_NOTIFY, 0, static_cast<int16_t>(point.x()), static_cast<int16_t>(point.y()));
  return Settle(x);
}

bool XClick(const QPoint& point) {
  Connection x;
  if (!x.ok() || !HasXTest(x)) return false;
  // Button events carry no position of their own; they land where the pointer is, so the move goes
  // first.
  Fake(x, XCB_MOTION_NOTIFY, 0, static_cast<int16_t>(point.x()), static_cast<int16_t>(point.y()));
  Fake(x, XCB_BUTTON_PRESS, 1);
  Fake(x, XCB_BUTTON_RELEASE, 1);
  return Settle(x);
}

// Every key code is looked up before anything is pressed, so an early return leaves no modifier
// held down.
bool XPressKey(const std::string& key, const std::vector<std::string>& modifiers) {
  Connection x;
  if (!x.ok() || !HasXTest(x)) return false;
  std::vector<xcb_keycode_t> held;
  for (const std::string& modifier : modifiers) {
    const xcb_keycode_t code = KeycodeOf(x, KeysymOf(modifier));
    if (code == 0) return false;
    held.push_back(code);
  }
  const xcb_keycode_t code = KeycodeOf(x, KeysymOf(key));
  if (code == 0) return false;
  for (xcb_keycode_t modifier : held) Fake(x, XCB_KEY_PRESS, modifier);
  Fake(x, XCB_KEY_PRESS, code);
  Fake(x, XCB_KEY_RELEASE, code);
  // Released in reverse, as nested keys: Control_L, Shift_L go down, then Shift_L, Control_L come
  // up.
  for (auto it = held.rbegin(); it != held.rend(); ++it) Fake(x, XCB_KEY_RELEASE, *it);
  return Settle(x);
}

}  // namespace veltor_test
