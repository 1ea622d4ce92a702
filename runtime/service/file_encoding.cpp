/*
 * Converts between a script's text and a file's bytes under an encoding name. The directions treat
 * names differently: ToBytes matches its built-in names exactly and then tries Qt's codecs, while
 * ToText lower-cases the name and knows a fixed set. When either returns false, the output has not
 * been touched, so callers must test the result before using it.
 */
#include "service/file_encoding.h"

#include <QTextCodec>

namespace com::quandrel::veltor::service {
namespace {

// Returns 0 to 15, or -1 for a character that is no hex digit; 'f' and 'F' both give 15.
int HexDigit(QChar c) {
  const char16_t u = c.unicode();
  if (u >= u'0' && u <= u'9') return u - u'0';
  if (u >= u'a' && u <= u'f') return u - u'a' + 10;
  if (u >= u'A' && u <= u'F') return u - u'A' + 10;
  return -1;
}

}  // namespace

QByteArray FileEncoding::FromHex(const QString& text) {
  QByteArray digits;
  digits.reserve(text.size());
  for (QChar c : text) {
    // digits collects values, not characters. In "0x1f" the x is dropped but the leading 0 counts,
    // leaving 0, 1, 15 and so the bytes 00 1f.
    const int value = HexDigit(c);
    if (value >= 0) digits.append(static_cast<char>(value));
  }
  QByteArray bytes;
  bytes.reserve((digits.size() + 1) / 2);
  int i = 0;
  // Paired from the end: an odd count leaves the first digit as a byte of its own.
  if (digits.size() % 2 == 1) bytes.append(digits.at(i++));
  // The first digit of a pair is the high half: 11 and 12 become 0xbc. The loop starts after the
  // odd digit, so the rest always pairs up.
  for (; i + 1 < digits.size(); i += 2) bytes.append(static_cast<char>(digits.at(i) << 4 | digits.at(i + 1)));
  return bytes;
}

bool FileEncoding::ToBytes(const QString& encoding, const QString& text, QByteArray* bytes) {
  if (encoding == QLatin1String("binary") || encoding == QLatin1String("ascii")) {
    *bytes = text.toUtf8();
    return true;
  }
  if (encoding == QLatin1String("hex")) {
    *bytes = FromHex(text);
    return true;
  }
  if (encoding == QLatin1String("base64")) {
    *bytes = QByteArray::fromBase64(text.toLatin1());
    return true;
  }
  if (encoding.isEmpty()) return false;
  QTextCodec* codec = QTextCodec::codecForName(encoding.toLatin1());
  // The registry answers null for a name it does not know; testing that here keeps the codec calls
  // below from using a null pointer.
  if (codec == nullptr) return false;
  *bytes = codec->mibEnum() == 106 ? text.toUtf8() : codec->fromUnicode(text);
  return true;
}

bool FileEncoding::ToText(const QString& encoding, const QByteArray& bytes, QString* text) {
  const QString name = encoding.toLower();
  if (name == QLatin1String("hex")) {
    *text = QString::fromLatin1(bytes.toHex());
  } else if (name == QLatin1String("base64")) {
    *text = QString::fromLatin1(bytes.toBase64());
  } else if (name == QLatin1String("binary") || name == QLatin1String("ascii")) {
    // Sized forms throughout: the plain QByteArray overloads stop at the first zero byte.
    *text = QString::fromLatin1(bytes.constData(), bytes.size());
  } else if (name == QLatin1String("utf8") || name == QLatin1String("utf-8")) {
    *text = QString::fromUtf8(bytes.constData(), bytes.size());
  } else {
    return false;
  }
  return true;
}

}  // namespace com::quandrel::veltor::service
