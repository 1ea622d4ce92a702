/*
 * Translates the applet model's addresses into the ones views load, and classifies the results.
 * File addresses go through FromLocalPath, addresses under the web-page origin move to the
 * web-page scheme, and others come back unchanged. MapText and IsRefusedRedirect build on Map, and
 * LocalPath undoes FromLocalPath. The class holds no state; the one-argument Map asks
 * VelTorService for the origin at each call.
 */
#include "webview/page_url.h"

#include "app/veltor_service.h"

namespace com::quandrel::veltor::webview {

QUrl PageUrl::FromLocalPath(const QString& path) {
  QUrl url;
  url.setScheme(QLatin1String(kPageScheme));
  url.setHost(QLatin1String(kPageHost));
  // DecodedMode takes the text literally: a "#" in a file name is stored as "%23" and does not
  // start a fragment, so LocalPath gets the same name back.
  url.setPath(path.startsWith(QLatin1Char('/')) ? path : QLatin1Char('/') + path, QUrl::DecodedMode);
  return url;
}

QUrl PageUrl::Map(const QUrl& url, const QString& h5_origin) {
  if (url.scheme() == QLatin1String("file")) {
    QUrl mapped = FromLocalPath(url.path(QUrl::FullyDecoded));
    // Query and fragment are carried over still encoded; decoding would turn an escaped "%26" into
    // a separator.
    if (url.hasQuery()) mapped.setQuery(url.query(QUrl::FullyEncoded));
    if (url.hasFragment()) mapped.setFragment(url.fragment(QUrl::FullyEncoded));
    return mapped;
  }
  if (h5_origin.isEmpty()) return url;
  const QString text = url.toString(QUrl::FullyEncoded);
  const QUrl origin(h5_origin);
  const QString base = origin.toString(QUrl::FullyEncoded | QUrl::StripTrailingSlash);
  // The match must end at a boundary: for a base ending in "/app", "/app/x" and "/app?q" are under
  // it, but "/apple" is not.
  if (text != base && !text.startsWith(base + QLatin1Char('/')) && !text.startsWith(base + QLatin1Char('?'))) {
    return url;
  }
  QUrl mapped(url);
  mapped.setScheme(QLatin1String(kWebPageScheme));
  // -1 is QUrl's value for no port: an origin on port 8443 maps to its bare host.
  mapped.setPort(-1);
  mapped.setUserInfo(QString());
  return mapped;
}

QUrl PageUrl::Map(const QUrl& url) { return Map(url, service::VelTorService::GetInstance().GetH5OriginUrl()); }

QString PageUrl::MapText(const QString& url) {
  if (url.startsWith(QLatin1String("file://"))) {
    // Local paths in the model are raw text; a "#" or "?" in them is part of the name.
    return FromLocalPath(url.mid(7)).toString(QUrl::FullyEncoded);
  }
  return Map(QUrl(url)).toString(QUrl::FullyEncoded);
}

bool PageUrl::IsLocalPage(const QUrl& url) {
  return url.scheme() == QLatin1String(kPageScheme) && url.host() == QLatin1String(kPageHost);
}

QString PageUrl::LocalPath(const QUrl& url) {
  return IsLocalPage(url) ? url.path(QUrl::FullyDecoded) : QString();
}

bool PageUrl::IsWebPageOf(const QUrl& url, const QString& h5_origin) {
  if (h5_origin.isEmpty() || url.scheme() != QLatin1String(kWebPageScheme)) return false;
  // Only hosts are compared, since the mapped address no longer has the origin's port; the
  // origin's path is not checked here.
  return url.host() == QUrl(h5_origin).host();
}

bool PageUrl::IsAppletScheme(const QUrl& url) {
  const QString scheme = url.scheme();
  return scheme == QLatin1String(kPageScheme) || scheme == QLatin1String(kWebPageScheme) ||
         scheme == QLatin1String("velfile") || scheme == QLatin1String("velrequest");
}

bool PageUrl::IsRefusedRedirect(const QUrl& from, const QUrl& to) {
  const QString scheme = from.scheme();
  if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) return false;
  // The one applet address allowed is the mapping of `from` itself; a difference in the fragment
  // alone does not refuse it.
  return IsAppletScheme(to) && to.adjusted(QUrl::RemoveFragment) != Map(from).adjusted(QUrl::RemoveFragment);
}

QString PageUrl::OriginOf(const QUrl& url) {
  const QString host = url.host(QUrl::EncodeUnicode);
  if (url.scheme().isEmpty() || host.isEmpty()) return QStringLiteral("null");
  // QUrl gives an IPv6 host without brackets. They are put back so that the port stays distinct:
  // "::1" with port 8080 becomes "[::1]:8080".
  const bool literal_v6 = host.contains(QLatin1Char(':'));
  QString origin = url.scheme() + QStringLiteral("://");
  origin += literal_v6 ? QLatin1Char('[') + host + QLatin1Char(']') : host;
  const int port = url.port();
  const bool default_port = (port == 80 && url.scheme() == QLatin1String("http")) ||
                            (port == 443 && url.scheme() == QLatin1String("https"));
  if (port != -1 && !default_port) origin += QLatin1Char(':') + QString::number(port);
  return origin;
}

}  // namespace com::quandrel::veltor::webview
