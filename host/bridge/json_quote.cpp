/*
 * Writes text as a JSON string literal for splicing into script. jsonQuote walks the text one
 * UTF-8 sequence at a time, as measured by sequenceLength. Well-formed multi-byte sequences are
 * copied, except that U+2028 and U+2029 are escaped. ASCII quote, backslash and control characters
 * are escaped. Each byte that starts no well-formed sequence becomes U+FFFD.
 */
#include <cstdint>
#include <string>
#include <string_view>

#include "host/bridge/judge.h"

namespace qw::bridge {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// Length of the well-formed UTF-8 sequence at text[i] (RFC 3629: no
// overlongs, no surrogates, nothing above U+10FFFF), or 0.
std::size_t sequenceLength(std::string_view text, std::size_t i) {
  auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(text[k]); };
  const std::uint8_t lead = byte(i);
  std::size_t length;
  // Only the second byte's range varies: E0 needs A0 or more (no overlongs), ED allows at most 9F
  // (no surrogates), F0 needs at least 90 (no overlongs), and F4 allows at most 8F (nothing above
  // U+10FFFF).
  std::uint8_t low = 0x80, high = 0xBF;  // bounds of the second byte
  if (lead < 0x80) return 1;
  // C0 and C1 could only give overlong forms, so they fall through to 0, along with stray
  // continuation bytes and F5 to FF.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (i + length > text.size()) return 0;
  if (byte(i + 1) < low || byte(i + 1) > high) return 0;
  for (std::size_t k = 2; k < length; ++k) {
    if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) return 0;
  }
  return length;
}

}  // namespace

std::string jsonQuote(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back('"');
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<std::uint8_t>(text[i]);
    const std::size_t length = sequenceLength(text, i);
    if (length == 0) {
      out.append(kReplacement);
      // Only one byte is skipped, so the next byte is tried as a lead: E2 41 gives U+FFFD, then
      // 'A'.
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
