// Semantic Versioning 2.0.0, parsed strictly: no leading 'v', no leading
// zeros in numeric parts, no empty identifiers, nothing left over.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "host/runtime/result.h"

namespace qw {

struct SemVer {
  // A pre-release identifier: numeric or alphanumeric.
  using Identifier = std::variant<std::uint64_t, std::string>;
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<Identifier> pre;
  std::vector<std::string> build;
  bool operator==(const SemVer&) const = default;
};

Result<SemVer, std::string> parseSemVer(std::string_view text);

}  // namespace qw
