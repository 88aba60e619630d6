/*
 * Searches for a minimal perfect hash using the keyHashes and displace functions from
 * perfect_hash.h. For each candidate hash key from a fixed SplitMix64 sequence, keys are grouped
 * into buckets by their g hash. Each bucket, largest first, gets the first displacement pair (d1,
 * d2) that sends all its keys to free, distinct slots among n. The first hash key under which
 * every bucket fits is returned, with one displacement per bucket and a slot-to-key table.
 */
#include "tools/asset_gen/placement.h"

#include <algorithm>
#include <numeric>

#include "host/assets/perfect_hash.h"

namespace qw::asset_gen {
namespace {

// Keys per displacement pair, on average: fewer pairs to store, a little more search.
constexpr std::size_t kKeysPerBucket = 5;
// Each attempt is a complete placement under a fresh hash key.
constexpr int kHashKeyCandidates = 1000;

// SplitMix64: a fixed, well-mixed sequence of candidate hash keys.
std::uint64_t nextCandidate(std::uint64_t& state) {
  // The state advances by a fixed increment each call, then two xor-shift-multiply rounds mix it;
  // with a fixed seed, attempt i always tries the same key.
  std::uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

// As size_t(-1), this marker can never equal a real key index.
constexpr std::size_t kEmpty = static_cast<std::size_t>(-1);

// Place every bucket, largest first, by trying displacement pairs in order.
std::optional<Placement> tryHashKey(const std::vector<std::string>& keys, std::uint64_t hashKey) {
  const std::size_t n = keys.size();
  std::vector<assets::KeyHashes> hashes;
  hashes.reserve(n);
  for (const std::string& key : keys) hashes.push_back(assets::keyHashes(hashKey, key));

  // Ceiling division: 12 keys give (12+4)/5 = 3 buckets. There are exactly n slots for n keys, so
  // the table has no gaps.
  const std::size_t bucketCount = (n + kKeysPerBucket - 1) / kKeysPerBucket;
  std::vector<std::vector<std::size_t>> buckets(bucketCount);
  for (std::size_t k = 0; k < n; ++k) buckets[hashes[k].g % bucketCount].push_back(k);

  std::vector<std::size_t> order(bucketCount);
  std::iota(order.begin(), order.end(), 0);
  // Big buckets go first while most slots are still free; the stable sort keeps equal-sized
  // buckets in index order, so the output is deterministic.
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return buckets[a].size() > buckets[b].size(); });

  Placement placement{hashKey, std::vector<assets::Displacement>(bucketCount, {0, 0}),
                      std::vector<std::size_t>(n, kEmpty)};
  std::vector<std::size_t> slots;
  for (std::size_t b : order) {
    // Empty buckets count as placed and keep {0, 0}.
    bool placed = buckets[b].empty();
    // d1 and d2 each run from 0 to n-1, giving up to n² pairs per bucket; the first fitting pair
    // in that order wins.
    for (std::uint32_t d1 = 0; d1 < n && !placed; ++d1) {
      for (std::uint32_t d2 = 0; d2 < n && !placed; ++d2) {
        slots.clear();
        bool fits = true;
        for (std::size_t k : buckets[b]) {
          const std::size_t slot = assets::displace(hashes[k].f1, hashes[k].f2, d1, d2) % n;
          // A pair is rejected if a key hits a slot taken by an earlier bucket or one already
          // chosen for this bucket.
          if (placement.keyAtSlot[slot] != kEmpty || std::find(slots.begin(), slots.end(), slot) != slots.end()) {
            fits = false;
            break;
          }
          slots.push_back(slot);
        }
        if (!fits) continue;
        // slots[i] was recorded for buckets[b][i]. Writing only after every key fits leaves the
        // table untouched by rejected pairs.
        for (std::size_t i = 0; i < slots.size(); ++i) placement.keyAtSlot[slots[i]] = buckets[b][i];
        placement.displacements[b] = {d1, d2};
        placed = true;
      }
    }
    // A single bucket with no working pair abandons this hash key; placeKeys then tries the next
    // candidate.
    if (!placed) return std::nullopt;
  }
  return placement;
}

}  // namespace

std::optional<Placement> placeKeys(const std::vector<std::string>& keys) {
  // An empty key list gets a default Placement with key 0 and no displacements or slots, without
  // any search.
  if (keys.empty()) return Placement{};
  // A fixed seed makes the candidate sequence, and so the chosen table, identical on every run.
  std::uint64_t state = 0x517569726577656cULL;  // "Quirewel"
  for (int attempt = 0; attempt < kHashKeyCandidates; ++attempt) {
    if (auto placement = tryHashKey(keys, nextCandidate(state))) return placement;
  }
  // Reached only after every candidate fails. Duplicate keys hash identically, land in one bucket
  // and collide under every pair, so they always end here.
  return std::nullopt;
}

}  // namespace qw::asset_gen
