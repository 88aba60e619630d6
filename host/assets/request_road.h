// The request road: one pure function from a request address to a response.
// The shell's custom scheme and the page test server both call it and add
// nothing, so a browser under test gets byte for byte what the web view gets.
// Safe to call from several threads at once.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/assets/asset_provider.h"

namespace qw::assets {

struct Response {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;  // in the order sent
  std::vector<std::uint8_t> body;

  // The value of the first header with that name (ASCII case-insensitive), or "".
  std::string_view header(std::string_view name) const;
};

// `origin` is scheme "://" host[:port], no path and no trailing '/'
// ("quirewell://localhost" in the shell, "http://127.0.0.1:PORT" in tests).
Response requestRoad(const AssetProvider& assets, std::string_view origin, std::string_view address);

}  // namespace qw::assets
