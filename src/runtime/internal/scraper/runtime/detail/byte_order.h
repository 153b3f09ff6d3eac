// Unaligned loads of little-endian words from bytes. On a little-endian
// machine each is one plain load (the memcpy is no call); on a big-endian
// one the loaded word's bytes are swapped, so every machine gets the same
// value for the same bytes.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace scraper {

static_assert(std::endian::native == std::endian::little || std::endian::native == std::endian::big,
              "words are either little- or big-endian");

// The 4 bytes at `p` as a little-endian word: p[0] is the low byte.
inline std::uint32_t loadLittle32(const void* p) {
  std::uint32_t w;
  std::memcpy(&w, p, sizeof w);
  if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap32(w);
  return w;
}

// The 8 bytes at `p` as a little-endian word: p[0] is the low byte.
inline std::uint64_t loadLittle64(const void* p) {
  std::uint64_t w;
  std::memcpy(&w, p, sizeof w);
  if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap64(w);
  return w;
}

}  // namespace scraper
