#pragma once

#include <QByteArray>
#include <QString>

namespace com::quandrel::veltor::service {

// The file-name extension of a download stored without a name of the script's: from the
// Content-Type (the whole text as a MIME type name: its first suffix), else the
// Content-Disposition file name (filename="..." then filename=..., a name of exactly two
// dot-separated parts), else the last segment of the URL's path (its last dot-separated
// part). Empty when none of them gives one.
class DownloadExtension {
 public:
  static QString Choose(const QByteArray& content_type, const QByteArray& content_disposition, const QString& url);

  static QString FromContentType(const QByteArray& content_type);
  static QString FromContentDisposition(const QByteArray& content_disposition);
  static QString FromUrl(const QString& url);
};

}  // namespace com::quandrel::veltor::service
