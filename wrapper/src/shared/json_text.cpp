#include "json_text.h"

#include <charconv>
#include <cstdint>
#include <utility>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace com::quandrel::veltor::platform {
namespace {

using nlohmann::json;

// Deeper texts are left to the full parser, which keeps no depth on the call stack.
constexpr int kMostQuickDepth = 128;
// 18 decimal digits always fit a 64-bit integer, with or without a sign.
constexpr std::size_t kMostQuickDigits = 18;

// The length of the well-formed UTF-8 sequence that starts at `at`, else 0.
std::size_t Utf8SequenceLength(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  std::size_t length = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // no overlong forms
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
  } else {
    return 0;
  }
  if (text.size() - at < length || byte(at + 1) < low || byte(at + 1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return 0;
  }
  return length;
}

// The end of the run of ASCII bytes from the blank up, other than the quote and the
// backslash, that starts at `at`, found 16 bytes at a time; it may stop early.
std::size_t PlainAsciiEnd(std::string_view text, std::size_t at) {
#ifdef __SSE2__
  const __m128i below_blank = _mm_set1_epi8(0x20);  // signed: catches bytes from 0x80 too
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  while (text.size() - at >= 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + at));
    const __m128i special = _mm_or_si128(_mm_cmplt_epi8(bytes, below_blank),
                                         _mm_or_si128(_mm_cmpeq_epi8(bytes, quote), _mm_cmpeq_epi8(bytes, backslash)));
    if (_mm_movemask_epi8(special) != 0) break;
    at += 16;
  }
#endif
  return at;
}

// How many bytes from `at` stand in a JSON string as they are: ASCII from the blank up,
// except the quote and the backslash, and well-formed UTF-8.
std::size_t PlainRun(std::string_view text, std::size_t at) {
  std::size_t end = PlainAsciiEnd(text, at);
  while (end < text.size()) {
    const auto c = static_cast<unsigned char>(text[end]);
    if (c >= 0x20 && c < 0x80 && c != '"' && c != '\\') {
      ++end;
      continue;
    }
    const std::size_t sequence = c < 0x80 ? 0 : Utf8SequenceLength(text, end);
    if (sequence == 0) break;
    end += sequence;
  }
  return end - at;
}

void AppendFull(const json& value, std::string& out) {
  out += value.dump(-1, ' ', false, json::error_handler_t::replace);
}

void AppendString(const std::string& text, std::string& out) {
  if (PlainRun(text, 0) != text.size()) {
    AppendFull(json(text), out);
    return;
  }
  out += '"';
  out += text;
  out += '"';
}

template <typename Integer>
void AppendInteger(Integer number, std::string& out) {
  char digits[24];
  const auto written = std::to_chars(digits, digits + sizeof(digits), number);
  out.append(digits, written.ptr);
}

void AppendValue(const json& value, std::string& out) {
  switch (value.type()) {
    case json::value_t::object: {
      out += '{';
      const char* separator = "";
      for (const auto& [key, element] : value.get_ref<const json::object_t&>()) {
        out += separator;
        separator = ",";
        AppendString(key, out);
        out += ':';
        AppendValue(element, out);
      }
      out += '}';
      return;
    }
    case json::value_t::array: {
      out += '[';
      const char* separator = "";
      for (const json& element : value.get_ref<const json::array_t&>()) {
        out += separator;
        separator = ",";
        AppendValue(element, out);
      }
      out += ']';
      return;
    }
    case json::value_t::string:
      AppendString(value.get_ref<const std::string&>(), out);
      return;
    case json::value_t::boolean:
      out += value.get<bool>() ? "true" : "false";
      return;
    case json::value_t::null:
      out += "null";
      return;
    case json::value_t::number_integer:
      AppendInteger(value.get<std::int64_t>(), out);
      return;
    case json::value_t::number_unsigned:
      AppendInteger(value.get<std::uint64_t>(), out);
      return;
    default:  // floating point, binary, discarded
      AppendFull(value, out);
      return;
  }
}

// One pass over a plain text. Every method returns false as soon as the text leaves what
// it reads (or is not JSON at all); the caller then asks the full parser, so its verdict
// and its result hold for every text.
class QuickReader {
 public:
  explicit QuickReader(std::string_view text) : text_(text) {}

  bool Document(json& out) {
    SkipBlanks();
    if (!Value(out, 0)) return false;
    SkipBlanks();
    return at_ == text_.size();
  }

 private:
  char Peek() const { return at_ < text_.size() ? text_[at_] : '\0'; }

  void SkipBlanks() {
    while (at_ < text_.size()) {
      const char c = text_[at_];
      if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return;
      ++at_;
    }
  }

  bool Value(json& out, int depth) {
    if (depth > kMostQuickDepth) return false;
    switch (Peek()) {
      case '{':
        return Object(out, depth);
      case '[':
        return Array(out, depth);
      case '"': {
        std::string text;
        if (!String(text)) return false;
        out = std::move(text);
        return true;
      }
      case 't':
        return Literal("true", true, out);
      case 'f':
        return Literal("false", false, out);
      case 'n':
        return Literal("null", nullptr, out);
      default:
        return Number(out);
    }
  }

