// Decoding one stored Brotli stream into a fresh buffer. The decoder's own
// allocations go through the run time's allocation-failure path. Pure apart
// from allocation; any thread, no shared state.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace qw::assets {

// The decoded bytes of exactly one complete stream, in a buffer that starts at
// the stream's own size and grows as needed. Nothing for a stream that is
// corrupt, truncated, or followed by further bytes.
std::optional<std::vector<std::uint8_t>> decodeBrotli(std::span<const std::uint8_t> stream);

}  // namespace qw::assets
