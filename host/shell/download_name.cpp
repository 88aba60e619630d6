#include "host/shell/download_name.h"

#include <string>

namespace qw::shell {

std::string safeDownloadName(std::string_view suggested) {
  if (const auto slash = suggested.rfind('/'); slash != std::string_view::npos)
    suggested = suggested.substr(slash + 1);
  if (suggested.empty() || suggested == "." || suggested == "..") return std::string(kFallbackDownloadName);
  return std::string(suggested);
}

std::filesystem::path freeDownloadPath(const std::filesystem::path& folder, std::string_view name,
                                       const std::function<bool(const std::filesystem::path&)>& exists) {
  std::filesystem::path candidate = folder / std::filesystem::path(std::string(name));
  if (!exists(candidate)) return candidate;
  const auto dot = name.rfind('.');
  const bool hasExtension = dot != std::string_view::npos && dot != 0;
  const std::string_view stem = hasExtension ? name.substr(0, dot) : name;
  const std::string_view extension = hasExtension ? name.substr(dot) : std::string_view{};
  for (unsigned n = 1;; ++n) {
    std::string numbered(stem);
    numbered.append(" (").append(std::to_string(n)).append(")").append(extension);
    candidate = folder / std::filesystem::path(numbered);
    if (!exists(candidate)) return candidate;
  }
}

}  // namespace qw::shell
