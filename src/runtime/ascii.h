// ASCII case folding, shared by every module that compares names.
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

}  // namespace scraper
