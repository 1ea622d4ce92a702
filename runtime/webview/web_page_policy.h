#pragma once

#include <QUrl>
#include <functional>

namespace com::quandrel::veltor::webview {

// Which documents of a web-page view inside an applet page may use the view's bridge: http
// and https addresses that the applet's URL policy (its black and white lists) lets through.
// The page layer above owns that policy and installs it at start; without one no document of
// such a view may. Main thread only.
class WebPagePolicy {
 public:
  // Whether the applet's lists let `address` through.
  using Check = std::function<bool(const QUrl& address)>;

  // An empty check removes the installed one.
  static void Set(Check check);
  static bool Allows(const QUrl& document);
};

}  // namespace com::quandrel::veltor::webview
