// MurmurHash3 (x86, 32-bit, seed 0) inline, for the look-ups of attribute
// tables: a call per attribute name showed in the parse profile.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>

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
    const unsigned char* b = p + i * 4;
    const std::uint32_t k =
        static_cast<std::uint32_t>(b[0]) | static_cast<std::uint32_t>(b[1]) << 8 |
        static_cast<std::uint32_t>(b[2]) << 16 | static_cast<std::uint32_t>(b[3]) << 24;
    h ^= murmurScramble(k);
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
