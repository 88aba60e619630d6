// Finding a hash key and displacements under which every key lands on a slot
// of its own. Deterministic: the same keys always give the same table. Used by
// the asset generator at build time; single-threaded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/assets/asset_table.h"

namespace qw::asset_gen {

struct Placement {
  std::uint64_t hashKey = 0;
  std::vector<assets::Displacement> displacements;
  std::vector<std::size_t> keyAtSlot;  // slot -> index into the keys given
};

// Nothing when no candidate hash key works (in practice: duplicate keys).
std::optional<Placement> placeKeys(const std::vector<std::string>& keys);

}  // namespace qw::asset_gen
