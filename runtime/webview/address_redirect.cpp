#include "webview/address_redirect.h"

#include "webview/page_url.h"

namespace com::quandrel::veltor::webview {

void AddressRedirect::interceptRequest(QWebEngineUrlRequestInfo& info) {
  const QUrl url = info.requestUrl();
  const QString scheme = url.scheme();
  if (scheme != QLatin1String("file") && scheme != QLatin1String("https") && scheme != QLatin1String("http")) return;
  const QUrl mapped = PageUrl::Map(url);
  if (mapped != url) info.redirect(mapped);
}

}  // namespace com::quandrel::veltor::webview
