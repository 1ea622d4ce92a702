#pragma once

#include <QWebEngineUrlSchemeHandler>

namespace com::quandrel::veltor::webview {

// The profile's handler of the "velfile", "velrequest" and "velh5" schemes: every request
// gets a new SchemeResourceHandler, and is answered from memory or failed.
class SchemeHandlerFactory : public QWebEngineUrlSchemeHandler {
  Q_OBJECT

 public:
  using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;
  void requestStarted(QWebEngineUrlRequestJob* job) override;
};

}  // namespace com::quandrel::veltor::webview
