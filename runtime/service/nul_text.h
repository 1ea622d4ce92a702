#pragma once

#include <QByteArray>
#include <QString>

namespace com::quandrel::veltor::service {

// Bytes from a peer read as text the way the APIs hand them to scripts and logs: up to the
// first zero byte, as UTF-8 (invalid sequences become replacement characters).
class NulText {
 public:
  static QByteArray UpToNul(const QByteArray& bytes) {
    const int nul = bytes.indexOf('\0');
    return nul < 0 ? bytes : bytes.left(nul);
  }
  static QString Utf8UpToNul(const QByteArray& bytes) { return QString::fromUtf8(UpToNul(bytes)); }
};

}  // namespace com::quandrel::veltor::service
