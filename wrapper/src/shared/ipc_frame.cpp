#include "ipc_frame.h"

#include <cstring>
#include <vector>

#include "veltor_sdkcore_common.h"

namespace com::quandrel::veltor::platform {
namespace {

// The codec takes byte pointers; this keeps the casts in one place whatever their exact type.
template <typename In, typename Out, typename Len>
int CallCodec(int (*codec)(In, std::uint32_t, Out, Len), std::string_view in, std::vector<char>& out,
              std::uint32_t& length) {
  length = static_cast<std::uint32_t>(out.size());
  return codec(reinterpret_cast<In>(in.data()), static_cast<std::uint32_t>(in.size()),
               reinterpret_cast<Out>(out.data()), &length);
}

}  // namespace

std::string DumpCompact(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::optional<std::string> SealText(std::string_view text) {
  // Six times the text plus 100 bytes always holds the Base64 of the padded ciphertext.
  if (text.empty() || text.size() > (kMaxFrameBody - 100) / 6) return std::nullopt;
  std::vector<char> area(text.size() * 6 + 100, '\0');
  std::uint32_t length = 0;
  if (CallCodec(vt_sdkcore_encode_sm_content, text, area, length) != 0) return std::nullopt;
  return std::string(area.data(), length);
}

std::optional<std::string> OpenSealedText(std::string_view sealed) {
  if (sealed.empty() || sealed.size() > kMaxFrameBody) return std::nullopt;
  std::vector<char> area(sealed.size() + 100, '\0');
  std::uint32_t length = 0;
  if (CallCodec(vt_sdkcore_decode_sm_content, sealed, area, length) != 0) return std::nullopt;
  return std::string(area.data(), ::strnlen(area.data(), area.size()));
}

nlohmann::json ParseMessage(std::string_view body) {
  std::optional<std::string> text = OpenSealedText(body);
  if (!text) return nullptr;
  nlohmann::json parsed = nlohmann::json::parse(*text, nullptr, false);
  return parsed.is_discarded() ? nlohmann::json() : parsed;
}

std::optional<std::string> EncodeFrame(const nlohmann::json& envelope) {
  std::optional<std::string> body = SealText(DumpCompact(envelope));
  if (!body || !IsAcceptableFrameLength(static_cast<std::uint32_t>(body->size()))) return std::nullopt;
  const auto size = static_cast<std::uint32_t>(body->size());
  std::string frame;
  frame.reserve(kFrameHeaderSize + body->size());
  frame.push_back(static_cast<char>((size >> 24) & 0xFF));
  frame.push_back(static_cast<char>((size >> 16) & 0xFF));
  frame.push_back(static_cast<char>((size >> 8) & 0xFF));
  frame.push_back(static_cast<char>(size & 0xFF));
  frame += *body;
  return frame;
}

std::uint32_t DecodeFrameLength(const unsigned char header[kFrameHeaderSize]) {
  return (std::uint32_t{header[0]} << 24) | (std::uint32_t{header[1]} << 16) | (std::uint32_t{header[2]} << 8) |
         std::uint32_t{header[3]};
}

bool IsAcceptableFrameLength(std::uint32_t length) { return length > 0 && length <= kMaxFrameBody; }

nlohmann::json MakeSdkEnvelope(const std::string& type, nlohmann::json data) {
  return nlohmann::json{{"type", type}, {"data", std::move(data)}};
}

nlohmann::json MakeRuntimeEnvelope(const std::string& type, nlohmann::json data, const std::string& appid,
                                   std::int64_t callback_id) {
  nlohmann::json envelope = MakeSdkEnvelope(type, std::move(data));
  envelope["appid"] = appid;
  if (callback_id > 0) envelope["callbackid"] = callback_id;
  return envelope;
}

}  // namespace com::quandrel::veltor::platform
