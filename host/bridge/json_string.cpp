/*
 * Converts between wire text and strings for the bridge. decodeCommandHeader undoes the
 * percent-encoding of the command header. unquoteJson reads exactly one JSON string literal into
 * UTF-8 and gives nullopt on anything malformed. jsonQuote writes a literal using only escapes
 * that unquoteJson reads back. The UTF-8 checks rest on utf8SequenceAt and isValidUtf8, and the
 * helpers keep no state.
 */
#include "host/bridge/json_string.h"

#include <cstddef>
#include <cstdint>

#include "host/common/utf8.h"

namespace qw::bridge {
namespace {

// Length of the well-formed UTF-8 sequence at text[i], or 0.
std::size_t sequenceLength(std::string_view text, std::size_t i) noexcept {
  // Any result that is not positive becomes 0, which every caller here treats as ill-formed.
  const std::ptrdiff_t n = utf8SequenceAt(text, i);
  return n > 0 ? static_cast<std::size_t>(n) : 0;
}

// No caller passes a surrogate. U+00E9 gives C3 A9: 0xE9 splits as 3 under 0xC0 and 0x29 under
// 0x80.
void appendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// Four hex digits at text[i..i+4), or nullopt.
std::optional<char32_t> hex4(std::string_view text, std::size_t i) {
  if (i + 4 > text.size()) return std::nullopt;
  char32_t value = 0;
  for (std::size_t k = i; k < i + 4; ++k) {
    const char c = text[k];
    // Shifting before each digit puts the first digit highest: "00e9" gives 0xE9.
    value <<= 4;
    if (c >= '0' && c <= '9') value |= static_cast<char32_t>(c - '0');
    else if (c >= 'a' && c <= 'f') value |= static_cast<char32_t>(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F') value |= static_cast<char32_t>(c - 'A' + 10);
    else return std::nullopt;
  }
  return value;
}

bool isHighSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool isLowSurrogate(char32_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

}  // namespace

std::optional<std::string> decodeCommandHeader(std::string_view value) {
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  out.reserve(value.size());
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] != '%') {
      out.push_back(value[i]);
      continue;
    }
    // A '%' needs two hex digits after it, else the whole header is refused; "%2E" gives '.'.
    const int high = i + 2 < value.size() ? hex(value[i + 1]) : -1;
    const int low = high >= 0 ? hex(value[i + 2]) : -1;
    if (low < 0) return std::nullopt;
    out.push_back(static_cast<char>((high << 4) | low));
    i += 2;
  }
  // Decoding can produce any byte, so UTF-8 is checked on the result: "%C3%A9" passes, but a lone
  // "%C3" does not.
  if (!isValidUtf8(out)) return std::nullopt;
  return out;
}

std::optional<std::string> unquoteJson(std::string_view literal) {
  // A lone quote is too short, and the literal made of two quotes gives the empty string.
  if (literal.size() < 2 || literal.front() != '"' || literal.back() != '"') return std::nullopt;
  const std::string_view body = literal.substr(1, literal.size() - 2);
  std::string out;
  out.reserve(body.size());
  for (std::size_t i = 0; i < body.size();) {
    const auto c = static_cast<std::uint8_t>(body[i]);
    if (c == '"' || c < 0x20) return std::nullopt;  // unescaped: not one literal
    if (c != '\\') {
      const std::size_t length = sequenceLength(body, i);
      if (length == 0) return std::nullopt;
      out.append(body.substr(i, length));
      i += length;
      continue;
    }
    // A backslash that ends the body has no escape letter to read.
    if (i + 1 >= body.size()) return std::nullopt;
    const char escape = body[i + 1];
    // i now points past the escape letter; for 'u', it points at the first of the four digits.
    i += 2;
    switch (escape) {
      case '"': out.push_back('"'); continue;
      case '\\': out.push_back('\\'); continue;
      case '/': out.push_back('/'); continue;
      case 'b': out.push_back('\b'); continue;
      case 'f': out.push_back('\f'); continue;
      case 'n': out.push_back('\n'); continue;
      case 'r': out.push_back('\r'); continue;
      case 't': out.push_back('\t'); continue;
      case 'u': break;
      default: return std::nullopt;
    }
    // A 'u' escape without four hex digits after it is refused.
    std::optional<char32_t> unit = hex4(body, i);
    if (!unit) return std::nullopt;
    i += 4;
    char32_t code = *unit;
    if (isLowSurrogate(code)) return std::nullopt;  // a lone low surrogate
    if (isHighSurrogate(code)) {
      // Only a low surrogate escaped right after makes it a character.
      if (i + 1 >= body.size() || body[i] != '\\' || body[i + 1] != 'u') return std::nullopt;
      std::optional<char32_t> low = hex4(body, i + 2);
      if (!low || !isLowSurrogate(*low)) return std::nullopt;
      // Skips the low half's backslash, its 'u' and its four digits.
      i += 6;
      code = 0x10000 + ((code - 0xD800) << 10) + (*low - 0xDC00);
    }
    appendUtf8(out, code);
  }
  return out;
}

std::string jsonQuote(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back('"');
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<std::uint8_t>(text[i]);
    const std::size_t length = sequenceLength(text, i);
    if (length == 0) {
      // Each byte that starts no well-formed sequence becomes one U+FFFD, and only that byte is
      // skipped.
      out.append(kReplacementCharacter);
      ++i;
      continue;
    }
    if (length == 1) {
      switch (c) {
        case '"': out.append("\\\""); break;
        case '\\': out.append("\\\\"); break;
        case '\b': out.append("\\b"); break;
        case '\f': out.append("\\f"); break;
        case '\n': out.append("\\n"); break;
        case '\r': out.append("\\r"); break;
        case '\t': out.append("\\t"); break;
        default:
          if (c < 0x20 || c == 0x7F) {
            out.append("\\u00");
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 0xF]);
          } else {
            out.push_back(static_cast<char>(c));
          }
      }
    } else {
      std::string_view sequence = text.substr(i, length);
      // Line and paragraph separators end a line in older script parsers.
      if (sequence == "\xE2\x80\xA8") {
        out.append("\\u2028");
      } else if (sequence == "\xE2\x80\xA9") {
        out.append("\\u2029");
      } else {
        out.append(sequence);
      }
    }
    i += length;
  }
  out.push_back('"');
  return out;
}

}  // namespace qw::bridge
