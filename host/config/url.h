// An absolute URL, parsed by a real URL parser (uriparser) and kept as its
// normalised text with the parts the program may need. A syntax error is an
// error value; memory the parser cannot get ends the process with the memory
// report, as a failed operator new does.
#pragma once

#include <string>
#include <string_view>

#include "host/runtime/result.h"

struct UriMemoryManagerStruct;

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

// The same with the parser's memory taken from `memory` (uriparser's memory
// manager, complete) instead of the C library: a seam for the memory-failure
// path.
Result<Url, std::string> parseAbsoluteUrl(std::string_view text, UriMemoryManagerStruct& memory);

}  // namespace qw
