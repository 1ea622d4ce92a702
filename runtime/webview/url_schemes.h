#pragma once

#include <QString>

class QWebEngineProfile;

namespace com::quandrel::veltor::webview {

// Puts the runtime's URL schemes on the browser profile: the page scheme "velapp" (package
// pages), "velfile" and "velrequest" (applet files), "velh5" (a web-page applet's package
// under its origin), the address redirect and the page side of the bridge. Main thread.
class UrlSchemes {
 public:
  // Installs everything on `profile` (the runtime's one profile when null); once per profile,
  // later calls do nothing. The lifecycle calls it when the applet's schemes are due.
  static void Install(QWebEngineProfile* profile = nullptr);
  // Lets "velh5" serve the host of the web-page origin `h5_origin_url` (a web-page applet's
  // boot calls it); an empty text serves none.
  static void RegisterOriginHost(const QString& h5_origin_url);
  static QString OriginHost();
};

}  // namespace com::quandrel::veltor::webview
