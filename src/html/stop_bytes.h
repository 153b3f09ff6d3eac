// Byte classes of the markup tokenizer and the scan for the first byte of
// a class: sixteen bytes a step with SSE2 (the x86-64 baseline), one byte a
// step otherwise. Internal to the reader; the tests call both scans.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace scraper {

using ByteClass = std::array<bool, 256>;

// The class of the listed bytes.
constexpr ByteClass bytesOf(std::string_view bytes) {
  ByteClass c{};
  for (char b : bytes) c[static_cast<unsigned char>(b)] = true;
  return c;
}

// Whether `b` is in class `c`.
inline bool in(const ByteClass& c, char b) {
  return c[static_cast<unsigned char>(b)];
}

// The bytes that end a run of plain bytes in one scanner. Every set holds
// NUL, LF, CR and "/", so a run never passes the window's sentinel.
template <char... kStops>
struct StopBytes {
  static constexpr char list[] = {kStops...};
  static constexpr ByteClass table = bytesOf(std::string_view(list, sizeof...(kStops)));

  // The first index from `p` on whose byte is a stop byte, one byte a step;
  // a stop byte must follow somewhere.
  static std::int64_t findScalar(const char* b, std::int64_t p) {
    while (!in(table, b[p])) ++p;
    return p;
  }

  // The same index, sixteen bytes a step where SSE2 is there. `last` (the
  // sentinel, a stop byte itself) is the last index that may be read.
  static std::int64_t find(const char* b, std::int64_t p, [[maybe_unused]] std::int64_t last) {
#if defined(__SSE2__)
    // Sixteen bytes at a time while all of them lie at or before `last`.
    while (p + 15 <= last) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + p));
      __m128i hit = _mm_setzero_si128();
      ((hit = _mm_or_si128(hit, _mm_cmpeq_epi8(v, _mm_set1_epi8(kStops)))), ...);
      const int mask = _mm_movemask_epi8(hit);
      if (mask != 0) return p + __builtin_ctz(static_cast<unsigned>(mask));
      p += 16;
    }
#endif
    return findScalar(b, p);
  }
};

}  // namespace scraper
