/*
 * Drives pages of a running runtime from outside: the page list comes over HTTP, and each
 * evaluation opens a WebSocket of its own, sends one request and closes. Evaluate and WaitUntil go
 * through Run, which resolves part of an address with SocketUrl and hands the socket address to
 * RunAt; EvaluateAt and EvaluateEach skip that search. Waits spin a local event loop, so the calls
 * block while other Qt events of the process are still handled. Failures come back as an empty
 * array, an empty string, null or false, not as exceptions.
 */
#include "dev_tools.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>
#include <QWebSocket>

namespace {

constexpr int kRequestMs = 5000;
constexpr int kInPageWaitMs = 2000;
constexpr int kFindPageMs = 10000;

// Runs the loop until `done` quits it or the time runs out.
void Spin(QEventLoop& loop, int timeout_ms) {
  // The loop is the timer's context object, so a loop that was quit early and destroyed takes its
  // pending timeout with it.
  QTimer::singleShot(timeout_ms, &loop, &QEventLoop::quit);
  loop.exec();
}

}  // namespace

// A refused request, a timeout and a body that is no JSON array all give an empty array, so a
// caller cannot tell a server that is not up from one without pages.
nlohmann::json DevTools::Pages() const {
  QNetworkAccessManager network;
  QNetworkReply* reply = network.get(QNetworkRequest(QUrl(QStringLiteral("http://127.0.0.1:%1/json/list").arg(port_))));
  QEventLoop loop;
  QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
  Spin(loop, kRequestMs);
  nlohmann::json pages = nlohmann::json::array();
  if (!reply->isFinished()) reply->abort();
  // With exceptions turned off, a broken or empty body parses to a discarded value, which the
  // array check below rejects.
  const nlohmann::json list = nlohmann::json::parse(reply->readAll().toStdString(), nullptr, false);
  reply->deleteLater();
  if (!list.is_array()) return pages;
  for (const nlohmann::json& target : list) {
    if (target.is_object() && target.value("type", "") == "page") pages.push_back(target);
  }
  return pages;
}

nlohmann::json DevTools::Evaluate(const QString& url_part, const QString& expression) const {
  return Run(url_part, expression, false);
}

// The deadline is checked after a look, so there is at least one. A look may itself take
// kRequestMs, so a search can end near 15 s rather than 10 s. An empty string means no page
// matched.
QString DevTools::SocketUrl(const QString& url_part) const {
  // The engine lists a page a moment after it exists, and its debugging server may come up
  // after the first page: look again, a bounded number of times.
  QDeadlineTimer deadline(kFindPageMs);
  while (true) {
    for (const nlohmann::json& page : Pages()) {
      if (QString::fromStdString(page.value("url", "")).contains(url_part)) {
        return QString::fromStdString(page.value("webSocketDebuggerUrl", ""));
      }
    }
    if (deadline.hasExpired()) return QString();
    QEventLoop pause;
    // Nothing quits this loop, so it is a plain 100 ms pause that keeps events flowing.
    Spin(pause, 100);
  }
}

nlohmann::json DevTools::EvaluateAt(const QString& socket_url, const QString& expression) const {
  return RunAt(socket_url, expression, false);
}

nlohmann::json DevTools::Run(const QString& url_part, const QString& expression, bool await_promise) const {
  return RunAt(SocketUrl(url_part), expression, await_promise);
}

// Takes one look and does not wait for pages to appear. A page that fails to answer contributes
// null, so the values stay aligned with the matching pages.
nlohmann::json DevTools::EvaluateEach(const QString& url_part, const QString& expression) const {
  nlohmann::json values = nlohmann::json::array();
  for (const nlohmann::json& page : Pages()) {
    if (!QString::fromStdString(page.value("url", "")).contains(url_part)) continue;
    values.push_back(RunAt(QString::fromStdString(page.value("webSocketDebuggerUrl", "")), expression, false));
  }
  return values;
}

nlohmann::json DevTools::RunAt(const QString& socket_url, const QString& expression, bool await_promise) {
  // This is how a failed search in SocketUrl turns into null for the callers of Run.
  if (socket_url.isEmpty()) return nullptr;
  QWebSocket socket;
  QEventLoop loop;
  nlohmann::json answer;
  QObject::connect(&socket, &QWebSocket::connected, [&] {
    const nlohmann::json request{{"id", 1},
                                 {"method", "Runtime.evaluate"},
                                 {"params",
                                  {{"expression", expression.toStdString()},
                                   {"returnByValue", true},
                                   {"awaitPromise", await_promise}}}};
    socket.sendTextMessage(QString::fromStdString(request.dump()));
  });
  QObject::connect(&socket, &QWebSocket::textMessageReceived, [&](const QString& text) {
    const nlohmann::json message = nlohmann::json::parse(text.toStdString(), nullptr, false);
    // A message without an id, such as an event, reads as id 0 and does not end the wait.
    if (message.is_object() && message.value("id", 0) == 1) {
      answer = message;
      loop.quit();
    }
  });
  QObject::connect(&socket, &QWebSocket::disconnected, &loop, &QEventLoop::quit);
  socket.open(QUrl(socket_url));
  // An awaited promise may use its full 2000 ms inside the page before it answers, so the wait
  // grows from 5000 to 7000 ms.
  Spin(loop, await_promise ? kRequestMs + kInPageWaitMs : kRequestMs);
  socket.close();
  // No answer (the page closed or went away first), an error answer or an odd shape: null.
  if (!answer.is_object() || !answer.contains("result") || !answer["result"].is_object()) return nullptr;
  const nlohmann::json& result = answer["result"];
  // A script that throws still gets a regular answer, marked by this field.
  if (result.contains("exceptionDetails")) return nullptr;
  const auto value = result.find("result");
  if (value == result.end() || !value->is_object()) return nullptr;
  // An expression that yields undefined has no "value" field and therefore gives null, the same as
  // a failure.
  return value->value("value", nlohmann::json());
}

// Repeats rounds of up to kInPageWaitMs in the page until one resolves to true. An expression that
// throws counts as not yet true. The deadline is checked between rounds, so a round under way can
// outlast timeout_ms, and a timeout of 0 returns false without looking. The expression is inserted
// last, so a percent sign in it is not taken for a placeholder.
bool DevTools::WaitUntil(const QString& url_part, const QString& expression, int timeout_ms) const {
  // The page itself watches the expression (a view may load anew meanwhile: then the look
  // starts again on the new document).
  const QString watch = QStringLiteral(
                            "new Promise(resolve => { const end = Date.now() + %1; (function check() {"
                            " let ok = false; try { ok = !!(%2); } catch (e) {}"
                            " if (ok) resolve(true); else if (Date.now() > end) resolve(false);"
                            " else setTimeout(check, 10); })(); })")
                            .arg(kInPageWaitMs)
                            .arg(expression);
  QDeadlineTimer deadline(timeout_ms);
  while (!deadline.hasExpired()) {
    if (Run(url_part, watch, true) == nlohmann::json(true)) return true;
  }
  return false;
}
