#include "sealed_text.h"

#include <cstdint>
#include <cstring>
#include <vector>

#include "ipc_frame.h"
#include "veltor_sdkcore_common.h"

namespace com::quandrel::veltor::platform {
namespace {

using Codec = int32_t (*)(const char*, uint32_t, char*, uint32_t*);

constexpr std::size_t kSealBlock = 16;

template <typename Area>
int Run(Codec codec, std::string_view in, Area& out, std::uint32_t& length) {
  length = static_cast<std::uint32_t>(out.size());
  return codec(in.data(), static_cast<std::uint32_t>(in.size()), out.data(), &length);
}

}  // namespace

std::optional<std::string> SealText(std::string_view text) {
  if (text.empty() || text.size() > (kMaxFrameBody - 100) / 6) return std::nullopt;
  // The codec pads to the next whole block above the text and writes its Base64.
  const std::size_t padded = (text.size() / kSealBlock + 1) * kSealBlock;
  std::string sealed((padded + 2) / 3 * 4, '\0');
  std::uint32_t length = 0;
  if (Run(vt_sdkcore_encode_sm_content, text, sealed, length) != 0) return std::nullopt;
  sealed.resize(length);
  return sealed;
}

std::optional<std::string> OpenSealedText(std::string_view sealed) {
  if (sealed.empty() || sealed.size() > kMaxFrameBody) return std::nullopt;
  // The opened text is shorter than its Base64; the codec stops it at its first zero byte.
  std::string text(sealed.size(), '\0');
  std::uint32_t length = 0;
  if (Run(vt_sdkcore_decode_sm_content, sealed, text, length) != 0) return std::nullopt;
  text.resize(length);
  return text;
}

std::string Sha256Hex(const std::string& text) {
  std::vector<char> area(65, '\0');
  std::uint32_t length = 0;
  if (Run(vt_sdkcore_message_digest_sha256, std::string_view(text.c_str(), text.size() + 1), area, length) !=
      0) {
    return {};
  }
  return std::string(area.data(), ::strnlen(area.data(), area.size()));
}

}  // namespace com::quandrel::veltor::platform
