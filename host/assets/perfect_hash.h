// The perfect-hash probe and lookup over a PerfectHashIndex. Header-only: the
// build-time generator places entries with probeSlot(), the runtime finds them
// with lookup(), so both sides agree by construction. Pure; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "host/assets/asset_table.h"
#include "host/assets/siphash.h"

namespace qw::assets {

// The three 32-bit words a key contributes to the probe.
struct KeyHashes {
  std::uint32_t g;   // picks the displacement pair
  std::uint32_t f1;  // scaled by d1
  std::uint32_t f2;  // added as is
};

// Exactly the key's bytes (no length or terminator added), key words 0 and hashKey.
constexpr KeyHashes keyHashes(std::uint64_t hashKey, std::string_view key) noexcept {
  const Hash128 h = sipHash13_128(0, hashKey, key);
  return {static_cast<std::uint32_t>(h.h1 >> 32), static_cast<std::uint32_t>(h.h1),
          static_cast<std::uint32_t>(h.h2)};
}

// Unsigned 32-bit arithmetic throughout: the wrap-around is part of the format.
constexpr std::uint32_t displace(std::uint32_t f1, std::uint32_t f2, std::uint32_t d1,
                                 std::uint32_t d2) noexcept {
  return d2 + f1 * d1 + f2;
}

// The slot a key probes to; displacements and slotCount must not be empty.
constexpr std::size_t probeSlot(const KeyHashes& h, std::span<const Displacement> displacements,
                                std::size_t slotCount) noexcept {
  const Displacement& d = displacements[h.g % displacements.size()];
  return displace(h.f1, h.f2, d.d1, d.d2) % slotCount;
}

// The entry stored under `key`, or nullptr.
//
// The probe always gives a slot; compare the stored key to confirm. Keys that
// were never placed land on some occupied slot too, so the comparison is what
// makes a miss a miss.
//
//   1. No displacements: the index holds no entry for any key.
//   2. Hash the key's bytes with SipHash-1-3/128 under (0, hashKey).
//   3. g = high half of h1, f1 = low half of h1, f2 = low half of h2.
//   4. (d1, d2) = displacements[g mod number of pairs].
//   5. slot = (d2 + f1 * d1 + f2 mod 2^32) mod number of entries.
//   6. Hit only if the entry in that slot has exactly this key (length and
//      bytes; letter case matters).
template <typename Entry>
constexpr const Entry* lookup(const PerfectHashIndex<Entry>& index, std::string_view key) noexcept {
  // Step 1. An index with pairs but no entries cannot come from the generator;
  // treating it as empty keeps the modulo in step 5 defined.
  if (index.displacements.empty() || index.entries.empty()) return nullptr;
  const KeyHashes h = keyHashes(index.hashKey, key);                              // steps 2-3
  const std::size_t slot = probeSlot(h, index.displacements, index.entries.size());  // steps 4-5
  const Entry& candidate = index.entries[slot];
  return candidate.key == key ? &candidate : nullptr;                            // step 6
}

}  // namespace qw::assets
