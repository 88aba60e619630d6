// Text joined at compile time from constant pieces, so that a name written
// once can stand inside longer texts (an address, a script) without being
// typed again. The result lives in the program's constant data, followed by a
// NUL, so data() also serves where C wants a string. Header-only; pure.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace qw {

namespace joined_detail {

template <const auto& Parts>
inline constexpr auto kChars = [] {
  constexpr std::size_t size = [] {
    std::size_t n = 0;
    for (std::string_view part : Parts) n += part.size();
    return n;
  }();
  std::array<char, size + 1> chars{};  // the last one stays NUL
  std::size_t at = 0;
  for (std::string_view part : Parts) {
    for (char c : part) chars[at++] = c;
  }
  return chars;
}();

}  // namespace joined_detail

// The pieces of a constant array of string views, one after the other:
//   constexpr std::string_view kParts[] = {kScheme, "://localhost"};
//   constexpr std::string_view kOrigin = joined<kParts>;
template <const auto& Parts>
inline constexpr std::string_view joined{joined_detail::kChars<Parts>.data(),
                                         joined_detail::kChars<Parts>.size() - 1};

}  // namespace qw
