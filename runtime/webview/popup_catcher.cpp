#include "webview/popup_catcher.h"

#include <QTimer>
#include <QWebEngineScript>

#include "domain/log_category.h"

namespace com::quandrel::veltor::webview {

PopupCatcher::PopupCatcher(QWebEngineProfile* profile, QObject* parent, int lifetime_ms)
    : QWebEnginePage(profile, parent) {
  connect(this, &QWebEnginePage::featurePermissionRequested, this, [this](const QUrl& origin, Feature feature) {
    setFeaturePermission(origin, feature, PermissionDeniedByUser);
  });
  QTimer::singleShot(lifetime_ms, this, [this] {
    if (!caught_) VT_LOG(Info) << "popup without an address ended";
    deleteLater();
  });
}

PopupCatcher::~PopupCatcher() { *alive_ = false; }

bool PopupCatcher::acceptNavigationRequest(const QUrl& url, NavigationType, bool is_main_frame) {
  if (!is_main_frame || caught_) return false;
  // A window opened without an address may still load its empty document first: that is no
  // address to judge, and the window goes on waiting for one.
  if (url.scheme() == QLatin1String("about")) return true;
  caught_ = true;
  // The window's first, empty document carries the origin of the document that opened it.
  // Read in an isolated world: the opener may script the window, but not that world.
  std::shared_ptr<bool> alive = alive_;
  runJavaScript(QStringLiteral("self.origin"), QWebEngineScript::ApplicationWorld,
                [this, alive, url](const QVariant& origin) {
                  if (!*alive) return;
                  emit Requested(url, origin.toString());
                  deleteLater();
                });
  return false;
}

void PopupCatcher::javaScriptAlert(const QUrl&, const QString&) {}

bool PopupCatcher::javaScriptConfirm(const QUrl&, const QString&) { return false; }

bool PopupCatcher::javaScriptPrompt(const QUrl&, const QString&, const QString&, QString*) { return false; }

}  // namespace com::quandrel::veltor::webview
