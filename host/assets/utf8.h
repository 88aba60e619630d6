// Lossy UTF-8: every ill-formed sequence becomes U+FFFD, one replacement per
// maximal subpart (the Unicode "best practice" for substitution). Pure; any
// thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qw::assets {

inline constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";

bool isValidUtf8(std::string_view text) noexcept;

std::string toValidUtf8(std::string_view text);

// In place: leaves a valid buffer untouched (no copy), rebuilds it otherwise.
void makeValidUtf8(std::vector<std::uint8_t>& bytes);

}  // namespace qw::assets
