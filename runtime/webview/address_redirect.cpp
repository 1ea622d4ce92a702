/*
 * Redirects requests whose address PageUrl::Map changes; interceptRequest adds the targets of
 * frame loads to one static list, and TakeRedirected removes them.
 */
#include "webview/address_redirect.h"

#include <QList>

#include "webview/page_url.h"

namespace com::quandrel::veltor::webview {
namespace {

QList<QUrl>& RedirectedFrames() {
  static QList<QUrl> targets;
  return targets;
}

}  // namespace

void AddressRedirect::interceptRequest(QWebEngineUrlRequestInfo& info) {
  const QUrl url = info.requestUrl();
  const QString scheme = url.scheme();
  if (scheme != QLatin1String("file") && scheme != QLatin1String("https") && scheme != QLatin1String("http")) return;
  const QUrl mapped = PageUrl::Map(url);
  // An address that maps to itself must pass, or it would be redirected to itself again and again.
  if (mapped == url) return;
  using Info = QWebEngineUrlRequestInfo;
  const Info::ResourceType type = info.resourceType();
  if (type == Info::ResourceTypeMainFrame || type == Info::ResourceTypeSubFrame) {
    QList<QUrl>& targets = RedirectedFrames();
    if (targets.size() >= kRemembered) targets.removeFirst();
    // Duplicates are kept: two redirected loads of one page can be taken twice.
    targets.append(mapped);
  }
  info.redirect(mapped);
}

bool AddressRedirect::TakeRedirected(const QUrl& target) { return RedirectedFrames().removeOne(target); }

}  // namespace com::quandrel::veltor::webview
