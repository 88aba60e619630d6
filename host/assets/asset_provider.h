// The interface through which the request road (and so the shell) reads
// embedded assets. Implementations are read-only after construction: every
// operation may run on any thread, at the same time as the others, without a
// lock.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "host/assets/asset_table.h"

namespace qw::assets {

class AssetProvider {
 public:
  virtual ~AssetProvider() = default;
  // The request road calls get() alone; setup, iterate and policyHashes are
  // called only by tests, and nothing depends on the order of the members.
  virtual void setup() = 0;
  // Decoded bytes in a fresh buffer, decoded anew on every call; nothing for a
  // missing key or a stream that does not decode.
  virtual std::optional<std::vector<std::uint8_t>> get(std::string_view key) const = 0;
  // Stored (compressed) bytes in slot order; nothing is copied.
  virtual void iterate(
      const std::function<void(std::string_view key, std::span<const std::uint8_t> stored)>& visit)
      const = 0;
  // The script hashes, then those the page hash index holds for htmlKey.
  virtual std::vector<ScriptHash> policyHashes(std::string_view htmlKey) const = 0;
};

// The provider over the embedded table: one heap block, owning nothing else.
class EmbeddedAssets final : public AssetProvider {
 public:
  explicit EmbeddedAssets(EmbeddedAssetTable table) noexcept : table_(table) {}
  void setup() override;
  std::optional<std::vector<std::uint8_t>> get(std::string_view key) const override;
  void iterate(
      const std::function<void(std::string_view, std::span<const std::uint8_t>)>& visit)
      const override;
  std::vector<ScriptHash> policyHashes(std::string_view htmlKey) const override;
  const EmbeddedAssetTable& table() const noexcept { return table_; }

 private:
  EmbeddedAssetTable table_;
};

}  // namespace qw::assets
