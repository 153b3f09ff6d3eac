// Copying short byte strings without a library call (internal to the tree
// module).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace scraper {

// The first and last `sizeof(Word)` bytes of `n`, sizeof(Word) <= n <=
// 2 * sizeof(Word), each moved as one word.
template <class Word>
void copyEnds(char* to, const char* from, std::size_t n) {
  Word head, tail;
  std::memcpy(&head, from, sizeof head);
  std::memcpy(&tail, from + n - sizeof tail, sizeof tail);
  std::memcpy(to, &head, sizeof head);
  std::memcpy(to + n - sizeof tail, &tail, sizeof tail);
}

// Sixteen bytes moved as one (a vector register where there is one).
struct Bytes16 {
  char bytes[16];
};

// Copies `n` bytes from `from` to `to`. Most tags, names, values and texts
// are a few bytes long: up to 32 bytes they are copied by two overlapping
// moves of equal width instead of a library call.
inline void copyBytes(char* to, const char* from, std::size_t n) {
  if (n > 32) {
    std::memcpy(to, from, n);
  } else if (n >= 16) {
    copyEnds<Bytes16>(to, from, n);
  } else if (n >= 8) {
    copyEnds<std::uint64_t>(to, from, n);
  } else if (n >= 4) {
    copyEnds<std::uint32_t>(to, from, n);
  } else if (n > 0) {
    to[0] = from[0];
    to[n / 2] = from[n / 2];
    to[n - 1] = from[n - 1];
  }
}

}  // namespace scraper
