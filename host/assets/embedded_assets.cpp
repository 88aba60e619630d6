/*
 * Serves assets from the embedded table: get finds an entry by perfect-hash lookup and
 * Brotli-decodes its bytes, iterate passes each entry's key and still-compressed bytes to a
 * visitor, and policyHashes gives the table-wide script hashes followed by one page's own.
 */
#include "host/assets/asset_provider.h"
#include "host/assets/brotli_decode.h"
#include "host/assets/perfect_hash.h"

namespace qw::assets {

void EmbeddedAssets::setup() {}

std::optional<std::vector<std::uint8_t>> EmbeddedAssets::get(std::string_view key) const {
  const AssetEntry* entry = lookup(table_.index, key);
  if (entry == nullptr) return std::nullopt;
  return decodeBrotli(entry->compressedData);  // anew on every call: nothing is cached
}

void EmbeddedAssets::iterate(
    const std::function<void(std::string_view, std::span<const std::uint8_t>)>& visit) const {
  for (const AssetEntry& entry : table_.index.entries) visit(entry.key, entry.compressedData);
}

std::vector<ScriptHash> EmbeddedAssets::policyHashes(std::string_view htmlKey) const {
  std::vector<ScriptHash> hashes(table_.scriptHashes.begin(), table_.scriptHashes.end());
  // A page without its own entry gets the shared hashes alone.
  if (const PageHashes* page = lookup(table_.pageHashes, htmlKey); page != nullptr) {
    hashes.insert(hashes.end(), page->hashes.begin(), page->hashes.end());
  }
  return hashes;
}

}  // namespace qw::assets
