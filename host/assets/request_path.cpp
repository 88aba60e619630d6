/*
 * Turns a request address into an asset name, and a name into a table key. assetNameFromAddress
 * trims the address and runs percentDecode on it; assetKeyFromName measures any Windows prefix
 * with windowsPrefixLength, then splits the rest with componentEnd. The helpers only scan the text
 * they are given and keep no state.
 */
#include "host/assets/request_path.h"

#include "host/common/utf8.h"

namespace qw::assets {
namespace {

int hexValue(char c) noexcept {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool isSeparator(char c) noexcept { return c == '/' || c == '\\'; }

bool isDriveLetter(char c) noexcept { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// End of the component that starts at `from`.
std::size_t componentEnd(std::string_view p, std::size_t from, bool backslashOnly) noexcept {
  std::size_t i = from;
  while (i < p.size() && !(backslashOnly ? p[i] == '\\' : isSeparator(p[i]))) ++i;
  return i;
}

}  // namespace

std::string percentDecode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Both digits must exist and be hex, else the '%' is copied as it is: "%41" gives 'A', while a
    // trailing "%4" stays.
    if (text[i] == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2])));
      // The decoded byte is not scanned again, so "%2541" gives "%41", not 'A'.
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

std::string assetNameFromAddress(std::string_view origin, std::string_view address) {
  // 1. Query and fragment go.
  if (const std::size_t cut = address.find_first_of("?#"); cut != std::string_view::npos) {
    address = address.substr(0, cut);
  }
  // 2. The origin goes; an address on another origin gives the empty path.
  std::string_view path = address.starts_with(origin) ? address.substr(origin.size()) : std::string_view{};
  // 3. One trailing '/'.
  if (!path.empty() && path.back() == '/') path.remove_suffix(1);
  // 4. Percent-decode, then read as UTF-8.
  std::string decoded = toValidUtf8(percentDecode(path));
  // 5. The empty path names the start page.
  if (decoded.empty()) return "index.html";
  if (decoded.front() == '/') decoded.erase(0, 1);
  return decoded;
}

std::size_t windowsPrefixLength(std::string_view p) noexcept {
  // Verbatim paths take their prefix literally and only with backslashes.
  if (p.starts_with("\\\\?\\")) {
    const std::string_view rest = p.substr(4);
    if (rest.starts_with("UNC\\")) {
      // "UNC\" ends at 8, where the server starts; the prefix runs through the share, as in
      // \\?\UNC\srv\share, or stops after the server if nothing follows it.
      const std::size_t server = componentEnd(p, 8, true);
      return server < p.size() ? componentEnd(p, server + 1, true) : server;
    }
    if (rest.size() >= 2 && isDriveLetter(rest[0]) && rest[1] == ':') return 6;
    return componentEnd(p, 4, true);
  }
  if (p.size() >= 2 && isSeparator(p[0]) && isSeparator(p[1])) {
    if (p.size() >= 4 && p[2] == '.' && isSeparator(p[3])) return componentEnd(p, 4, false);  // device
    const std::size_t server = componentEnd(p, 2, false);
    // An empty server, as in "///x", or nothing after it, as in "//srv", is no share: prefix 0.
    if (server == 2 || server >= p.size()) return 0;
    const std::size_t share = componentEnd(p, server + 1, false);
    return share == server + 1 ? 0 : share;  // both server and share must be there
  }
  // A drive needs no separator after it: "C:x" has the prefix "C:".
  if (p.size() >= 2 && isDriveLetter(p[0]) && p[1] == ':') return 2;
  return 0;
}

std::string assetKeyFromName(std::string_view name) {
  std::string key;
  key.reserve(name.size() + 1);
  const auto append = [&key](std::string_view component) {
    key.push_back('/');
    key.append(component);
  };

  const std::size_t prefix = windowsPrefixLength(name);
  if (prefix > 0) append(name.substr(0, prefix));
  // The bound lets the last component be read; doubled or trailing separators give empty
  // components, which are skipped, so "a//./b\c" becomes "/a/b/c".
  for (std::size_t i = prefix; i <= name.size();) {
    const std::size_t end = componentEnd(name, i, false);
    const std::string_view component = name.substr(i, end - i);
    if (!component.empty() && component != ".") append(component);  // ".." stays, unresolved
    i = end + 1;
  }
  return key.empty() ? "/" : key;
}

}  // namespace qw::assets
