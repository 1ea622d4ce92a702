#pragma once

#include <QString>
#include <QUrl>

namespace com::quandrel::veltor::webview {

// The one mapping from the addresses the applet model speaks of to the addresses views load:
// a local file ("file:///" + path) is served as "velapp://local" + path, and an address under
// the web-page origin of a web-page applet as "velh5://<host>/<path>". Every URL builder and
// check of the views, and the profile's request redirect, go through it.
class PageUrl {
 public:
  static constexpr const char kPageScheme[] = "velapp";
  static constexpr const char kPageHost[] = "local";
  static constexpr const char kWebPageScheme[] = "velh5";

  // "velapp://local" + the absolute local path.
  static QUrl FromLocalPath(const QString& path);
  // The address a view loads for `url` under the web-page origin `h5_origin` (empty: none).
  static QUrl Map(const QUrl& url, const QString& h5_origin);
  // The same with the running applet's web-page origin.
  static QUrl Map(const QUrl& url);
  // Text form of Map for a text address: a page path that is a URL, or "file:///" + path.
  static QString MapText(const QString& url);
  // The decoded local path of a "velapp://local" address; empty for any other.
  static QString LocalPath(const QUrl& url);
  static bool IsLocalPage(const QUrl& url);
  // Whether `url` is a "velh5" address of the host of the web-page origin `h5_origin`.
  static bool IsWebPageOf(const QUrl& url, const QString& h5_origin);
  // Whether `url` uses one of the runtime's own schemes, which serve the applet's pages and
  // files: "velapp", "velfile", "velrequest", "velh5".
  static bool IsAppletScheme(const QUrl& url);
  // A redirect from `from` to `to` that no view follows: from an http or https address into
  // the runtime's own schemes, unless it is the mapping of a web-page origin address (see Map).
  static bool IsRefusedRedirect(const QUrl& from, const QUrl& to);
  // The origin of `url` as documents spell it ("scheme://host[:port]", the port only when it
  // is not the scheme's default); "null" for an address without a host.
  static QString OriginOf(const QUrl& url);
};

}  // namespace com::quandrel::veltor::webview
