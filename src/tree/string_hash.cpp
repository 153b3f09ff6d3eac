// The hash functions and comparisons behind string tables.
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "murmur_hash.h"
#include "scraper/runtime/detail/ascii.h"
#include "scraper/tree/strtabs.h"

namespace scraper {

namespace {

// Going through unsigned char makes bytes from 0x80 up count as 128 to 255 in `cmp`, even where
// plain char is signed.
unsigned char byteAt(std::string_view s, std::size_t i) {
  return static_cast<unsigned char>(s[i]);
}

std::uint64_t oneAtATimeStep(std::uint64_t h, unsigned char b) {
  h += b;
  h += h << 10;
  h ^= h >> 6;
  return h;
}

// Runs once, after the last byte's step, to mix high bits into the low ones, which are all that a
// table's slot mask keeps.
std::uint64_t oneAtATimeFinish(std::uint64_t h) {
  h += h << 3;
  h ^= h >> 11;
  h += h << 15;
  return h;
}

}  // namespace

std::uint32_t murmurHash(std::string_view bytes) {
  return murmurHashInline(bytes);
}

// Must fold bytes exactly as `cmpIgnoreCase` does: a look-up starts probing at the hash's slot, so
// equal keys with different hashes would be missed.
std::uint64_t hashIgnoreCase(std::string_view bytes) {
  std::uint64_t h = 0;
  for (char c : bytes) h = oneAtATimeStep(h, static_cast<unsigned char>(toLowerAscii(c)));
  return oneAtATimeFinish(h);
}

// Skips what `cmpIgnoreStyle` skips, so "foo_bar" and "FooBar" share a hash, and a key of
// underscores alone hashes like the empty one, to 0.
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
  // With the common prefix equal, the shorter string sorts first: "ab" against "abc" gives -1.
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
    // Underscores are skipped before this test, so trailing ones don't count: "ab_" equals "AB".
    if (i == a.size() || j == b.size()) break;
    int d = static_cast<int>(static_cast<unsigned char>(toLowerAscii(a[i]))) -
            static_cast<int>(static_cast<unsigned char>(toLowerAscii(b[j])));
    if (d != 0) return d;
    ++i;
    ++j;
  }
  // At most one string has bytes left here, and that one is greater: "ab" against "a_" gives 1 - 0
  // = 1.
  return static_cast<int>(i < a.size()) - static_cast<int>(j < b.size());
}

}  // namespace scraper
