/*
 * Keeps one process-wide check that Set replaces and Allows asks after testing the scheme.
 */
#include "webview/web_page_policy.h"

namespace com::quandrel::veltor::webview {
namespace {

WebPagePolicy::Check& Installed() {
  static WebPagePolicy::Check check;
  return check;
}

}  // namespace

void WebPagePolicy::Set(Check check) { Installed() = std::move(check); }

bool WebPagePolicy::Allows(const QUrl& document) {
  const QString scheme = document.scheme();
  if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) return false;
  // The function is tested first, because calling an empty std::function throws.
  return Installed() && Installed()(document);
}

}  // namespace com::quandrel::veltor::webview
