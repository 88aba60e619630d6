// SipHash and the perfect-hash lookup: the published table values, the
// generated table, and the generator's placement over many key sets.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "host/assets/asset_table.h"
#include "host/assets/perfect_hash.h"
#include "host/assets/siphash.h"
#include "tests/host/assets/test_support.h"
#include "tools/asset_gen/placement.h"

namespace qw::assets {
namespace {

// SipHash-2-4/128 reference output for key 00 01 .. 0f: the shared core with
// the round counts of the reference vectors.
TEST(SipHash, ReferenceVectorsFor24With128BitOutput) {
  // The 128-bit key is passed as two 64-bit words read little-endian, so k0 carries key bytes 00
  // to 07 and k1 carries bytes 08 to 0f.
  const std::uint64_t k0 = 0x0706050403020100ULL;
  const std::uint64_t k1 = 0x0f0e0d0c0b0a0908ULL;
  // The empty message is a single final block holding only the length byte, so this pins key
  // setup, the final rounds and both 64-bit halves of the 128-bit output.
  const Hash128 empty = sipHash128<2, 4>(k0, k1, "");
  EXPECT_EQ(empty.h1, 0xe6a825ba047f81a3ULL);
  EXPECT_EQ(empty.h2, 0x930255c71472f66dULL);
}

// The cases aim at the tail block. a and b share their first full 8-byte word and differ only in
// byte 9. c and d differ only by a trailing NUL, which the length byte must tell apart because the
// tail is otherwise zero-padded. The last check shows that the second key word reaches the output.
TEST(SipHash, EveryMessageByteAndTheLengthCount) {
  // Messages that differ only past the first word, or only in length, differ.
  const Hash128 a = sipHash13_128(0, 1, "12345678a");
  const Hash128 b = sipHash13_128(0, 1, "12345678b");
  // The explicit length of 9 keeps the NUL; built from the bare literal, the view would stop at
  // it.
  const Hash128 c = sipHash13_128(0, 1, std::string_view("12345678\0", 9));
  const Hash128 d = sipHash13_128(0, 1, "12345678");
  EXPECT_NE(a.h1, b.h1);
  EXPECT_NE(c.h1, d.h1);
  EXPECT_NE(sipHash13_128(0, 1, "x").h1, sipHash13_128(0, 2, "x").h1);
}

// The six keys in the slot order that hashKey 0xe207de9eb6020399 with
// displacements (0, 0), (0, 3) gives them; g mod 2 picks the pair.
struct SlotCase {
  std::string_view key;
  // Index into the entries vector that the key must land on.
  std::size_t slot;
  std::uint32_t pair;
};

// The tests build entries in this array order, so each key's position here is its slot, and lookup
// must return &entries[slot].
constexpr SlotCase kPublishedSlots[] = {
    {"/vendor/pdf.min.js", 0, 0},        {"/style.css", 1, 1},
    {"/app.js", 2, 0},                   {"/vendor/pdf.worker.min.js", 3, 0},
    {"/vendor/pdf-lib.min.js", 4, 0},    {"/index.html", 5, 1},
};

TEST(PerfectHashLookup, PublishedTableValuesPlaceEachKeyOnItsSlot) {
  // Two displacement pairs for six keys, the same count the generator gives: (6 + 4) / 5 = 2.
  constexpr Displacement displacements[] = {{0, 0}, {0, 3}};
  std::vector<AssetEntry> entries;
  for (const SlotCase& c : kPublishedSlots) entries.push_back({c.key, {}});
  const PerfectHashIndex<AssetEntry> index{0xe207de9eb6020399ULL, displacements, entries};

  for (const SlotCase& c : kPublishedSlots) {
    SCOPED_TRACE(std::string(c.key));
    // The pair choice, the slot from probeSlot and the whole lookup are checked separately, so a
    // failure shows which step broke.
    const KeyHashes h = keyHashes(index.hashKey, c.key);
    EXPECT_EQ(h.g % 2, c.pair);
    EXPECT_EQ(probeSlot(h, index.displacements, entries.size()), c.slot);
    EXPECT_EQ(lookup(index, c.key), &entries[c.slot]);
  }
}

// A perfect hash sends any input to some slot, including keys it was not built for, so lookup can
// miss only by comparing the stored key byte for byte; each string here differs from a real key by
// case, length, a prefix or a trailing NUL.
TEST(PerfectHashLookup, MissesUnlessTheStoredKeyIsEqual) {
  constexpr Displacement displacements[] = {{0, 0}, {0, 3}};
  std::vector<AssetEntry> entries;
  for (const SlotCase& c : kPublishedSlots) entries.push_back({c.key, {}});
  const PerfectHashIndex<AssetEntry> index{0xe207de9eb6020399ULL, displacements, entries};

  const struct {
    const char* why;
    std::string_view key;
  } misses[] = {
      {"letter case matters", "/APP.JS"},
      {"no leading slash", "app.js"},
      {"a prefix of a key", "/app.j"},
      {"a key plus one byte", "/app.jsx"},
      {"a key with a NUL after it", std::string_view("/app.js\0", 8)},
      {"the empty key", ""},
      {"the root", "/"},
  };
  for (const auto& m : misses) {
    SCOPED_TRACE(m.why);
    EXPECT_EQ(lookup(index, m.key), nullptr);
  }
}

// With an empty displacement table lookup has nothing to probe with and returns null, even when an
// entry exists; the second index has no displacements and no entries and uses the PageHashes entry
// type.
TEST(PerfectHashLookup, NoDisplacementsMeansNoEntry) {
  const AssetEntry entry{"/app.js", {}};
  const PerfectHashIndex<AssetEntry> withEntries{0xe207de9eb6020399ULL, {}, std::span(&entry, 1)};
  EXPECT_EQ(lookup(withEntries, "/app.js"), nullptr);
  const PerfectHashIndex<PageHashes> empty{0xe207de9eb6020399ULL, {}, {}};
  EXPECT_EQ(lookup(empty, "/index.html"), nullptr);
}

// The generated table must keep the same invariant as the hand-built one, and its set of keys must
// equal the front-end keys in any slot order.
TEST(GeneratedTable, EveryKeyLandsOnItsOwnSlot) {
  const EmbeddedAssetTable table = embeddedAssetTable();
  // Six entries, one for each key in frontendKeys.
  ASSERT_EQ(table.index.entries.size(), 6u);
  ASSERT_FALSE(table.index.displacements.empty());

  std::set<std::string_view> keys;
  for (std::size_t slot = 0; slot < table.index.entries.size(); ++slot) {
    const AssetEntry& entry = table.index.entries[slot];
    SCOPED_TRACE(std::string(entry.key));
    keys.insert(entry.key);
    const KeyHashes h = keyHashes(table.index.hashKey, entry.key);
    EXPECT_EQ(probeSlot(h, table.index.displacements, table.index.entries.size()), slot);
    EXPECT_EQ(lookup(table.index, entry.key), &entry);
  }
  const auto& expected = testing::frontendKeys();
  EXPECT_EQ(keys, std::set<std::string_view>(expected.begin(), expected.end()));
}

// pageHashes shares the asset table's hash key but has no displacements and no entries, so lookup
// misses for every front-end key.
TEST(GeneratedTable, PageHashesShareTheKeyAndHoldNothing) {
  const EmbeddedAssetTable table = embeddedAssetTable();
  EXPECT_EQ(table.pageHashes.hashKey, table.index.hashKey);
  EXPECT_TRUE(table.pageHashes.displacements.empty());
  EXPECT_TRUE(table.pageHashes.entries.empty());
  for (const std::string& key : testing::frontendKeys()) EXPECT_EQ(lookup(table.pageHashes, key), nullptr);
}

// One key set grows from 1 to 80 keys and the generator runs at each size. Key n is /asset/
// followed by n * 7919, ending in .html when n is a multiple of 3 and in .js otherwise; n = 3
// gives /asset/23757.html.
TEST(GeneratorPlacement, PlacesKeySetsOfEverySizeAndIsDeterministic) {
  std::vector<std::string> keys;
  for (int n = 1; n <= 80; ++n) {
    keys.push_back("/asset/" + std::to_string(n * 7919) + (n % 3 ? ".js" : ".html"));
    SCOPED_TRACE(n);
    const auto placement = asset_gen::placeKeys(keys);
    ASSERT_TRUE(placement.has_value());
    ASSERT_EQ(placement->keyAtSlot.size(), keys.size());
    // One displacement pair per five keys, rounded up: 5 keys give 1, 6 give 2, 80 give 16.
    EXPECT_EQ(placement->displacements.size(), (keys.size() + 4) / 5);

    std::vector<AssetEntry> entries;
    // keyAtSlot maps each slot to an index into keys, so entries comes out in slot order.
    for (std::size_t k : placement->keyAtSlot) entries.push_back({keys.at(k), {}});
    const PerfectHashIndex<AssetEntry> index{placement->hashKey, placement->displacements, entries};
    for (const std::string& key : keys) {
      const AssetEntry* hit = lookup(index, key);
      ASSERT_NE(hit, nullptr) << key;
      EXPECT_EQ(hit->key, key);
    }
    // A second run on the same keys must give the same hash key and the same slot order.
    const auto again = asset_gen::placeKeys(keys);
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->hashKey, placement->hashKey);
    EXPECT_EQ(again->keyAtSlot, placement->keyAtSlot);
  }
}

// No hash can give two equal keys different slots, so placement reports failure with an empty
// optional.
TEST(GeneratorPlacement, RefusesDuplicateKeys) {
  EXPECT_FALSE(asset_gen::placeKeys({"/a.js", "/b.js", "/a.js"}).has_value());
}

}  // namespace
}  // namespace qw::assets
