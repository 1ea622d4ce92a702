/*
 * Drives one applet and looks at it from outside. Start brings up the host world and then the two
 * clients the other methods rely on, so they may be called only after it has returned true. Widget
 * questions go to probe_, page questions to dev_tools_, and pixels come from the X display;
 * ClickInPage joins the first two. Nothing is cached between calls: each look fetches a new tree,
 * page list or screen, and waiting is done by looking again.
 */
#include "sample_window.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QTimer>

#include "x_display.h"

namespace veltor_test {

using nlohmann::json;

namespace {

// A JSON string is also a JavaScript string literal, quotes included, so a selector such as
// [a="b"] arrives in the script as "[a=\"b\"]".
QString Literal(const QString& text) { return QString::fromStdString(json(text.toStdString()).dump()); }

// Lets the event loop run for a while (between two looks at something that is not there yet).
void Pause(int ms) {
  // A nested event loop rather than a sleep, so that Qt events of this thread are still delivered
  // during the wait.
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

}  // namespace

SampleWindow::SampleWindow() = default;

bool SampleWindow::Start(const std::string& appid, const json& settings) {
  appid_ = appid;
  world_.ServeSampleApis();
  if (world_.Init(json{{"preload_process_number", 0}}) != VELTOR_OK) return false;
  const std::string widget_port = HostWorld::FreePort();
  json start = settings;
  // Set after the copy, so it replaces a widget_debug_port given in the settings.
  start["widget_debug_port"] = widget_port;
  const std::string debug_port = world_.Start(appid, start);
  // Must come before std::stoi, which throws on an empty string.
  if (debug_port.empty() || widget_port.empty()) return false;
  probe_ = std::make_unique<WindowProbe>(std::stoi(widget_port));
  dev_tools_ = std::make_unique<DevTools>(QString::fromStdString(debug_port));
  return true;
}

WidgetTree SampleWindow::WaitForPage(const std::string& page_path, int timeout_ms) const {
  return probe_->WaitFor([&](const WidgetTree& tree) { return tree.PageView(page_path) != nullptr; }, timeout_ms);
}

json SampleWindow::EvaluateWhere(const QString& selector, const QString& expression) const {
  const QString holds = QStringLiteral("!!document.querySelector(%1)").arg(Literal(selector));
  for (const json& page : dev_tools_->Pages()) {
    const QString url = QString::fromStdString(page.value("url", ""));
    if (url.contains(QStringLiteral("service.html"))) continue;
    const QString socket = QString::fromStdString(page.value("webSocketDebuggerUrl", ""));
    // Any answer but true, a null included, moves on to the next page; the first page that matches
    // decides the result.
    if (dev_tools_->EvaluateAt(socket, holds) != json(true)) continue;
    return dev_tools_->EvaluateAt(socket, expression);
  }
  return nullptr;
}

bool SampleWindow::ClickInPage(const std::string& page_path, const QString& selector) const {
  const QString script =
      QStringLiteral("(() => { const r = document.querySelector(%1).getBoundingClientRect();"
                     " return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)]; })()")
          .arg(Literal(selector));
  // The element where it stays: a page whose column is still being laid out moves it.
  json centre = EvaluateWhere(selector, script);
  QDeadlineTimer deadline(5000);
  // Ends when two looks 100 ms apart agree. A missing element gives null twice, so it ends at once
  // and the array check below returns false; after 5 s the last place is used even if it still
  // moves.
  for (json again; !deadline.hasExpired(); centre = again) {
    Pause(100);
    again = EvaluateWhere(selector, script);
    if (again == centre) break;
  }
  if (!centre.is_array() || centre.size() != 2) return false;
  // Fetched after the place has settled; view and document point into this tree, so it has to
  // outlive the click.
  const WidgetTree tree = probe_->Tree();
  const Widget* view = tree.PageView(page_path);
  const Widget* document = view != nullptr ? tree.DocumentOf(*view) : nullptr;
  return document != nullptr && probe_->Click(*document, centre[0].get<int>(), centre[1].get<int>());
}

bool SampleWindow::WaitForElement(const QString& selector, int timeout_ms) const {
  return WaitWhere(selector, QStringLiteral("true"), timeout_ms);
}

bool SampleWindow::WaitWhere(const QString& selector, const QString& expression, int timeout_ms) const {
  const QString holds = QStringLiteral("!!(%1)").arg(expression);
  QDeadlineTimer deadline(timeout_ms);
  // Looks before checking the deadline, so even a timeout of 0 gets one look. Null, when no page
  // holds the selector, counts as not yet.
  while (EvaluateWhere(selector, holds) != json(true)) {
    if (deadline.hasExpired()) return false;
    Pause(100);
  }
  return true;
}

bool SampleWindow::ClickNamed(const std::string& object_name) const {
  const WidgetTree tree = probe_->Tree();
  const Widget* widget = tree.Named(object_name);
  return widget != nullptr && probe_->Click(*widget);
}

bool SampleWindow::XClickNamed(const std::string& object_name) const {
  const WidgetTree tree = probe_->Tree();
  const Widget* widget = tree.Named(object_name);
  // The centre is passed on unscaled, which fits a screen factor of 1; at a factor of 2, a logical
  // 100 lies at pixel 200.
  return widget != nullptr && widget->visible() && XClick(widget->global.center());
}

QRect SampleWindow::WindowRect() const {
  const WidgetTree tree = probe_->Tree();
  const Widget* window = tree.OfClass("::AppWindow");
  return window != nullptr ? window->global : QRect();
}

QImage SampleWindow::Screenshot(const QString& name) const {
  QImage screen = GrabScreen();
  QDeadlineTimer deadline(15000);
  // A screen that never rests, such as one with an animation, ends the loop after 15 s with the
  // latest grab.
  while (!deadline.hasExpired()) {
    Pause(200);
    QImage next = GrabScreen();
    if (next == screen) break;
    screen = std::move(next);
  }
  Save(screen, name);
  return screen;
}

void SampleWindow::Save(const QImage& screen, const QString& name) const {
  const QString folder = QStringLiteral(VELTOR_SCREENSHOT_DIR);
  QDir().mkpath(folder);
  // Without an applet window WindowRect is a null rectangle, for which QImage::copy takes the
  // whole screen.
  screen.copy(WindowRect()).save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
}

}  // namespace veltor_test
