#pragma once

#include <QString>

class QUrl;
class QWebEngineProfile;

namespace com::quandrel::veltor::webview {

// Puts the runtime's URL schemes on the browser profile: the page scheme "velapp" (package
// pages), "velfile" and "velrequest" (applet files), "velh5" (a web-page applet's package
// under its origin), the address redirect and the page side of the bridge. Main thread.
class UrlSchemes {
 public:
  // Installs everything on `profile` (the profile new views get when null); once per profile,
  // later calls do nothing. The lifecycle calls it when the applet's schemes are due; from
  // then on every profile a view is made on gets them too (InstallWhenDue).
  static void Install(QWebEngineProfile* profile = nullptr);
  // Installs on `profile` when the schemes are due already.
  static void InstallWhenDue(QWebEngineProfile* profile);
  // Lets "velh5" serve the host of the web-page origin `h5_origin_url` (a web-page applet's
  // boot calls it); an empty text serves none.
  static void RegisterOriginHost(const QString& h5_origin_url);
  static QString OriginHost();
  // Whether the schemes answer a request started by `initiator`, the origin of the document
  // that asked: the applet's pages ("velapp://local") and the registered web-page origin
  // ("velh5://<host>") may read; so may the host's own loads, which no document starts
  // (empty). Any other document, a remote page or a frame with an opaque origin ("null"), may
  // not read applet or user files.
  static bool MayServe(const QUrl& initiator);
};

}  // namespace com::quandrel::veltor::webview
