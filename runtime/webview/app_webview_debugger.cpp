/*
 * Asks the remote-debugging port for its targets over local HTTP, turns the reply into a column of
 * buttons and opens a chosen target's tools in an embedded view. The constructor builds the
 * widgets but sends nothing; Setup makes the timer and asks once, and from then on showEvent and
 * hideEvent start and stop it. The button list and the web container share the space below the
 * toolbar, and OpenTarget and OnBack swap which of them is visible.
 */
#include "webview/app_webview_debugger.h"

#include <QCloseEvent>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPushButton>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include "app/path_util.h"
#include "app/script_literal.h"
#include "app/veltor_service.h"
#include "domain/json_util.h"
#include "webview/veltor_web_view.h"

namespace com::quandrel::veltor::manager {

namespace JsonUtil = util::JsonUtil;
using webview::VelTorWebView;

namespace {
constexpr int kPollMs = 2000;
// Longer than the poll interval, so requests may overlap; each good reply rebuilds the whole list,
// and the last to arrive stands.
constexpr int kReplyTimeoutMs = 5000;
// Must stay equal to the title OnViewLoaded sets: the filter in OnTargetsReply uses it to leave
// the window's own view out of the list.
constexpr char kOwnTitle[] = "WebviewDebugWidgetPage";
}  // namespace

AppWebviewDebugger::AppWebviewDebugger(const QString& port) : QMainWindow(nullptr) {
  hide();
  // Text that is not a decimal number gives port 0.
  port_ = port.toInt(nullptr, 10);
  setMinimumSize(800, 600);
  network_ = new QNetworkAccessManager(this);
  const domain::PageModel model(domain::NextViewId(), QStringLiteral("about:blank"), QString(), QString(), QString(),
                                domain::kPageBuiltIn);

  auto* central = new QWidget(this);
  auto* layout = new QVBoxLayout(central);
  layout->setSpacing(0);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setAlignment(Qt::AlignLeft | Qt::AlignTop);

  web_container_ = new QWidget(this);
  web_container_->hide();
  web_container_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  // The tools' own view gets no bridge: the pages it shows are the engine's, not the applet's.
  webview_ = new VelTorWebView(web_container_, model, width(), height() - toolbar_height_, false);
  webview_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  connect(webview_, &VelTorWebView::DOMContentLoaded, this, &AppWebviewDebugger::OnViewLoaded);

  auto* toolbar = new QWidget(this);
  auto* tools = new QHBoxLayout(toolbar);
  tools->setAlignment(Qt::AlignLeft);
  auto* back = new QPushButton(QStringLiteral("返回"), toolbar);
  auto* log = new QPushButton(QStringLiteral("log"), toolbar);
  back->setFixedWidth(60);
  log->setFixedWidth(60);
  tools->addWidget(back);
  tools->addWidget(log);
  toolbar->setFixedHeight(toolbar_height_);

  list_widget_ = new QWidget(this);
  list_layout_ = new QVBoxLayout(list_widget_);

  layout->addWidget(toolbar);
  layout->addWidget(list_widget_);
  layout->addWidget(web_container_);
  setCentralWidget(central);
  connect(back, &QPushButton::clicked, this, &AppWebviewDebugger::OnBack);
  connect(log, &QPushButton::clicked, this, &AppWebviewDebugger::OnLog);
}

void AppWebviewDebugger::Setup() {
  // A second call would make a second timer, with the first one still connected to its own poll.
  poll_timer_ = new QTimer(this);
  poll_timer_->setInterval(kPollMs);
  const auto poll = [this] {
    PollTargets([this](bool error, const nlohmann::json& targets) { OnTargetsReply(error, targets); });
  };
  connect(poll_timer_, &QTimer::timeout, this, poll);
  // Asks once even if the window stays hidden, so the list can be filled before it is first shown.
  poll();
  setWindowTitle(service::VelTorService::GetInstance().applet_.name + QLatin1Char(' ') + QString::number(port_));
  if (IsAutoShow(service::VelTorService::GetInstance().GetConfig())) {
    poll_timer_->start();
    // This also reaches showEvent, which starts the timer again; that merely restarts the
    // interval.
    show();
  }
}

bool AppWebviewDebugger::IsAutoShow(service::VelTorBootConfig config) {
  return config.GetSetting("auto_show_remote_debug") == QLatin1String("1");
}

// Returns at once; the callback runs when the reply finishes. Since the window is the connection's
// context, it does not run once the window is destroyed. Errors come with an empty array.
void AppWebviewDebugger::PollTargets(TargetsCallback callback) {
  QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1/json/list").arg(port_)));
  // A stalled transfer is aborted after this time and ends in the error branch below.
  request.setTransferTimeout(kReplyTimeoutMs);
  QNetworkReply* reply = network_->get(request);
  connect(reply, &QNetworkReply::finished, this, [reply, callback] {
    // Deferred, because a reply must not be deleted inside its own finished signal.
    reply->deleteLater();
    if (reply->error() != QNetworkReply::NoError) {
      callback(true, nlohmann::json::array());
      return;
    }
    const nlohmann::json targets = JsonUtil::Parse(reply->readAll().toStdString());
    // A reply that is not JSON is no list of targets.
    if (targets.is_null()) {
      callback(true, nlohmann::json::array());
      return;
    }
    callback(false, targets);
  });
}

void AppWebviewDebugger::OnTargetsReply(bool error, const nlohmann::json& targets) {
  // A failed poll leaves the earlier buttons in place.
  if (error || !targets.is_array()) return;
  // takeAt hands over the layout item but not its widget, so both are disposed of separately. The
  // widget is hidden at once because its deletion waits for the event loop.
  while (QLayoutItem* item = list_layout_->takeAt(0)) {
    if (QWidget* widget = item->widget()) {
      widget->hide();
      widget->deleteLater();
    }
    delete item;
  }
  for (const auto& target : targets) {
    const QString title = JsonUtil::GetString(target, "title");
    const QString type = JsonUtil::GetString(target, "type");
    // A target titled "Home" of type "page" gets a button; "DevTools - Home" does not, nor does a
    // target of another type.
    if (title == QLatin1String("about:blank") || title == QLatin1String(kOwnTitle) ||
        title.startsWith(QLatin1String("DevTools - ")) || type != QLatin1String("page")) {
      continue;
    }
    const QString frontend = JsonUtil::GetString(target, "devtoolsFrontendUrl");
    auto* button = new QPushButton(this);
    button->setText(title);
    list_layout_->addWidget(button);
    // The path is captured by value, as the reply's JSON is gone by the time of a click.
    connect(button, &QPushButton::clicked, this, [this, frontend] { OpenTarget(frontend); });
  }
}

QString AppWebviewDebugger::OpenTargetScript(int port, const QString& frontend_path) {
  // The path is joined directly to the port, so it has to begin with a slash.
  return QStringLiteral("location.href = ") +
         util::ScriptLiteral::Text(QStringLiteral("http://127.0.0.1:%1").arg(port) + frontend_path);
}

void AppWebviewDebugger::OpenTarget(const QString& frontend_path) {
  webview_->client()->ExecuteJS(OpenTargetScript(port_, frontend_path));
  list_widget_->hide();
  web_container_->show();
}

void AppWebviewDebugger::OnBack() {
  // Leaves the tools page, so that it does not stay loaded behind the list.
  webview_->client()->ExecuteJS(QStringLiteral("location.href = 'about:blank'"));
  list_widget_->show();
  web_container_->hide();
}

void AppWebviewDebugger::OnLog() {
  QDesktopServices::openUrl(QUrl::fromLocalFile(util::PathUtil::DataRoot()));
}

void AppWebviewDebugger::OnViewLoaded() {
  webview_->client()->ExecuteJS(QStringLiteral("document.title='WebviewDebugWidgetPage';"));
}

bool AppWebviewDebugger::IsPolling() const { return poll_timer_ && poll_timer_->isActive(); }

void AppWebviewDebugger::OnShow() { show(); }

void AppWebviewDebugger::OnClose() { hide(); }

void AppWebviewDebugger::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  // The container has no layout, so the view is sized by hand: a window 600 high leaves it 540.
  if (webview_) webview_->setFixedSize(width(), height() - toolbar_height_);
}

void AppWebviewDebugger::closeEvent(QCloseEvent* event) {
  // Ignoring the event keeps the window alive for a later OnShow; hiding it stops the polling
  // through hideEvent.
  event->ignore();
  hide();
}

void AppWebviewDebugger::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  // The timer is null until Setup has run, so showing the window earlier does not poll.
  if (poll_timer_) poll_timer_->start();
}

void AppWebviewDebugger::hideEvent(QHideEvent* event) {
  QMainWindow::hideEvent(event);
  if (poll_timer_) poll_timer_->stop();
}

}  // namespace com::quandrel::veltor::manager
