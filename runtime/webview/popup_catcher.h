#pragma once

#include <QString>
#include <QUrl>
#include <QWebEnginePage>
#include <memory>

namespace com::quandrel::veltor::webview {

// Stands in for a window a page asks to open. It takes the first address the new window would
// load and refuses to load it itself (so the address is requested once, by the view that
// judges it), learns the origin of the document that opened it, tells its opener both and
// ends. Until then it is a page a script can reach: it shows no dialog, grants no permission,
// and ends by itself when no address comes within its lifetime (kLifetimeMs unless told).
class PopupCatcher : public QWebEnginePage {
  Q_OBJECT

 public:
  static constexpr int kLifetimeMs = 5000;

  PopupCatcher(QWebEngineProfile* profile, QObject* parent, int lifetime_ms = kLifetimeMs);
  ~PopupCatcher() override;

 signals:
  // `opener_origin` is the serialised origin of the opening document ("null" when it is
  // opaque or hidden, as with "noopener"; empty when it could not be read).
  void Requested(const QUrl& url, const QString& opener_origin);

 protected:
  bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool is_main_frame) override;
  void javaScriptAlert(const QUrl& origin, const QString& message) override;
  bool javaScriptConfirm(const QUrl& origin, const QString& message) override;
  bool javaScriptPrompt(const QUrl& origin, const QString& message, const QString& default_value,
                        QString* result) override;

 private:
  bool caught_ = false;
  // Cleared first thing in the destructor: the engine answers pending script calls with empty
  // results while the page is being destroyed.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace com::quandrel::veltor::webview
