#include "host/assets/request_road.h"

#include <array>

#include "host/assets/content_type.h"
#include "host/assets/request_path.h"
#include "host/common/utf8.h"

namespace qw::assets {
namespace {

bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace

std::string_view Response::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (equalsIgnoringAsciiCase(key, name)) return value;
  }
  return {};
}

Response requestRoad(const AssetProvider& assets, std::string_view origin, std::string_view address) {
  Response response;
  // 1. Every answer carries the origin; no other header is configured.
  response.headers.emplace_back("Access-Control-Allow-Origin", std::string(origin));

  // 2. The name itself, then three fallbacks; the first that decodes wins.
  const std::string name = assetNameFromAddress(origin, address);
  const std::array<std::string, 4> tries = {name, name + ".html", name + "/index.html", "index.html"};
  for (const std::string& candidate : tries) {
    const std::string key = assetKeyFromName(candidate);
    std::optional<std::vector<std::uint8_t>> bytes = assets.get(key);
    if (!bytes) continue;

    // 3. Pages go out as valid UTF-8.
    if (key.ends_with(".html")) makeValidUtf8(*bytes);
    // 4. Typed by the bytes and the name asked for, not the key that hit.
    response.status = 200;
    response.headers.emplace_back("Content-Type", std::string(findContentType(*bytes, name)));
    response.body = std::move(*bytes);
    return response;
  }

  // 5. Nothing at all, not even the start page.
  response.status = 500;
  response.headers.emplace_back("Content-Type", "text/plain");
  const std::string message = "asset not found: " + name;
  response.body.assign(message.begin(), message.end());
  return response;
}

}  // namespace qw::assets
