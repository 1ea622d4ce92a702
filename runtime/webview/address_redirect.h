#pragma once

#include <QWebEngineUrlRequestInterceptor>

namespace com::quandrel::veltor::webview {

// The profile's request interceptor: a request for a local file or for an address under the
// web-page origin is redirected to the address PageUrl maps it to, so links, scripts and
// images written with "file:///" or the origin's "https" address reach the scheme handlers.
class AddressRedirect : public QWebEngineUrlRequestInterceptor {
  Q_OBJECT

 public:
  using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;
  void interceptRequest(QWebEngineUrlRequestInfo& info) override;
};

}  // namespace com::quandrel::veltor::webview
