/*
 * Clicks widgets of a running program through HTTP requests to a local port. Each click fetches
 * the widget tree as JSON, searches it depth first with the caller's test, and posts the id of the
 * match back. No tree or id is kept between clicks, so a failed click can simply be tried again.
 */
#include "widgets.h"

#include <QTcpSocket>
#include <QTest>
#include <optional>

#include "hostile_fixture.h"

namespace hostile_test {
namespace {

using nlohmann::json;

std::optional<int> Find(const json& widget, const json& parent,
                        const std::function<bool(const json&, const json&)>& match) {
  if (!widget.is_object()) return std::nullopt;
  if (match(widget, parent)) return widget.value("id", -1);
  for (const json& child : widget.value("children", json::array())) {
    if (std::optional<int> found = Find(child, widget, match)) return found;
  }
  return std::nullopt;
}

}  // namespace

bool Widgets::Click(const std::function<bool(const json& widget, const json& parent)>& match) const {
  // Parsing does not throw: an empty or broken reply becomes a value that is no object, Find
  // rejects it, and Click returns false.
  const json tree = json::parse(Ask("GET / HTTP/1.1\r\n\r\n"), nullptr, false);
  const std::optional<int> id = Find(tree, json(), match);
  if (!id) return false;
  return Ask("POST / HTTP/1.1\r\n\r\n" + QByteArray::fromStdString(json{{"id", *id}}.dump())) == "ok";
}

bool Widgets::ClickMenuItem(const std::string& caption) const {
  if (!Click([](const json& widget, const json&) { return widget.value("objectName", "") == "moreButton"; })) {
    return false;
  }
  // The menu comes once the window has the page's menu handlers.
  return QTest::qWaitFor(
      [&] {
        return Click([&](const json& widget, const json& parent) {
          // The caption belongs to a sibling of the button, so it is looked up among the parent's
          // children. The root has a null parent and is ruled out here.
          if (widget.value("className", "") != "QPushButton" || !parent.contains("children")) return false;
          for (const json& sibling : parent["children"]) {
            if (sibling.value("text", "") == caption) return true;
          }
          return false;
        });
      },
      kWaitMs);
}

QByteArray Widgets::Ask(const QByteArray& request) const {
  QTcpSocket client;
  client.connectToHost(QHostAddress::LocalHost, quint16(port_.toUInt()));
  if (!client.waitForConnected(kWaitMs)) return QByteArray();
  client.write(request);
  QByteArray reply;
  const bool ended = QTest::qWaitFor(
      [&] {
        reply += client.readAll();
        // The server's closing of the connection marks the end of the reply; no length header is
        // read.
        return client.state() != QAbstractSocket::ConnectedState;
      },
      kWaitMs);
  if (!ended) return QByteArray();
  reply += client.readAll();
  const int body = reply.indexOf("\r\n\r\n");
  return body < 0 ? QByteArray() : reply.mid(body + 4);
}

}  // namespace hostile_test
