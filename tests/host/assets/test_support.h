// Fixtures shared by the asset tests: the front-end files on disk, a small
// in-memory provider, and Brotli compression for hand-made tables.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "host/assets/asset_provider.h"

namespace qw::assets::testing {

using Bytes = std::vector<std::uint8_t>;

Bytes bytesOf(std::string_view text);

// The file behind a table key ("/vendor/pdf.min.js"), read from the source tree.
Bytes frontendFile(std::string_view key);

// The six keys of the front end, in the generator's input order.
const std::vector<std::string>& frontendKeys();

Bytes brotliCompress(const Bytes& bytes);

// Serves decoded bytes from a map and records every key asked for.
class FakeProvider final : public AssetProvider {
 public:
  explicit FakeProvider(std::map<std::string, Bytes> files) : files_(std::move(files)) {}
  void setup() override {}
  std::optional<Bytes> get(std::string_view key) const override;
  void iterate(const std::function<void(std::string_view, std::span<const std::uint8_t>)>&) const override {}
  std::vector<ScriptHash> policyHashes(std::string_view) const override { return {}; }
  std::vector<std::string> askedFor() const;

 private:
  std::map<std::string, Bytes> files_;
  mutable std::mutex mutex_;
  mutable std::vector<std::string> asked_;
};

}  // namespace qw::assets::testing
