// The debugging and preview windows: the developer-tools window on the real debugging port,
// the preview window with its page, and the widget-inspection server.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTcpSocket>

#include "domain/json_util.h"
#include "page_test_env.h"
#include "test_app_window.h"
#include "webview/app_preview_window.h"
#include "webview/app_webview_debugger.h"
#include "webview/app_widget_debugger.h"

namespace page_test {
namespace {

using com::quandrel::veltor::manager::AppPreviewWindow;
using com::quandrel::veltor::manager::AppWebviewDebugger;
using com::quandrel::veltor::manager::AppWidgetDebugger;

// PollTargets answers through a callback, so the helper runs the event loop until that callback
// has set done. If no reply comes in time it returns a null value and leaves *error as the caller
// set it; seeding error with the opposite of the expected result therefore also catches a missing
// reply.
nlohmann::json Poll(AppWebviewDebugger& debugger, bool* error) {
  nlohmann::json seen;
  bool done = false;
  debugger.PollTargets([&](bool failed, const nlohmann::json& targets) {
    *error = failed;
    seen = targets;
    done = true;
  });
  WaitUntil([&] { return done; });
  return seen;
}

TEST(DebugWindowsTest, DeveloperToolsListAppletPagesAndOpenAFrontEnd) {
  auto target = OpenView(domain::kPageBuiltIn,
                         LocalUrl(WriteFile(TheEnv().code_dir + QStringLiteral("/target.html"),
                                            "<title>Target page</title><p>target</p>")));
  AppWebviewDebugger debugger(QString::number(TheEnv().debug_port));
  // The view's first document has to be finished before the loadFinished spy is set further down,
  // or its signal could be taken for that of the front end.
  ASSERT_TRUE(WaitLoaded(debugger.view()));
  bool error = true;
  const nlohmann::json targets = Poll(debugger, &error);
  ASSERT_FALSE(error);
  debugger.OnTargetsReply(false, targets);
  QStringList titles;
  QString frontend;
  // findChildren searches the whole window, so the parent check keeps just the buttons that sit
  // directly in the target list.
  for (QPushButton* button : debugger.findChildren<QPushButton*>()) {
    if (button->parentWidget() == debugger.list_widget()) titles << button->text();
  }
  EXPECT_TRUE(titles.contains(QStringLiteral("Target page"))) << titles.join(QLatin1Char('|')).toStdString();
  EXPECT_FALSE(titles.contains(QStringLiteral("about:blank")));
  // The front-end address is looked up in the raw reply because the buttons are read for their
  // titles alone.
  for (const auto& entry : targets) {
    if (com::quandrel::veltor::util::JsonUtil::GetString(entry, "title") == QLatin1String("Target page")) {
      frontend = com::quandrel::veltor::util::JsonUtil::GetString(entry, "devtoolsFrontendUrl");
    }
  }
  ASSERT_FALSE(frontend.isEmpty());

  // The spy exists before OpenTarget starts the load, so even a quick finish is recorded; the
  // signal's first argument is the success flag.
  QSignalSpy finished(debugger.view()->client(), &QWebEnginePage::loadFinished);
  debugger.OpenTarget(frontend);
  ASSERT_TRUE(WaitUntil([&] { return !finished.isEmpty(); }));
  EXPECT_TRUE(finished.first().first().toBool());
  EXPECT_TRUE(debugger.view()->client()->url().path().startsWith(QStringLiteral("/devtools/")))
      << debugger.view()->client()->url().toString().toStdString();
  // The front end runs and the window's own pages carry the title the list leaves out.
  EXPECT_EQ(EvalUntil(debugger.view(), QStringLiteral("document.title + ':' + (typeof self.Root)"),
                      QStringLiteral("WebviewDebugWidgetPage:object")),
            QStringLiteral("WebviewDebugWidgetPage:object"));
  // The tools' view has no bridge.
  EXPECT_EQ(Eval(debugger.view(), QStringLiteral("typeof qt")).toString(), QStringLiteral("undefined"));
  // isHidden reads the widget's own flag, whereas isVisible would also depend on its window being
  // shown.
  EXPECT_TRUE(debugger.list_widget()->isHidden());
  debugger.OnBack();
  EXPECT_FALSE(debugger.list_widget()->isHidden());
}

TEST(DebugWindowsTest, TargetListRulesAndPollingOnlyWhileShown) {
  LoopbackServer server;
  server.Serve("/json/list", "not json");
  const QString port = server.Url(QString()).section(QLatin1Char(':'), -1);
  AppWebviewDebugger debugger(port);
  bool error = false;
  Poll(debugger, &error);
  EXPECT_TRUE(error);
  AppWebviewDebugger closed_port(QStringLiteral("1"));
  Poll(closed_port, &error);
  EXPECT_TRUE(error);

  // Four of the six entries must be dropped: the blank page, the window's own page, a title
  // starting with DevTools, and the service worker. An entry without devtoolsFrontendUrl still
  // gets its row.
  const nlohmann::json list = nlohmann::json::parse(R"([
    {"title": "about:blank", "type": "page"}, {"title": "WebviewDebugWidgetPage", "type": "page"},
    {"title": "DevTools - x", "type": "page"}, {"title": "worker", "type": "service_worker"},
    {"title": "Index", "type": "page", "devtoolsFrontendUrl": "/devtools/inspector.html?ws=a"},
    {"title": "No front end", "type": "page"}])");
  debugger.OnTargetsReply(false, list);
  // A failed reply and a reply that is not an array both follow the good one, and the rows
  // expected below are still those of the good list.
  debugger.OnTargetsReply(true, nlohmann::json::array());
  debugger.OnTargetsReply(false, nlohmann::json::object());
  QStringList titles;
  for (QPushButton* button : debugger.list_widget()->findChildren<QPushButton*>()) {
    if (!button->isHidden()) titles << button->text();
  }
  // Buttons directly under the window are added even when hidden, so the exact comparison also
  // proves that no row was placed outside the list widget.
  for (QPushButton* button : debugger.findChildren<QPushButton*>(QString(), Qt::FindDirectChildrenOnly)) {
    titles << button->text();
  }
  EXPECT_EQ(titles, (QStringList{QStringLiteral("Index"), QStringLiteral("No front end")}));

