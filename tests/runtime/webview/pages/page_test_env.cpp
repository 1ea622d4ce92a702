/*
 * Gives the page tests an HTTP server on the loopback interface, file helpers, and ways to open a
 * view, run script in it and wait for it. Replies are registered by path first; the server then
 * records and answers requests from the test's own event loop, so it makes progress only while
 * events are handled, as in WaitUntil. Script values arrive through callbacks in the same way, and
 * Eval turns them into plain return values. The environment, the view hook and the log lines are
 * function-local statics that the tests of the process share.
 */
#include "page_test_env.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

#include "webview/page_url.h"

namespace page_test {

LoopbackServer::LoopbackServer() {
  // Port 0 lets the system pick a free port, so servers alive at the same time do not collide; Url
  // reads the number back.
  server_.listen(QHostAddress::LocalHost, 0);
  connect(&server_, &QTcpServer::newConnection, this, &LoopbackServer::OnConnection);
}

QString LoopbackServer::Url(const QString& path, const QString& host) const {
  return QStringLiteral("http://%1:%2%3").arg(host).arg(server_.serverPort()).arg(path);
}

void LoopbackServer::Serve(const QByteArray& path, const QByteArray& body, const QByteArray& type,
                           const QByteArray& extra_headers) {
  // Replaces an earlier reply for the path. Requests are matched without their query, so "/a.html"
  // also answers "/a.html?x=1".
  replies_[path] = Reply{type, body, extra_headers};
}

void LoopbackServer::Redirect(const QByteArray& path, const QString& location) {
  replies_[path] = Reply{"text/html", QByteArray(), "Location: " + location.toUtf8() + "\r\n", "302 Found"};
}

int LoopbackServer::Count(const QByteArray& path) const {
  int count = 0;
  for (const Request& request : requests) count += request.path == path;
  return count;
}

const LoopbackServer::Request* LoopbackServer::Last(const QByteArray& path) const {
  // Searches from the newest request back. The result points into `requests`, so it must be read
  // before more events are handled: a new request can move the vector's elements.
  for (auto it = requests.rbegin(); it != requests.rend(); ++it) {
    if (it->path == path) return &*it;
  }
  return nullptr;
}

void LoopbackServer::OnConnection() {
  while (QTcpSocket* socket = server_.nextPendingConnection()) {
    auto buffer = std::make_shared<QByteArray>();
    connect(socket, &QTcpSocket::readyRead, this, [this, socket, buffer] {
      buffer->append(socket->readAll());
      const int end = buffer->indexOf("\r\n\r\n");
      // The head can arrive in several reads; until its blank line is there, the bytes stay in the
      // shared buffer for the next readyRead.
      if (end < 0) return;
      const QList<QByteArray> lines = buffer->left(end).split('\n');
      Request request;
      const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
      request.path = first.value(1);
      const int query = request.path.indexOf('?');
      if (query >= 0) request.path.truncate(query);
      for (int i = 1; i < lines.size(); ++i) {
        const int colon = lines[i].indexOf(':');
        if (colon > 0) request.headers[lines[i].left(colon).trimmed().toLower()] = lines[i].mid(colon + 1).trimmed();
      }
      requests.push_back(request);
      buffer->clear();
      // The request is already recorded here, so Count and Last also see paths that get a 404.
      auto found = replies_.find(request.path);
      QByteArray answer;
      if (found == replies_.end()) {
        answer = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
      } else {
        // no-store keeps the engine from answering a repeated load out of its cache, which would
        // make Count too low.
        answer = "HTTP/1.1 " + found->second.status + "\r\nContent-Type: " + found->second.type + "\r\nContent-Length: " +
                 QByteArray::number(found->second.body.size()) +
                 "\r\nAccess-Control-Allow-Origin: *\r\nCache-Control: no-store\r\nConnection: close\r\n" +
                 found->second.extra_headers + "\r\n" + found->second.body;
      }
      socket->write(answer);
      // Closes only after the pending bytes are written; the disconnected signal then deletes the
      // socket.
      socket->disconnectFromHost();
    });
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
  }
}

Env& TheEnv() {
  static Env env;
  return env;
}

QString WriteFile(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile file(path);
  file.open(QIODevice::WriteOnly | QIODevice::Truncate);
  file.write(bytes);
  return path;
}

QString LocalUrl(const QString& path) { return webview::PageUrl::FromLocalPath(path).toString(QUrl::FullyEncoded); }

ModalCloser::ModalCloser() {
  // The timer also fires inside the nested event loop of a modal dialog, which is how a dialog
  // that blocks the test gets closed.
  QObject::connect(&timer_, &QTimer::timeout, [this] {
    if (QWidget* modal = QApplication::activeModalWidget()) {
      seen_ = true;
      modal->close();
    }
  });
  timer_.start(20);
}

bool WaitUntil(const std::function<bool()>& done, int timeout_ms) { return QTest::qWaitFor(done, timeout_ms); }

QVariant Eval(webview::VelTorWebView* view, const QString& script) {
  QVariant result;
  bool finished = false;
  view->client()->runJavaScript(script, [&](const QVariant& value) {
    result = value;
    finished = true;
  });
  // If no answer comes in time, the result is an invalid QVariant.
  WaitUntil([&] { return finished; });
  return result;
}

QString EvalUntil(webview::VelTorWebView* view, const QString& script, const QString& expected) {
  QString last;
  WaitUntil([&] {
    last = Eval(view, script).toString();
    return last == expected;
  });
  // After a timeout this is the last value seen, so a failed comparison shows what the page held.
  return last;
}

bool WaitLoaded(webview::VelTorWebView* view) {
  // The spy sees only signals sent from now on, so call this right after starting a load, before
  // events are handled.
  QSignalSpy loaded(view, &webview::VelTorWebView::DOMContentLoaded);
  return loaded.wait(kWaitMs);
}

std::unique_ptr<webview::VelTorWebView> OpenView(domain::PageType kind, const QString& path, const QString& query,
                                                 bool show) {
  return OpenView(domain::PageModel(domain::NextViewId(), path, QString(), QString(), query, kind), show);
}

std::unique_ptr<webview::VelTorWebView> OpenView(const domain::PageModel& model, bool show) {
  const domain::PageType kind = model.kind;
  auto view = std::make_unique<webview::VelTorWebView>(nullptr, model, 400, 300);
  QSignalSpy loaded(view.get(), &webview::VelTorWebView::DOMContentLoaded);
  if (OnViewCreated()) OnViewCreated()(view.get());
  // A service view stays hidden even when `show` is true.
  if (show && kind != domain::kPageService) view->show();
  // The outcome is not reported: after kWaitMs the view is returned whether it loaded or not.
  loaded.wait(kWaitMs);
  return view;
}

std::function<void(webview::VelTorWebView*)>& OnViewCreated() {
  static std::function<void(webview::VelTorWebView*)> hook;
  return hook;
}

QStringList& LoggedLines() {
  static QStringList lines;
  return lines;
}

}  // namespace page_test
