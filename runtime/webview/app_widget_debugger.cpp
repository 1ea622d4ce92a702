/*
 * Serves a small HTTP interface on the loopback address that describes the application's widgets
 * as JSON and clicks one on request. Each connection goes through HandleRequest, which passes the
 * first bytes read to Answer and then closes. A GET walks the top-level windows whose class name
 * ends in "::AppWindow" and numbers their widgets in widgets_; a POST looks its id up there. So a
 * GET has to come first, and its ids hold only until the next one.
 */
#include "webview/app_widget_debugger.h"

#include <algorithm>
#include <limits>

#include <QApplication>
#include <QMouseEvent>
#include <QTcpServer>
#include <QTcpSocket>
#include <QWidget>

#include "domain/json_util.h"
#include "domain/log_category.h"

namespace com::quandrel::veltor::manager {

namespace JsonUtil = util::JsonUtil;

namespace {

// No length is announced: the close of the connection marks the end of the body, so HandleRequest
// must disconnect.
constexpr char kHead[] = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n\r\n";

QString PropertyText(const QWidget* widget, const char* name) { return widget->property(name).toString(); }

}  // namespace

AppWidgetDebugger::AppWidgetDebugger(const QString& port) : QObject(nullptr), server_(new QTcpServer(this)) {
  connect(server_, &QTcpServer::newConnection, this, &AppWidgetDebugger::OnNewConnection);
  // Text that is not a number gives port 0, for which the system picks a free port; server_port
  // tells which.
  if (server_->listen(QHostAddress::LocalHost, quint16(port.toUInt(nullptr, 10)))) {
    VT_LOG(Debug).noquote() << "widget debug server is listening on port " + port;
  } else {
    VT_LOG(Error).noquote() << "widget debug server failed listen on port " + port;
  }
}

quint16 AppWidgetDebugger::server_port() const { return server_->isListening() ? server_->serverPort() : 0; }

void AppWidgetDebugger::OnNewConnection() {
  while (QTcpSocket* socket = server_->nextPendingConnection()) {
    connect(socket, &QTcpSocket::readyRead, this, [this, socket] { HandleRequest(socket); });
    // A socket belongs to the server, so without this finished connections would pile up until the
    // server is destroyed.
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
  }
}

void AppWidgetDebugger::HandleRequest(QTcpSocket* socket) {
  // One request per connection: what the first read brought.
  disconnect(socket, &QTcpSocket::readyRead, this, nullptr);
  socket->write(Answer(socket->readAll()));
  socket->flush();
  // Closes only after the pending bytes are written, so a long answer is not cut off.
  socket->disconnectFromHost();
}

QByteArray AppWidgetDebugger::Answer(const QByteArray& bytes) {
  const int zero = bytes.indexOf('\0');
  const QByteArray text = zero >= 0 ? bytes.left(zero) : bytes;
  const int split = text.indexOf("\r\n\r\n");
  // The body starts after the blank line that ends the headers; without one, it is everything
  // after the first three bytes.
  const QByteArray body = split >= 0 ? text.mid(split + 4) : text.mid(3);
  nlohmann::json request = nlohmann::json::object();
  // A body that is not JSON leaves the empty object, which Click refuses for want of an id.
  if (JsonUtil::IsValid(body.toStdString())) request = JsonUtil::Parse(body.toStdString());

  QByteArray answer(kHead);
  if (text.startsWith("GET")) {
    // Ids are handed out from the map's size, so clearing it makes them start at 0 again.
    widgets_.clear();
    nlohmann::json root = {{"className", "root"}, {"id", -1}, {"children", nlohmann::json::array()}};
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      if (!QString::fromLatin1(widget->metaObject()->className()).endsWith(QLatin1String("::AppWindow"))) continue;
      nlohmann::json object = nlohmann::json::object();
      WidgetToJson(widget, object);
      root["children"].push_back(std::move(object));
    }
    answer += QByteArray::fromStdString(JsonUtil::DumpStd(root));
  } else if (text.startsWith("POST")) {
    answer += Click(request) ? "ok" : "error";
  }
  return answer;
}

