#pragma once

#include <QByteArray>
#include <QString>
#include <QWebEngineUrlSchemeHandler>

namespace com::quandrel::veltor::webview {

// Serves the "velapp://local" addresses of applet and built-in pages: the file from the open
// packages when the path is one of theirs, else from disk, but only inside the running
// applet's code folder, its base library's folders and the bundle's Resources, opened
// without following links.
class PackageResourceProvider : public QWebEngineUrlSchemeHandler {
  Q_OBJECT

 public:
  using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;
  void requestStarted(QWebEngineUrlRequestJob* job) override;

  // The bytes and MIME type for a decoded absolute local path; false when not served.
  static bool Load(const QString& path, QByteArray* data, QString* mime_type);
};

}  // namespace com::quandrel::veltor::webview
