#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

namespace com::quandrel::veltor::webview {

// Answers one request of the "velfile", "velrequest" and "velh5" schemes from memory:
// ProcessRequest prepares the body and its MIME type, or refuses the request.
class SchemeResourceHandler {
 public:
  // True when the body is ready; false cancels the request (the page sees a network error).
  // `h5_origin`: the web-page origin of the running applet (empty: none); `origin_host`: the
  // host registered for it at boot (empty: none).
  bool ProcessRequest(const QUrl& url, const QString& h5_origin, const QString& origin_host);

  const QByteArray& data() const { return data_; }
  const QString& mime_type() const { return mime_type_; }

 private:
  // "velh5://<host>/<path under the origin>": the applet's package entry.
  bool ProcessWebPage(const QUrl& url, const QString& h5_origin, const QString& origin_host);
  // "velfile://usr|tmp|store/...": the whole file.
  bool ProcessFile(const QUrl& url);
  // "velrequest://readzipentry?path=&start=&len=&size=&encoding=": a byte range of a file, or
  // of a file inside an archive that "path" names as if the archive were a folder.
  bool ProcessRange(const QUrl& url);

  QByteArray data_;
  QString mime_type_;
};

}  // namespace com::quandrel::veltor::webview