// Sends a left press and release to the widget with the given id. A missing or non-numeric id, a
// non-numeric coordinate or an unknown id gives false before any event is sent.
bool AppWidgetDebugger::Click(const nlohmann::json& request) {
  const auto number = [](const nlohmann::json& value) { return value.is_number() || value.is_boolean(); };
  if (!request.is_object() || !request.contains("id") || !number(request["id"])) return false;
  // Checked before the conversions below, since get<double>() throws on a string or an object.
  for (const char* key : {"x", "y"}) {
    if (request.contains(key) && !number(request[key])) return false;
  }
  // Any JSON number may come (1e300): clamp before the cast, and keep points far enough from
  // the int range that mapping them to the screen cannot overflow either.
  const auto as_int = [](const nlohmann::json& value, double bound) {
    if (value.is_boolean()) return int(value.get<bool>());
    // The cast drops the fraction: an x of 12.9 gives 12, and 1e300 gives 16777215, the largest
    // widget size.
    return int(std::clamp(value.get<double>(), -bound, bound));
  };
  constexpr double kIdBound = std::numeric_limits<int>::max();
  constexpr double kPointBound = QWIDGETSIZE_MAX;
  QPointer<QWidget> widget = widgets_.value(as_int(request["id"], kIdBound));
  if (widget == nullptr) return false;
  // A missing coordinate means the middle: a widget of 101 by 40 is clicked at (50, 20).
  const int x = request.contains("x") ? as_int(request["x"], kPointBound) : widget->width() / 2;
  const int y = request.contains("y") ? as_int(request["y"], kPointBound) : widget->height() / 2;
  const QPointF local(x, y);
  QMouseEvent press(QEvent::MouseButtonPress, local, widget->mapToGlobal(local.toPoint()), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(widget, &press);
  // Handling the press may have destroyed the widget, which the QPointer shows; the click then
  // counts as done.
  if (widget == nullptr) return true;
  QMouseEvent release(QEvent::MouseButtonRelease, local, widget->mapToGlobal(local.toPoint()), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(widget, &release);
  return true;
}

void AppWidgetDebugger::WidgetToJson(QWidget* widget, nlohmann::json& object) {
  // The id is the map's size before the insertion, and a widget is inserted before its children
  // are visited. A window whose first child has a child of its own and whose second has none gives
  // 0, then 1 and 2, then 3.
  const int id = widgets_.size();
  widgets_.insert(id, widget);
  object["id"] = id;
  object["objectName"] = widget->objectName().toStdString();
  object["className"] = widget->metaObject()->className();
  object["width"] = widget->width();
  object["height"] = widget->height();
  object["x"] = widget->x();
  object["y"] = widget->y();
  object["styleSheet"] = widget->styleSheet().toStdString();
  object["background"] = widget->palette().color(widget->backgroundRole()).name(QColor::HexArgb).toLower().toStdString();
  object["isVisible"] = widget->isVisible();
  object["isHidden"] = widget->isHidden();
  object["isMaximized"] = widget->isMaximized();
  object["isMinimized"] = widget->isMinimized();
  // Present, even if empty, whenever the class declares the property; the two paths below appear
  // only with a value.
  if (widget->metaObject()->indexOfProperty("text") >= 0) object["text"] = PropertyText(widget, "text").toStdString();
  for (const char* name : {"imagePath", "pagePath"}) {
    const QString value = PropertyText(widget, name);
    if (!value.isEmpty()) object[name] = value.toStdString();
  }
  // A property that is not there reads as empty text, while a false one reads as "false" and is
  // still reported.
  if (!PropertyText(widget, "checkable").isEmpty()) object["checkable"] = widget->property("checkable").toBool();
  for (QWidget* child : widget->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
    // Made before the skip below, so a widget whose children are all skipped still reports an
    // empty array.
    if (!object.contains("children")) object["children"] = nlohmann::json::array();
    if (QString::fromLatin1(child->metaObject()->className()).contains(QLatin1String("AppWebviewDebugger"))) continue;
    nlohmann::json entry = nlohmann::json::object();
    WidgetToJson(child, entry);
    object["children"].push_back(std::move(entry));
  }
}

}  // namespace com::quandrel::veltor::manager
