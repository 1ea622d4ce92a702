#pragma once

#include <QByteArray>
#include <QMap>
#include <QObject>
#include <QString>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <QVariant>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "webview/veltor_web_view.h"

namespace page_test {

namespace webview = com::quandrel::veltor::webview;
namespace domain = com::quandrel::veltor::domain;

constexpr int kWaitMs = 30000;

// A loopback HTTP/1.1 server for the tests: serves fixed bodies by path, remembers every
// request's path and headers, and closes each connection after its answer.
class LoopbackServer : public QObject {
  Q_OBJECT

 public:
  struct Request {
    QByteArray path;
    QMap<QByteArray, QByteArray> headers;  // lower-case names
  };
  struct Reply {
    QByteArray type = "text/html";
    QByteArray body;
    QByteArray extra_headers;  // whole header lines, each ending in "\r\n"
    QByteArray status = "200 OK";
  };

  LoopbackServer();
  // The address of `path` on this server; `host` names it (another host name is another
  // origin for the pages).
  QString Url(const QString& path, const QString& host = QStringLiteral("127.0.0.1")) const;
  void Serve(const QByteArray& path, const QByteArray& body, const QByteArray& type = "text/html",
             const QByteArray& extra_headers = QByteArray());
  // Answers `path` with a 302 redirect to `location`.
  void Redirect(const QByteArray& path, const QString& location);
  int Count(const QByteArray& path) const;
  const Request* Last(const QByteArray& path) const;
  std::vector<Request> requests;

 private:
  void OnConnection();
  QTcpServer server_;
  std::map<QByteArray, Reply> replies_;
};

// The runtime's context for the whole run: a data root, an applet with a code folder and a
// user-data folder, and the folders' paths.
struct Env {
  QString root;
  QString code_dir;   // the current applet's code folder
  QString user_data;  // its user-data folder
  int debug_port = 0;
};
Env& TheEnv();

// Writes a file (folders created as needed); returns its path.
QString WriteFile(const QString& path, const QByteArray& bytes);
// "velapp://local" address of a local file.
QString LocalUrl(const QString& path);

// Closes every modal dialog that shows while it lives, and says whether one did.
class ModalCloser {
 public:
  ModalCloser();
  bool seen() const { return seen_; }

 private:
  QTimer timer_;
  bool seen_ = false;
};

// Waits, handling events, until `done` holds or the time is up.
bool WaitUntil(const std::function<bool()>& done, int timeout_ms = kWaitMs);
// The completion value of a script run in the view's main frame.
QVariant Eval(webview::VelTorWebView* view, const QString& script);
// Waits until the script's value (as JSON text) equals `expected`; returns the last value.
QString EvalUntil(webview::VelTorWebView* view, const QString& script, const QString& expected);
// A view of the kind for the address; waits until its first document is loaded.
std::unique_ptr<webview::VelTorWebView> OpenView(domain::PageType kind, const QString& path,
                                                 const QString& query = QString(), bool show = true);
std::unique_ptr<webview::VelTorWebView> OpenView(const domain::PageModel& model, bool show = true);
// Waits for the view's next DOMContentLoaded.
bool WaitLoaded(webview::VelTorWebView* view);
// Called with every view OpenView creates, before its first load ends.
std::function<void(webview::VelTorWebView*)>& OnViewCreated();
// Messages logged by the runtime since the run began.
QStringList& LoggedLines();

}  // namespace page_test
