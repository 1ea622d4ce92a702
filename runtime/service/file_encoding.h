#pragma once

#include <QByteArray>
#include <QString>

namespace com::quandrel::veltor::service {

// The text encodings of the file API, in both directions.
class FileEncoding {
 public:
  // Text to bytes for the writing calls. The name is compared case-sensitively with "binary"
  // and "ascii" (the UTF-8 form of the text), "hex" (digit pairs counted from the end, other
  // characters skipped) and "base64" (characters outside the alphabet skipped); any other
  // name is looked up in Qt's codec registry, which ignores case and punctuation. False for
  // a name nobody knows.
  static bool ToBytes(const QString& encoding, const QString& text, QByteArray* bytes);

  // Bytes to text for readFile. The name is lower-cased first: "hex" (lower-case digits),
  // "base64", "binary" and "ascii" (each byte as the character of its code, so nothing is
  // lost), "utf8" and "utf-8" (malformed sequences become U+FFFD). False for another name.
  static bool ToText(const QString& encoding, const QByteArray& bytes, QString* text);

  // The lenient hex reading of ToBytes.
  static QByteArray FromHex(const QString& text);
};

}  // namespace com::quandrel::veltor::service
