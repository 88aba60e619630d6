// An absolute URL, parsed by a real URL parser (uriparser) and kept as its
// normalised text with the parts the program may need.
#pragma once

#include <string>
#include <string_view>

#include "host/common/result.h"

namespace qw {

struct Url {
  std::string text;    // recomposed, normalised
  std::string scheme;  // lower case
  std::string host;
  std::string port;  // "" when none given
  std::string path;
  bool operator==(const Url&) const = default;
};

Result<Url, std::string> parseAbsoluteUrl(std::string_view text);

}  // namespace qw
