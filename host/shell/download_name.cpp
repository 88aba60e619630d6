#include "host/shell/download_name.h"

#include <string>

namespace qw::shell {
namespace {

struct NameParts {
  std::string_view whole;
  std::string_view stem;
  std::string_view extension;  // from the last '.', unless that dot starts the name
};

NameParts splitExtension(std::string_view name) {
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {name, name, {}};
  return {name, name.substr(0, dot), name.substr(dot)};
}

// At most `maxBytes` of `text`, never ending inside a UTF-8 character.
std::string_view cutAtCharacter(std::string_view text, std::size_t maxBytes) {
  if (text.size() <= maxBytes) return text;
  std::size_t end = maxBytes;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

// stem + suffix + extension in at most `maxBytes`, the stem giving way. An
// extension that leaves no whole character of the stem is cut as part of it.
std::string fitName(NameParts parts, std::string_view suffix, std::size_t maxBytes) {
  std::string_view stem = parts.stem;
  std::string_view extension = parts.extension;
  if (stem.size() + suffix.size() + extension.size() > maxBytes) {
    const std::size_t fixed = suffix.size() + extension.size();
    const std::string_view cut =
        fixed < maxBytes ? cutAtCharacter(stem, maxBytes - fixed) : std::string_view{};
    if (!cut.empty()) {
      stem = cut;
    } else {
      // The name, extension and all, holds the room there is.
      stem = cutAtCharacter(parts.whole, maxBytes > suffix.size() ? maxBytes - suffix.size() : 0);
      extension = {};
    }
  }
  std::string name(stem);
  name.append(suffix).append(extension);
  return name;
}

}  // namespace

std::string safeDownloadName(std::string_view suggested) {
  if (const auto slash = suggested.rfind('/'); slash != std::string_view::npos)
    suggested = suggested.substr(slash + 1);
  if (suggested.empty() || suggested == "." || suggested == "..") return std::string(kFallbackDownloadName);
  return std::string(suggested);
}

std::string numberedDownloadName(std::string_view name, unsigned n, std::size_t maxBytes) {
  return fitName(splitExtension(name), n == 0 ? std::string() : " (" + std::to_string(n) + ")", maxBytes);
}

std::string partDownloadName(std::string_view name, std::string_view tag, std::size_t maxBytes) {
  const std::size_t fixed = 1 + tag.size() + kPartSuffix.size();
  std::string part(cutAtCharacter(name, maxBytes > fixed ? maxBytes - fixed : 0));
  part.append(".").append(tag).append(kPartSuffix);
  return part;
}

}  // namespace qw::shell