  // The address becomes a double-quoted script string: the newline and the double quote are
  // escaped, the single quote may stay as it is.
  EXPECT_EQ(AppWebviewDebugger::OpenTargetScript(9222, QStringLiteral("/x'\n\"y")),
            QStringLiteral("location.href = \"http://127.0.0.1:9222/x'\\n\\\"y\""));

  debugger.Setup();
  EXPECT_TRUE(debugger.isHidden());
  EXPECT_FALSE(debugger.IsPolling());
  debugger.OnShow();
  EXPECT_TRUE(debugger.IsPolling());
  debugger.close();
  EXPECT_TRUE(debugger.isHidden());
  EXPECT_FALSE(debugger.IsPolling());
}

TEST(DebugWindowsTest, PreviewGetsWholeUrlsAndOpensCentred) {
  QWidget anchor;
  // Closing the window ends in its deletion, so it is held by a QPointer, which turns null then
  // instead of dangling.
  QPointer<AppPreviewWindow> window = new AppPreviewWindow(&anchor);
  QSignalSpy ready(window.data(), &AppPreviewWindow::DomReady);
  // The setters below run scripts in the page, which has to report its DOM ready first.
  ASSERT_TRUE(ready.wait(kWaitMs));
  const QString items = QStringLiteral("JSON.stringify(__previewState.items.map(function (i) { return i.url; }))");
  // A quote, a backslash, a newline and U+2028 can each break a carelessly built script string;
  // the page must receive them unchanged.
  window->SetPreviewImages({QStringLiteral("a'b.png"), QStringLiteral("c\\d.png"), QStringLiteral("e\nf\u2028.png")});
  EXPECT_EQ(EvalUntil(window->view(), items, QStringLiteral(R"(["a'b.png","c\\d.png","e\nf)") + QChar(0x2028) +
                                                 QStringLiteral(R"(.png"])")).toStdString(),
            (QStringLiteral(R"(["a'b.png","c\\d.png","e\nf)") + QChar(0x2028) + QStringLiteral(R"(.png"])")).toStdString());
  // Pasted in unescaped, this text would close the string and call alert; it has to arrive as one
  // item holding the whole text.
  window->SetPreviewVideo(QStringLiteral("v'\"');alert(1);('.webm"));
  EXPECT_EQ(EvalUntil(window->view(), items, QStringLiteral(R"(["v'\"');alert(1);('.webm"])")),
            QStringLiteral(R"(["v'\"');alert(1);('.webm"])"));
  window->SetPreviewMedia(QStringLiteral(R"({"url":"m.png","type":"image"})"));
  EXPECT_EQ(EvalUntil(window->view(), items, QStringLiteral(R"(["m.png"])")), QStringLiteral(R"(["m.png"])"));
  // The argument is expected to be JSON, so text that does not parse empties the item list and is
  // not run as script.
  window->SetPreviewMedia(QStringLiteral("1);alert(2"));
  EXPECT_EQ(EvalUntil(window->view(), items, QStringLiteral("[]")), QStringLiteral("[]"));
  // Each item is followed by a comma and a space; script arrays ignore the last comma, so this one
  // still has two elements.
  EXPECT_EQ(AppPreviewWindow::ImagesScript({QStringLiteral("a"), QStringLiteral("b")}),
            QStringLiteral(R"(window.setPreviewImages(["a", "b", ]))"));
  EXPECT_EQ(AppPreviewWindow::ImagesScript({}), QStringLiteral("window.setPreviewImages([])"));

  window->ShowPreviewWindow();
  const QRect available = anchor.screen()->availableGeometry();
  EXPECT_EQ(window->size(), QSize(1280, 720));
  // The origin is added because the available area need not start at 0,0. With an area of 1920 by
  // 1040 at the origin, the window lands at (320, 160).
  EXPECT_EQ(window->pos(), QPoint(available.x() + (available.width() - 1280) / 2,
                                  available.y() + (available.height() - 720) / 2));
  window->close();
  EXPECT_TRUE(WaitUntil([&] { return window.isNull(); }));
}

// Sends one raw request and collects the answer until the server disconnects. The answers carry no
// Content-Length, so the closed connection is what marks their end.
QByteArray Exchange(quint16 port, const QByteArray& request) {
  QTcpSocket socket;
  socket.connectToHost(QHostAddress::LocalHost, port);
  if (!socket.waitForConnected(kWaitMs)) return "no connection";
  socket.write(request);
  QByteArray answer;
  WaitUntil([&] {
    answer += socket.readAll();
    return socket.state() == QAbstractSocket::UnconnectedState;
  });
  return answer + socket.readAll();
}

TEST(DebugWindowsTest, WidgetServerAnswersTheTreeAndClicks) {
  const QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n\r\n";
  // Port 0 lets the system choose a free port, and server_port() tells which one it was.
  AppWidgetDebugger server(QStringLiteral("0"));
  ASSERT_NE(server.server_port(), 0);
  // No tree has been requested yet, so not even id 0 names a widget. Errors keep the 200 status
  // and differ in the body alone.
  EXPECT_EQ(server.Answer("POST / HTTP/1.1\r\n\r\n{\"id\":0}"), head + "error");
  EXPECT_EQ(Exchange(server.server_port(), "GET / HTTP/1.1\r\n\r\n"),
            head + R"({"children":[],"className":"root","id":-1})");

  test_ui::AppWindow window;
  window.setObjectName(QStringLiteral("win"));
  window.setGeometry(10, 20, 300, 200);
  QPalette palette = window.palette();
  // Colours are reported with alpha first, so this one reads #80336699. The button reports its
  // Button colour, while the window and the label report the Window colour.
  palette.setColor(QPalette::Window, QColor(0x33, 0x66, 0x99, 0x80));
  palette.setColor(QPalette::Button, QColor(0x01, 0x02, 0x03));
  window.setPalette(palette);
  auto* button = new QPushButton(QStringLiteral("确定"), &window);
  button->setGeometry(5, 6, 80, 30);
  auto* label = new QLabel(&window);
  label->setGeometry(0, 40, 50, 10);
  label->setProperty("imagePath", QStringLiteral("velfile://usr/a.png"));
  // An empty pagePath is left out of the expected tree, unlike the filled imagePath above.
  label->setProperty("pagePath", QString());
  // This child of the window must neither appear in the tree nor use up an id.
  new test_ui::FakeAppWebviewDebugger(&window);

  // Ids run from the window (0) to its children in order (1, 2). The window was never shown, so
  // nothing is visible, yet the children are not hidden themselves. dump() writes sorted keys
  // without spaces, which allows a comparison of the exact text.
  const nlohmann::json expected = nlohmann::json::parse(R"({"children":[{"background":"#80336699","children":[
    {"background":"#ff010203","checkable":false,"className":"QPushButton","height":30,"id":1,"isHidden":false,
     "isMaximized":false,"isMinimized":false,"isVisible":false,"objectName":"","styleSheet":"",
     "text":"确定","width":80,"x":5,"y":6},
    {"background":"#80336699","className":"QLabel","height":10,"id":2,"imagePath":"velfile://usr/a.png",
     "isHidden":false,"isMaximized":false,"isMinimized":false,"isVisible":false,"objectName":"","styleSheet":"",
     "text":"","width":50,"x":0,"y":40}],
    "className":"test_ui::AppWindow","height":200,"id":0,"isHidden":true,"isMaximized":false,"isMinimized":false,
    "isVisible":false,"objectName":"win","styleSheet":"","width":300,"x":10,"y":20}],"className":"root","id":-1})");
  const QByteArray tree = Exchange(server.server_port(), "GET / HTTP/1.1\r\n\r\n");
  ASSERT_TRUE(tree.startsWith(head));
  EXPECT_EQ(tree.mid(head.size()).toStdString(), expected.dump());
  EXPECT_EQ(server.Answer("GET / HTTP/1.1\r\n\r\n"), tree) << "a second GET numbers the same tree the same way";

  QSignalSpy clicked(button, &QPushButton::clicked);
  EXPECT_EQ(Exchange(server.server_port(), "POST / HTTP/1.1\r\nContent-Length: 8\r\n\r\n{\"id\":1}"), head + "ok");
  EXPECT_EQ(clicked.count(), 1);
  // A coordinate given as a string is an error and presses nothing: the click count is still 1
  // further down.
  EXPECT_EQ(server.Answer("POST / HTTP/1.1\r\n\r\n{\"id\":1,\"x\":\"3\"}"), head + "error");
  EXPECT_EQ(server.Answer("POST / HTTP/1.1\r\n\r\n{\"id\":99}"), head + "error");
  // Numbers far outside int are clamped, never cast as they come.
  EXPECT_EQ(server.Answer("POST / HTTP/1.1\r\n\r\n{\"id\":1e300}"), head + "error");
  EXPECT_EQ(server.Answer("POST / HTTP/1.1\r\n\r\n{\"id\":-1e300}"), head + "error");
  EXPECT_EQ(server.Answer("POST / HTTP/1.1\r\n\r\n{\"id\":1,\"x\":1e300,\"y\":-1e300}"), head + "ok");
  EXPECT_EQ(clicked.count(), 1) << "a click far outside the button does not press it";
  EXPECT_EQ(server.Answer("POST / HTTP/1.1\r\n\r\nnot json"), head + "error");
  // A method other than GET and POST gets the header with an empty body.
  EXPECT_EQ(server.Answer("PUT / HTTP/1.1\r\n\r\n{\"id\":1}"), head);
  // Id 1 was handed out by the last GET and its widget is now gone; the server must notice this
  // and neither use the old pointer nor pass the id on to the label.
  delete button;
  EXPECT_EQ(server.Answer("POST / HTTP/1.1\r\n\r\n{\"id\":1}"), head + "error");
}

}  // namespace
}  // namespace page_test
