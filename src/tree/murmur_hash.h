// MurmurHash3 (x86, 32-bit, seed 0) inline, for the look-ups of attribute
// tables: a call per attribute name showed in the parse profile.
#pragma once

#include <bit>
#include <cstdint>
#include <string_view>

#include "scraper/runtime/detail/byte_order.h"

namespace scraper {

inline std::uint32_t murmurScramble(std::uint32_t k) {
  k *= 0xcc9e2d51u;
  k = std::rotl(k, 15);
  k *= 0x1b873593u;
  return k;
}

inline std::uint32_t murmurHashInline(std::string_view bytes) {
  const std::size_t n = bytes.size();
  const std::size_t blocks = n / 4;
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  std::uint32_t h = 0;
  for (std::size_t i = 0; i < blocks; ++i) {
    // Blocks are little-endian on every machine, so the hash (and with it
    // the attribute table's slot order, which shows in the output) is too.
    h ^= murmurScramble(loadLittle32(p + i * 4));
    h = std::rotl(h, 13);
    h = h * 5 + 0xe6546b64u;
  }
  const unsigned char* tail = p + blocks * 4;
  std::uint32_t k = 0;
  switch (n & 3) {
    case 3:
      k ^= static_cast<std::uint32_t>(tail[2]) << 16;
      [[fallthrough]];
    case 2:
      k ^= static_cast<std::uint32_t>(tail[1]) << 8;
      [[fallthrough]];
    case 1:
      k ^= static_cast<std::uint32_t>(tail[0]);
      h ^= murmurScramble(k);
      break;
    default:
      break;
  }
  h ^= static_cast<std::uint32_t>(n);
  h ^= h >> 16;
  h *= 0x85ebca6bu;
  h ^= h >> 13;
  h *= 0xc2b2ae35u;
  h ^= h >> 16;
  return h;
}

}  // namespace scraper
