// The steps of the request road that turn a request address into an asset name
// and an asset name into a table key. Pure; any thread.
#pragma once

#include <string>
#include <string_view>

namespace qw::assets {

// '%' and two hex digits become that byte; any other '%' stays as it is.
std::string percentDecode(std::string_view text);

// Cut at '?' or '#', strip the origin, drop one trailing '/', percent-decode,
// replace invalid UTF-8 with U+FFFD; an empty result names "index.html",
// otherwise one leading '/' goes. The name may be empty.
std::string assetNameFromAddress(std::string_view origin, std::string_view address);

// The name read as a Windows path below a root: '/' and '\' separate, empty and
// "." components go, ".." stays; "/" + components joined by '/'. A drive,
// device or share prefix stays as text, so such a name never names an asset.
std::string assetKeyFromName(std::string_view name);

// Length of the Windows path prefix that `name` begins with, 0 if none:
// "C:", "\\?\..." (verbatim), "\\.\NAME" (device), "\\server\share".
std::size_t windowsPrefixLength(std::string_view name) noexcept;

}  // namespace qw::assets
