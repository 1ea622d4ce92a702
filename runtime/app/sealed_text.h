#pragma once

#include <QByteArray>

namespace com::quandrel::veltor::util {

// Qt-facing wrappers of the codec library's openers and sealers. Each answers an empty
// array when the codec refuses the text.
class SealedText {
 public:
  // Content codec (SM4 under the content key): start parameters, their file, link frames,
  // the key-value storage file.
  static QByteArray OpenContent(const QByteArray& sealed);
  static QByteArray SealContent(const QByteArray& plain);
  // General-key opener (AES-128): configuration text from the server, the sdk_key value.
  static QByteArray OpenGeneral(const QByteArray& sealed);
};

}  // namespace com::quandrel::veltor::util