  bool Object(json& out, int depth) {
    ++at_;
    out = json::object();
    auto& members = out.get_ref<json::object_t&>();
    SkipBlanks();
    if (Peek() == '}') {
      ++at_;
      return true;
    }
    for (;;) {
      std::string key;
      if (Peek() != '"' || !String(key)) return false;
      SkipBlanks();
      if (Peek() != ':') return false;
      ++at_;
      SkipBlanks();
      json element;
      if (!Value(element, depth + 1)) return false;
      members[std::move(key)] = std::move(element);  // a repeated key keeps its last value
      const After after = NextMember('}');
      if (after != After::kMore) return after == After::kClosed;
    }
  }

  bool Array(json& out, int depth) {
    ++at_;
    out = json::array();
    auto& elements = out.get_ref<json::array_t&>();
    SkipBlanks();
    if (Peek() == ']') {
      ++at_;
      return true;
    }
    for (;;) {
      elements.emplace_back();
      if (!Value(elements.back(), depth + 1)) return false;
      const After after = NextMember(']');
      if (after != After::kMore) return after == After::kClosed;
    }
  }

  enum class After { kMore, kClosed, kNeither };

  // After a member: a comma (then blanks before the next member) or the closing bracket.
  After NextMember(char closing) {
    SkipBlanks();
    const char c = Peek();
    if (c != ',' && c != closing) return After::kNeither;
    ++at_;
    if (c == closing) return After::kClosed;
    SkipBlanks();
    return After::kMore;
  }

  bool String(std::string& out) {
    ++at_;
    for (;;) {
      const std::size_t run = PlainRun(text_, at_);
      out.append(text_.data() + at_, run);
      at_ += run;
      if (Peek() == '"') {
        ++at_;
        return true;
      }
      if (Peek() != '\\' || at_ + 1 >= text_.size()) return false;
      const char escaped = Unescape(text_[at_ + 1]);
      if (escaped == '\0') return false;  // \u escapes and invalid ones
      out += escaped;
      at_ += 2;
    }
  }

  static char Unescape(char c) {
    switch (c) {
      case '"':
      case '\\':
      case '/':
        return c;
      case 'b':
        return '\b';
      case 'f':
        return '\f';
      case 'n':
        return '\n';
      case 'r':
        return '\r';
      case 't':
        return '\t';
      default:
        return '\0';
    }
  }

  template <typename Value>
  bool Literal(std::string_view word, Value value, json& out) {
    if (text_.substr(at_, word.size()) != word) return false;
    at_ += word.size();
    out = value;
    return true;
  }

  // Integers only; fractions, exponents, leading zeros and long numbers go to the full parser.
  bool Number(json& out) {
    const bool negative = Peek() == '-';
    if (negative) ++at_;
    const std::size_t start = at_;
    std::uint64_t magnitude = 0;
    while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') {
      magnitude = magnitude * 10 + static_cast<std::uint64_t>(text_[at_] - '0');
      ++at_;
    }
    const std::size_t digits = at_ - start;
    if (digits == 0 || digits > kMostQuickDigits || (digits > 1 && text_[start] == '0')) return false;
    const char next = Peek();
    if (next == '.' || next == 'e' || next == 'E') return false;
    if (negative) {
      out = -static_cast<std::int64_t>(magnitude);
    } else {
      out = magnitude;
    }
    return true;
  }

  std::string_view text_;
  std::size_t at_ = 0;
};

}  // namespace

std::string DumpCompact(const nlohmann::json& value) {
  std::string out;
  AppendValue(value, out);
  return out;
}

nlohmann::json ParseJsonText(std::string_view text) {
  json value;
  if (QuickReader(text).Document(value)) return value;
  return json::parse(text.begin(), text.end(), nullptr, false);
}

bool JsonDepthWithin(std::string_view text, int max_depth) {
  int depth = 0;
  bool in_string = false;
  for (std::size_t at = 0; at < text.size(); ++at) {
    const char c = text[at];
    if (in_string) {
      if (c == '\\') {
        ++at;  // the escaped character never ends the string
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > max_depth) return false;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return true;
}

nlohmann::json ParsePeerJsonText(std::string_view text) {
  // The quick pass goes no deeper than kMostQuickDepth; only texts it hands on are measured.
  static_assert(kMostQuickDepth < kMaxPeerJsonDepth, "the quick pass must stay within the peer limit");
  json value;
  if (QuickReader(text).Document(value)) return value;
  if (!JsonDepthWithin(text, kMaxPeerJsonDepth)) return json(json::value_t::discarded);
  return json::parse(text.begin(), text.end(), nullptr, false);
}

}  // namespace com::quandrel::veltor::platform
