// ASCII helpers shared by every module: case folding for names, hexadecimal
// digits for numbers read and bytes written.
#pragma once

#include <string>
#include <string_view>

namespace scraper {

// The byte with A-Z mapped to a-z; every other byte unchanged.
inline char toLowerAscii(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c;
}

// A copy of the bytes with A-Z mapped to a-z.
inline std::string toLowerAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = toLowerAscii(c);
  return out;
}

// True when `a` and `b` are equal ignoring ASCII letter case.
inline bool equalsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (toLowerAscii(a[i]) != toLowerAscii(b[i])) return false;
  }
  return true;
}

// The value of hexadecimal digit `c` (0-9, a-f, A-F), or -1 for any other byte.
constexpr int hexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The upper-case hexadecimal digit for `nibble` (0-15).
constexpr char hexDigitUpper(unsigned nibble) { return "0123456789ABCDEF"[nibble & 0xF]; }

// The lower-case hexadecimal digit for `nibble` (0-15).
constexpr char hexDigitLower(unsigned nibble) { return "0123456789abcdef"[nibble & 0xF]; }

}  // namespace scraper
