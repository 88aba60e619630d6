// The asset provider over the generated table and over hand-made tables.
#include <gtest/gtest.h>
#include <openssl/sha.h>

#include <string>
#include <vector>

#include "host/assets/asset_provider.h"
#include "host/assets/brotli_decode.h"
#include "tests/host/assets/test_support.h"

namespace qw::assets {
namespace {

using testing::Bytes;
using testing::bytesOf;

// Plain RFC 4648 Base64, written here so the check does not share the
// generator's encoder.
std::string base64(const unsigned char* data, std::size_t size) {
  // The 64 characters of the standard alphabet, indexed by each six-bit group.
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // Each step packs up to three bytes into 24 bits, high byte first, and emits four six-bit
  // indices; bytes past the end count as zero, and their output characters become '='. A 32-byte
  // digest makes 11 groups, 44 characters ending in one '='.
  for (std::size_t i = 0; i < size; i += 3) {
    const std::uint32_t n = (std::uint32_t{data[i]} << 16) | (i + 1 < size ? std::uint32_t{data[i + 1]} << 8 : 0) |
                            (i + 2 < size ? std::uint32_t{data[i + 2]} : 0);
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += i + 1 < size ? kAlphabet[(n >> 6) & 63] : '=';
    out += i + 2 < size ? kAlphabet[n & 63] : '=';
  }
  return out;
}

// Formats the digest as a quoted "sha256-" source: 2 quotes, 7 prefix characters and 44 Base64
// characters, 53 in all.
std::string sha256Source(const Bytes& bytes) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(bytes.data(), bytes.size(), digest);
  return "'sha256-" + base64(digest, sizeof digest) + "'";
}

// Pins the helper on the digest of zero bytes, a fixed value, so a fault in base64 shows up here
// rather than only as a mismatch in the policy test.
TEST(ScriptHashCheck, Base64OfTheEmptyDigestIsTheKnownOne) {
  EXPECT_EQ(sha256Source({}), "'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='");
}

// A fixture over the generated table, built afresh for each test.
class EmbeddedAssetsTest : public ::testing::Test {
 protected:
  EmbeddedAssets assets{embeddedAssetTable()};
};

TEST_F(EmbeddedAssetsTest, GetGivesEveryFileAsItIsOnDisk) {
  for (const std::string& key : testing::frontendKeys()) {
    SCOPED_TRACE(key);
    const std::optional<Bytes> bytes = assets.get(key);
    ASSERT_TRUE(bytes.has_value());
    EXPECT_EQ(*bytes, testing::frontendFile(key));
  }
}

// Changing a byte of the first result must leave a second get unchanged, so each call decodes
// anew; the empty check only skips the change for an empty asset.
TEST_F(EmbeddedAssetsTest, GetDecodesIntoAFreshBufferEachTime) {
  std::optional<Bytes> first = assets.get("/app.js");
  ASSERT_TRUE(first.has_value());
  const Bytes original = *first;
  if (!first->empty()) (*first)[0] ^= 0xff;  // the caller owns its buffer
  const std::optional<Bytes> second = assets.get("/app.js");
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(*second, original);
}

// Lookup is exact on the stored key: letter case, a missing leading slash, a trailing slash, a
// folder prefix and the empty key all miss.
TEST_F(EmbeddedAssetsTest, GetMissesKeysThatAreNotExactlyStored) {
  for (const char* key : {"/APP.JS", "app.js", "/app.js/", "/vendor", "/", ""}) {
    EXPECT_FALSE(assets.get(key).has_value()) << key;
  }
}

// iterate passes each stored compressed span in slot order, and matching the data pointers with
// the table's own spans shows that nothing is copied.
TEST_F(EmbeddedAssetsTest, IterateVisitsStoredStreamsInSlotOrderWithoutCopying) {
  const EmbeddedAssetTable& table = assets.table();
  std::vector<std::string_view> keys;
  std::vector<const std::uint8_t*> data;
  assets.iterate([&](std::string_view key, std::span<const std::uint8_t> stored) {
    keys.push_back(key);
    data.push_back(stored.data());
    EXPECT_EQ(decodeBrotli(stored), testing::frontendFile(key)) << key;  // stored, not decoded
  });
  ASSERT_EQ(keys.size(), table.index.entries.size());
  for (std::size_t slot = 0; slot < keys.size(); ++slot) {
    EXPECT_EQ(keys[slot], table.index.entries[slot].key);
    EXPECT_EQ(data[slot], table.index.entries[slot].compressedData.data());
  }
}

// Both a stored page and an unknown one get the four script hashes in key order, so an unknown
// page still gets the shared list.
TEST_F(EmbeddedAssetsTest, PolicyHashesAreTheScriptDigestsInKeyOrder) {
  const std::vector<std::string> scripts = {"/app.js", "/vendor/pdf-lib.min.js", "/vendor/pdf.min.js",
                                            "/vendor/pdf.worker.min.js"};
  for (const char* page : {"/index.html", "/nothing.html"}) {
    SCOPED_TRACE(page);
    const std::vector<ScriptHash> hashes = assets.policyHashes(page);
    ASSERT_EQ(hashes.size(), scripts.size());
    for (std::size_t i = 0; i < scripts.size(); ++i) {
      const std::optional<Bytes> decoded = assets.get(scripts[i]);
      ASSERT_TRUE(decoded.has_value());
      EXPECT_EQ(hashes[i].kind, HashKind::ScriptSrc);
      EXPECT_EQ(hashes[i].source.size(), 53u);
      EXPECT_EQ(hashes[i].source, sha256Source(*decoded)) << scripts[i];
    }
  }
}

// A one-entry table over a stream of the test's making.
struct OneEntryTable {
  // The table's spans point into this object, so it must outlive any EmbeddedAssets built from
  // table().
  explicit OneEntryTable(Bytes s) : stream(std::move(s)) {}
  Bytes stream;
  Displacement displacement{0, 0};
  AssetEntry entry{"/x.js", {}};
  // Copies the stream into the entry on each call and returns a table with one displacement slot
  // and one entry, and with no shared hashes or page entries.
  EmbeddedAssetTable table() {
    entry.compressedData = stream;
    return {{7, std::span(&displacement, 1), std::span(&entry, 1)}, {}, {7, {}, {}}};
  }
};

TEST(EmbeddedAssetsStreams, StreamsThatDoNotDecodeGiveNothing) {
  Bytes text;
  // 20000 bytes of a repeated phrase shifted by i % 7, so the compressed stream is longer than 16
  // bytes and can be truncated and garbled.
  for (int i = 0; i < 20000; ++i) text.push_back(static_cast<std::uint8_t>("pdf merge "[i % 10] + i % 7));
  const Bytes good = testing::brotliCompress(text);
  ASSERT_GT(good.size(), 16u);

  // Drops the last 8 bytes, so the stream ends early.
  Bytes truncated(good.begin(), good.end() - 8);
  // Brotli carries no checksum: flipped literal bytes can still decode, to
  // other bytes. Garbled headers and prefix codes do not.
  Bytes garbled = good;
  // Flips bits in the first four bytes, where the header lies.
  for (std::size_t i = 0; i < 4; ++i) garbled[i] ^= 0x5a;
  Bytes trailing = good;
  // One zero byte after a complete stream must fail, so get requires the stream to end exactly at
  // the end of the data.
  trailing.push_back(0);

  const struct {
    const char* why;
    Bytes stream;
    bool decodes;
  } cases[] = {
      {"the intact stream decodes", good, true},
      {"a truncated stream", truncated, false},
      {"a stream with garbled header bytes", garbled, false},
      {"a complete stream followed by a further byte", trailing, false},
      {"no bytes at all", {}, false},
      {"bytes that are no stream", bytesOf("not brotli at all"), false},
      {"the empty stream decodes to nothing", testing::brotliCompress({}), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    OneEntryTable fixture(c.stream);
    const EmbeddedAssets assets(fixture.table());
    const std::optional<Bytes> got = assets.get("/x.js");
    // has_value alone decides the outcome; the decoded bytes are compared only for the intact
    // stream, where they must equal the input.
    EXPECT_EQ(got.has_value(), c.decodes);
    if (got && c.stream == good) {
      EXPECT_EQ(*got, text);
    }
  }
}

// A stream under 1 KiB that decodes to 8 MiB, so get must keep growing its output and not stop at
// a fixed size.
TEST(EmbeddedAssetsStreams, DecodedSizeHasNoUpperBound) {
  // 8 MiB of one byte: far past the starting capacity of a few bytes.
  const Bytes big(8u << 20, 'a');
  OneEntryTable fixture(testing::brotliCompress(big));
  ASSERT_LT(fixture.stream.size(), 1024u);
  const EmbeddedAssets assets(fixture.table());
  EXPECT_EQ(assets.get("/x.js"), big);
}

// The page's own hashes come after the shared ones, and a page missing from the page index gets
// the shared hashes alone.
TEST(EmbeddedAssetsStreams, PolicyHashesAppendThoseOfThePage) {
  const ScriptHash shared[] = {{HashKind::ScriptSrc, "'sha256-a'"}};
  const ScriptHash ownHashes[] = {{HashKind::ScriptSrc, "'sha256-b'"}, {HashKind::ScriptSrc, "'sha256-c'"}};
  const PageHashes page{"/index.html", ownHashes};
  const Displacement displacement{0, 0};
  // An empty asset index, one shared hash, and a one-entry page index holding "/index.html".
  const EmbeddedAssetTable table{{1, {}, {}}, shared, {1, std::span(&displacement, 1), std::span(&page, 1)}};
  const EmbeddedAssets assets(table);

  std::vector<std::string_view> forPage;
  for (const ScriptHash& h : assets.policyHashes("/index.html")) forPage.push_back(h.source);
  EXPECT_EQ(forPage, (std::vector<std::string_view>{"'sha256-a'", "'sha256-b'", "'sha256-c'"}));
  std::vector<std::string_view> forOther;
  for (const ScriptHash& h : assets.policyHashes("/other.html")) forOther.push_back(h.source);
  EXPECT_EQ(forOther, (std::vector<std::string_view>{"'sha256-a'"}));
}

}  // namespace
}  // namespace qw::assets
