/*
 * Shows the preview page in a web view that fills a top-level window, and drives it by script.
 * Each setter builds a call to one function of the page and hands it to Run, which drops the
 * script when there is no view or client. Run queues nothing, so a dropped script is not repeated
 * later.
 */
#include "webview/app_preview_window.h"

#include <QCloseEvent>
#include <QResizeEvent>
#include <QScreen>

#include "app/script_literal.h"
#include "domain/page_model.h"
#include "webview/veltor_web_view.h"

namespace com::quandrel::veltor::manager {

using util::ScriptLiteral;
using webview::VelTorWebView;

namespace {
constexpr int kWidth = 1280;
constexpr int kHeight = 720;
}  // namespace

// The window has no parent, so closing it is what frees it. The screen widget is held by a
// QPointer, which turns null if that widget is destroyed first.
AppPreviewWindow::AppPreviewWindow(QWidget* screen_widget) : QMainWindow(nullptr), screen_widget_(screen_widget) {
  setVisible(false);
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(QStringLiteral("预览"));
  const domain::PageModel model(domain::NextViewId(), QString(), QStringLiteral("about:blank"), QString(), QString(),
                                domain::kPagePreview);
  webview_ = new VelTorWebView(this, model, width(), height());
  webview_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  connect(webview_, &VelTorWebView::DOMContentLoaded, this, [this] { emit DomReady(); });
  webview_->resize(kWidth, kHeight);
  setCentralWidget(webview_);
}

AppPreviewWindow::~AppPreviewWindow() {
  if (webview_) webview_->deleteLater();
  webview_ = nullptr;
}

QString AppPreviewWindow::ImagesScript(const QStringList& urls) {
  QString list;
  // The last entry keeps its comma, which JavaScript ignores: entries a and b give [a, b, ], an
  // array of length 2.
  for (const QString& url : urls) list += ScriptLiteral::Text(url) + QStringLiteral(", ");
  return QStringLiteral("window.setPreviewImages([") + list + QStringLiteral("])");
}

QString AppPreviewWindow::VideoScript(const QString& url) {
  return QStringLiteral("window.setPreviewVideo(") + ScriptLiteral::Text(url) + QStringLiteral(")");
}

QString AppPreviewWindow::MediaScript(const QString& json) {
  return QStringLiteral("window.setPreviewMedia(") + ScriptLiteral::JsonText(json) + QStringLiteral(")");
}

void AppPreviewWindow::SetPreviewImages(const QStringList& urls) { Run(ImagesScript(urls)); }

void AppPreviewWindow::SetPreviewVideo(const QString& url) { Run(VideoScript(url)); }

void AppPreviewWindow::SetPreviewMedia(const QString& json) { Run(MediaScript(json)); }

void AppPreviewWindow::Run(const QString& script) {
  if (webview_ && webview_->client()) webview_->client()->ExecuteJS(script);
}

void AppPreviewWindow::ShowPreviewWindow() {
  QScreen* screen = screen_widget_ ? screen_widget_->screen() : nullptr;
  // With no screen to centre on, the platform places the window and its size stays as it is.
  if (screen == nullptr) {
    show();
    return;
  }
  resize(kWidth, kHeight);
  const QRect available = screen->availableGeometry();
  // The available area leaves out panels, and its origin is added to reach the right screen: 1920
  // by 1040 at (0, 0) puts the window at (320, 160).
  move(available.x() + (available.width() - kWidth) / 2, available.y() + (available.height() - kHeight) / 2);
  show();
}

void AppPreviewWindow::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  if (webview_) webview_->resize(event->size());
}

void AppPreviewWindow::closeEvent(QCloseEvent* event) { QMainWindow::closeEvent(event); }

}  // namespace com::quandrel::veltor::manager
