// The embedded asset table: six Brotli streams behind a compile-time perfect
// hash, plus the script source hashes. Everything here refers to read-only
// static data; the record itself is small and is moved, never deep-copied.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace qw::assets {

struct Displacement {
  std::uint32_t d1;
  std::uint32_t d2;
};

struct AssetEntry {
  std::string_view key;                          // "/app.js": leading '/'
  std::span<const std::uint8_t> compressedData;  // one complete Brotli stream
};

enum class HashKind { ScriptSrc };

struct ScriptHash {
  HashKind kind;
  std::string_view source;  // 'sha256-<44 Base64 chars>' with the quotes: 53 chars
};

struct PageHashes {
  std::string_view key;
  std::span<const ScriptHash> hashes;
};

// Entries sit at the slot their key hashes to; a lookup must still compare
// the stored key (see perfect_hash.h).
template <typename Entry>
struct PerfectHashIndex {
  std::uint64_t hashKey;
  std::span<const Displacement> displacements;
  std::span<const Entry> entries;
};

struct EmbeddedAssetTable {
  PerfectHashIndex<AssetEntry> index;
  std::span<const ScriptHash> scriptHashes;
  PerfectHashIndex<PageHashes> pageHashes;
};

// Generated at build time from src/; defined in the build tree.
EmbeddedAssetTable embeddedAssetTable() noexcept;

}  // namespace qw::assets
