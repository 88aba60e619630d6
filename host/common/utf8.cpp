/*
 * Classifies and repairs UTF-8 one sequence at a time. utf8SequenceAt gives the length of the
 * sequence at an index, and both the check and the repair step by that length, so they always
 * agree on what is ill-formed. The repair keeps each well-formed sequence and puts one U+FFFD in
 * place of each ill-formed subpart.
 */
#include "host/common/utf8.h"

namespace qw {

std::ptrdiff_t utf8SequenceAt(std::string_view text, std::size_t i) noexcept {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  if (lead < 0x80) return 1;

  // low and high bound only the first trailing byte, narrowed per lead byte; every later trailing
  // byte is reset to 80..BF.
  std::size_t trailing = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    trailing = 1;
  } else if (lead == 0xE0) {
    trailing = 2, low = 0xA0;  // no overlong forms
  } else if ((lead >= 0xE1 && lead <= 0xEC) || lead == 0xEE || lead == 0xEF) {
    trailing = 2;
  } else if (lead == 0xED) {
    trailing = 2, high = 0x9F;  // no surrogates
  } else if (lead == 0xF0) {
    trailing = 3, low = 0x90;
  } else if (lead >= 0xF1 && lead <= 0xF3) {
    trailing = 3;
  } else if (lead == 0xF4) {
    trailing = 3, high = 0x8F;  // nothing above U+10FFFF
  } else {
    // Stray trailing bytes (80..BF), C0, C1 and F5..FF lead nothing, so each is a one-byte
    // ill-formed subpart.
    return -1;
  }

  std::size_t end = i + 1;
  for (std::size_t k = 0; k < trailing; ++k, ++end) {
    if (end >= text.size() || byte(end) < low || byte(end) > high) {
      // The subpart ends just before the failing byte. E2 82 at the end of the text passes 82,
      // then hits the end and returns -2, so both bytes become one U+FFFD.
      return -static_cast<std::ptrdiff_t>(end - i);
    }
    low = 0x80, high = 0xBF;
  }
  return static_cast<std::ptrdiff_t>(end - i);
}

bool isValidUtf8(std::string_view text) noexcept {
  for (std::size_t i = 0; i < text.size();) {
    const std::ptrdiff_t n = utf8SequenceAt(text, i);
    if (n < 0) return false;
    i += static_cast<std::size_t>(n);
  }
  return true;
}

std::string toValidUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const std::ptrdiff_t n = utf8SequenceAt(text, i);
    if (n > 0) {
      out.append(text.substr(i, static_cast<std::size_t>(n)));
      i += static_cast<std::size_t>(n);
    } else {
      out.append(kReplacementCharacter);
      // -n is at least 1, so the loop always advances.
      i += static_cast<std::size_t>(-n);
    }
  }
  return out;
}

void makeValidUtf8(std::vector<std::uint8_t>& bytes) {
  const std::string_view view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (isValidUtf8(view)) return;
  const std::string fixed = toValidUtf8(view);
  bytes.assign(fixed.begin(), fixed.end());
}

}  // namespace qw
