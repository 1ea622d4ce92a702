/*
 * Gives each codec call an output buffer sized from its input and turns the outcome into a byte
 * array. Empty input and a failed call both give an empty array, so a caller cannot tell them
 * apart.
 */
#include "app/sealed_text.h"

#include <cstdint>
#include <vector>

#include "veltor_sdkcore_common.h"
#include "veltor_sdkcore_runtime.h"

namespace com::quandrel::veltor::util {
namespace {

using Codec = int32_t (*)(const char*, uint32_t, char*, uint32_t*);

QByteArray Run(Codec codec, const QByteArray& in, uint32_t capacity) {
  if (in.isEmpty()) return QByteArray();
  std::vector<char> out(capacity + 1, '\0');
  // len goes in as the capacity and comes back as the length written; the buffer's extra byte is
  // not offered to the codec.
  uint32_t len = capacity;
  if (codec(in.constData(), static_cast<uint32_t>(in.size()), out.data(), &len) != VT_SDKCORE_OK) return QByteArray();
  // Opened text ends at its first zero byte (the zero padding of the sealed form).
  return QByteArray(out.data(), static_cast<int>(qstrnlen(out.data(), len)));
}

}  // namespace

QByteArray SealedText::OpenContent(const QByteArray& sealed) {
  return Run(&vt_sdkcore_decode_sm_content, sealed, static_cast<uint32_t>(sealed.size()) + 100);
}

QByteArray SealedText::SealContent(const QByteArray& plain) {
  // Sealing gets six bytes of room per input byte plus 100, so 10 bytes get 160; opening gets the
  // input size plus 100.
  return Run(&vt_sdkcore_encode_sm_content, plain, static_cast<uint32_t>(plain.size()) * 6 + 100);
}

QByteArray SealedText::OpenGeneral(const QByteArray& sealed) {
  return Run(&vt_sdkcore_decode, sealed, static_cast<uint32_t>(sealed.size()) + 100);
}

}  // namespace com::quandrel::veltor::util
