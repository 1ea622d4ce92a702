/*
 * Finds the extension for a download by asking three sources in turn, a later one only when the
 * earlier ones gave an empty text. Each reader depends on its argument alone and holds no state,
 * so it can also be called by itself. The result has no leading dot; whoever builds the file name
 * adds it.
 */
#include "service/download_extension.h"

#include <QMimeDatabase>
#include <QMimeType>
#include <QUrl>

namespace com::quandrel::veltor::service {

QString DownloadExtension::Choose(const QByteArray& content_type, const QByteArray& content_disposition,
                                  const QString& url) {
  QString extension = FromContentType(content_type);
  if (extension.isEmpty()) extension = FromContentDisposition(content_disposition);
  if (extension.isEmpty()) extension = FromUrl(url);
  return extension;
}

QString DownloadExtension::FromContentType(const QByteArray& content_type) {
  if (content_type.isEmpty()) return QString();
  // Parameters are not cut off: "image/png" is found, while "text/html; charset=utf-8" names no
  // type and leaves the choice to the next source.
  const QMimeType type = QMimeDatabase().mimeTypeForName(QString::fromLatin1(content_type));
  return type.isValid() ? type.suffixes().value(0) : QString();
}

QString DownloadExtension::FromContentDisposition(const QByteArray& content_disposition) {
  // The quoted form has to come first. For filename="a.txt" the bare pattern would match too, but
  // the scan would stop at the quote and read an empty name.
  for (const char* pattern_text : {"filename=\"", "filename="}) {
    const QByteArray pattern(pattern_text);
    const int at = content_disposition.indexOf(pattern);
    if (at < 0) continue;
    int end = at + pattern.size();
    while (end < content_disposition.size()) {
      const char c = content_disposition.at(end);
      if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.')) break;
      ++end;
    }
    // "a.txt" gives "txt"; "a.tar.gz" has three parts and gives nothing. "my-file.txt" stops at
    // the hyphen, leaving "my", which is one part.
    const QList<QByteArray> parts = content_disposition.mid(at + pattern.size(), end - at - pattern.size()).split('.');
    if (parts.size() == 2) return QString::fromLatin1(parts.at(1));
  }
  return QString();
}

QString DownloadExtension::FromUrl(const QString& url) {
  const QString name = QUrl(url, QUrl::TolerantMode).fileName();
  const QStringList parts = name.split(QLatin1Char('.'));
  if (parts.size() < 2) return QString();
  // The extension becomes part of a file name: a decoded control character or separator
  // (from "%00" or "%5C") would change which file that is.
  for (const QChar c : parts.last()) {
    if (c.unicode() < 0x20 || c == QLatin1Char('\\') || c == QLatin1Char('/')) return QString();
  }
  return parts.last();
}

}  // namespace com::quandrel::veltor::service
