#pragma once

#include <QUrl>
#include <QWebEnginePage>

namespace com::quandrel::veltor::webview {

// Stands in for a window a page asks to open: it takes the first address the new window
// would load, refuses to load it (so it is requested only once, by the view itself), tells
// its opener and goes away.
class PopupCatcher : public QWebEnginePage {
  Q_OBJECT

 public:
  PopupCatcher(QWebEngineProfile* profile, QObject* parent) : QWebEnginePage(profile, parent) {}

 signals:
  void Requested(const QUrl& url);

 protected:
  bool acceptNavigationRequest(const QUrl& url, NavigationType, bool is_main_frame) override {
    if (is_main_frame && !caught_) {
      caught_ = true;
      emit Requested(url);
      deleteLater();
    }
    return false;
  }

 private:
  bool caught_ = false;
};

}  // namespace com::quandrel::veltor::webview
