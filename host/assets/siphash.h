// SipHash with 128-bit output, after Aumasson and Bernstein's definition; the
// table uses c = 1, d = 3. Header-only so that the build-time generator and the
// runtime lookup compile the very same code. Pure; safe on any thread.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace qw::assets {

struct Hash128 {
  std::uint64_t h1;  // finalised after the 0xee step
  std::uint64_t h2;  // finalised after the 0xdd step
};

namespace siphash_detail {

struct State {
  std::uint64_t v0, v1, v2, v3;

  constexpr void round() noexcept {
    v0 += v1;
    v1 = std::rotl(v1, 13);
    v1 ^= v0;
    v0 = std::rotl(v0, 32);
    v2 += v3;
    v3 = std::rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = std::rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = std::rotl(v1, 17);
    v1 ^= v2;
    v2 = std::rotl(v2, 32);
  }

  template <int Rounds>
  constexpr void rounds() noexcept {
    for (int i = 0; i < Rounds; ++i) round();
  }

  constexpr std::uint64_t folded() const noexcept { return v0 ^ v1 ^ v2 ^ v3; }
};

// Little-endian load of n <= 8 bytes, whatever the host's byte order.
constexpr std::uint64_t loadLe(const char* p, std::size_t n) noexcept {
  std::uint64_t word = 0;
  for (std::size_t i = 0; i < n; ++i) {
    word |= std::uint64_t{static_cast<unsigned char>(p[i])} << (8 * i);
  }
  return word;
}

}  // namespace siphash_detail

// SipHash-c-d, 128-bit form: k0 and k1 are the two little-endian key words.
template <int C, int D>
constexpr Hash128 sipHash128(std::uint64_t k0, std::uint64_t k1, std::string_view message) noexcept {
  siphash_detail::State s{
      0x736f6d6570736575ULL ^ k0,
      0x646f72616e646f6dULL ^ k1,
      0x6c7967656e657261ULL ^ k0,
      0x7465646279746573ULL ^ k1,
  };
  s.v1 ^= 0xee;  // marks the 128-bit form

  const std::size_t whole = message.size() / 8 * 8;
  for (std::size_t i = 0; i < whole; i += 8) {
    const std::uint64_t m = siphash_detail::loadLe(message.data() + i, 8);
    s.v3 ^= m;
    s.rounds<C>();
    s.v0 ^= m;
  }
  // Last block: the remaining bytes, and the length's low byte on top.
  const std::uint64_t last = siphash_detail::loadLe(message.data() + whole, message.size() - whole) |
                             (std::uint64_t{message.size() & 0xff} << 56);
  s.v3 ^= last;
  s.rounds<C>();
  s.v0 ^= last;

  s.v2 ^= 0xee;
  s.rounds<D>();
  const std::uint64_t h1 = s.folded();
  s.v1 ^= 0xdd;
  s.rounds<D>();
  const std::uint64_t h2 = s.folded();
  return {h1, h2};
}

constexpr Hash128 sipHash13_128(std::uint64_t k0, std::uint64_t k1, std::string_view message) noexcept {
  return sipHash128<1, 3>(k0, k1, message);
}

}  // namespace qw::assets
