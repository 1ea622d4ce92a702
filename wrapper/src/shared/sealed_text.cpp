#include "sealed_text.h"

#include <cstdint>
#include <cstring>
#include <vector>

#include "ipc_frame.h"
#include "veltor_sdkcore_common.h"

namespace com::quandrel::veltor::platform {
namespace {

using Codec = int32_t (*)(const char*, uint32_t, char*, uint32_t*);

int Run(Codec codec, std::string_view in, std::vector<char>& out, std::uint32_t& length) {
  length = static_cast<std::uint32_t>(out.size());
  return codec(in.data(), static_cast<std::uint32_t>(in.size()), out.data(), &length);
}

}  // namespace

std::optional<std::string> SealText(std::string_view text) {
  // Six times the text plus 100 bytes always holds the Base64 of the padded ciphertext.
  if (text.empty() || text.size() > (kMaxFrameBody - 100) / 6) return std::nullopt;
  std::vector<char> area(text.size() * 6 + 100, '\0');
  std::uint32_t length = 0;
  if (Run(vt_sdkcore_encode_sm_content, text, area, length) != 0) return std::nullopt;
  return std::string(area.data(), length);
}

std::optional<std::string> OpenSealedText(std::string_view sealed) {
  if (sealed.empty() || sealed.size() > kMaxFrameBody) return std::nullopt;
  std::vector<char> area(sealed.size() + 100, '\0');
  std::uint32_t length = 0;
  if (Run(vt_sdkcore_decode_sm_content, sealed, area, length) != 0) return std::nullopt;
  return std::string(area.data(), ::strnlen(area.data(), area.size()));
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
