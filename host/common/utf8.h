// The one UTF-8 check (RFC 3629: no overlong forms, no surrogates, nothing
// above U+10FFFF; NUL is a character like any other), and lossy repair: every
// ill-formed sequence becomes U+FFFD, one replacement per maximal subpart
// (the Unicode "best practice" for substitution). Pure; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qw {

inline constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";

// Length of the well-formed sequence at text[i] (i < text.size()), or, when
// it is ill-formed, the negated length of its maximal subpart (at least one
// byte).
std::ptrdiff_t utf8SequenceAt(std::string_view text, std::size_t i) noexcept;

bool isValidUtf8(std::string_view text) noexcept;

std::string toValidUtf8(std::string_view text);

// In place: leaves a valid buffer untouched (no copy), rebuilds it otherwise.
void makeValidUtf8(std::vector<std::uint8_t>& bytes);

}  // namespace qw
