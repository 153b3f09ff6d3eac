// The hash functions and comparisons behind string tables.
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "tree/strtabs.h"

namespace scraper {

namespace {

std::uint32_t murmurScramble(std::uint32_t k) {
  k *= 0xcc9e2d51u;
  k = std::rotl(k, 15);
  k *= 0x1b873593u;
  return k;
}

unsigned char byteAt(std::string_view s, std::size_t i) {
  return static_cast<unsigned char>(s[i]);
}

std::uint64_t oneAtATimeStep(std::uint64_t h, unsigned char b) {
  h += b;
  h += h << 10;
  h ^= h >> 6;
  return h;
}

std::uint64_t oneAtATimeFinish(std::uint64_t h) {
  h += h << 3;
  h ^= h >> 11;
  h += h << 15;
  return h;
}

}  // namespace

std::uint32_t murmurHash(std::string_view bytes) {
  const std::size_t n = bytes.size();
  const std::size_t blocks = n / 4;
  std::uint32_t h = 0;
  for (std::size_t i = 0; i < blocks; ++i) {
    std::size_t at = i * 4;
    std::uint32_t k = static_cast<std::uint32_t>(byteAt(bytes, at)) |
                      static_cast<std::uint32_t>(byteAt(bytes, at + 1)) << 8 |
                      static_cast<std::uint32_t>(byteAt(bytes, at + 2)) << 16 |
                      static_cast<std::uint32_t>(byteAt(bytes, at + 3)) << 24;
    h ^= murmurScramble(k);
    h = std::rotl(h, 13);
    h = h * 5 + 0xe6546b64u;
  }
  std::size_t tail = blocks * 4;
  std::uint32_t k = 0;
  switch (n & 3) {
    case 3:
      k ^= static_cast<std::uint32_t>(byteAt(bytes, tail + 2)) << 16;
      [[fallthrough]];
    case 2:
      k ^= static_cast<std::uint32_t>(byteAt(bytes, tail + 1)) << 8;
      [[fallthrough]];
    case 1:
      k ^= static_cast<std::uint32_t>(byteAt(bytes, tail));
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

std::uint64_t hashIgnoreCase(std::string_view bytes) {
  std::uint64_t h = 0;
  for (char c : bytes) h = oneAtATimeStep(h, static_cast<unsigned char>(toLowerAscii(c)));
  return oneAtATimeFinish(h);
}

std::uint64_t hashIgnoreStyle(std::string_view bytes) {
  std::uint64_t h = 0;
  for (char c : bytes) {
    if (c == '_') continue;
    h = oneAtATimeStep(h, static_cast<unsigned char>(toLowerAscii(c)));
  }
  return oneAtATimeFinish(h);
}

int cmp(std::string_view a, std::string_view b) {
  std::size_t common = a.size() < b.size() ? a.size() : b.size();
  for (std::size_t i = 0; i < common; ++i) {
    int d = static_cast<int>(byteAt(a, i)) - static_cast<int>(byteAt(b, i));
    if (d != 0) return d;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

int cmpIgnoreCase(std::string_view a, std::string_view b) {
  std::size_t common = a.size() < b.size() ? a.size() : b.size();
  for (std::size_t i = 0; i < common; ++i) {
    int d = static_cast<int>(static_cast<unsigned char>(toLowerAscii(a[i]))) -
            static_cast<int>(static_cast<unsigned char>(toLowerAscii(b[i])));
    if (d != 0) return d;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

int cmpIgnoreStyle(std::string_view a, std::string_view b) {
  std::size_t i = 0;
  std::size_t j = 0;
  while (true) {
    while (i < a.size() && a[i] == '_') ++i;
    while (j < b.size() && b[j] == '_') ++j;
    if (i == a.size() || j == b.size()) break;
    int d = static_cast<int>(static_cast<unsigned char>(toLowerAscii(a[i]))) -
            static_cast<int>(static_cast<unsigned char>(toLowerAscii(b[j])));
    if (d != 0) return d;
    ++i;
    ++j;
  }
  return static_cast<int>(i < a.size()) - static_cast<int>(j < b.size());
}

}  // namespace scraper
