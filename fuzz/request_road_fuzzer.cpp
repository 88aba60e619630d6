// Any bytes as a request address, on and off the origin. The request road
// must always answer: with this table the start page always decodes, so every
// answer is a 200 that names the origin and a type.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "host/assets/request_road.h"

namespace {

constexpr std::string_view kOrigin = "quirewell://localhost";

void check(const qw::assets::Response& r) {
  if (r.status != 200 || r.header("Access-Control-Allow-Origin") != kOrigin ||
      r.header("Content-Type").empty() || !r.header("Content-Security-Policy").empty() || r.body.empty()) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const qw::assets::EmbeddedAssets assets(qw::assets::embeddedAssetTable());
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  check(qw::assets::requestRoad(assets, kOrigin, bytes));
  check(qw::assets::requestRoad(assets, kOrigin, std::string(kOrigin) + std::string(bytes)));
  return 0;
}
