#pragma once

#include <QUrl>
#include <QWebEngineUrlRequestInterceptor>

namespace com::quandrel::veltor::webview {

// The profile's request interceptor: a request for a local file or for an address under the
// web-page origin is redirected to the address PageUrl maps it to, so links, scripts and
// images written with "file:///" or the origin's "https" address reach the scheme handlers.
// The frame loads it redirects are remembered for a short while, so that a view can tell its
// own redirects from a server's. Main thread.
class AddressRedirect : public QWebEngineUrlRequestInterceptor {
  Q_OBJECT

 public:
  // How many redirected frame loads are remembered (the oldest goes first).
  static constexpr int kRemembered = 32;

  using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;
  void interceptRequest(QWebEngineUrlRequestInfo& info) override;

  // Whether a frame load was redirected to `target` here (and not yet asked about); forgets it.
  static bool TakeRedirected(const QUrl& target);
};

}  // namespace com::quandrel::veltor::webview
