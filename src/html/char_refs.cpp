/*
 * Resolves character references, passed without their ampersand, to code points and encodes code
 * points as UTF-8. Names starting with # are parsed as numbers and the others looked up in a
 * table; 0 stands for no result on both paths, which entityToUtf8 turns into an empty string.
 */
#include "char_refs.h"

#include <algorithm>
#include <cstring>

#include "scraper/runtime/detail/ascii.h"

namespace scraper {

namespace {

Rune numericRune(std::string_view digits, int base) {
  if (digits.empty()) return 0;
  std::uint32_t value = 0;
  for (char c : digits) {
    const int d = hexDigitValue(c);
    if (d < 0 || d >= base) return 0;
    value = value * base + d;
    // Checked after each digit, so the next multiplication cannot overflow 32 bits however long
    // the digits run.
    if (value >= 0x110000) return 0;
  }
  return static_cast<Rune>(value);
}

}  // namespace

Rune entityToRune(std::string_view name) {
  if (name.size() > 1 && name[0] == '#') {
    if (name[1] == 'x' || name[1] == 'X') return numericRune(name.substr(2), 16);
    if (name[1] >= '0' && name[1] <= '9') return numericRune(name.substr(1), 10);
    return 0;
  }
  const NamedEntity* end = kNamedEntities + kNamedEntityCount;
  // The binary search needs the table sorted by name; an entry out of order could be missed.
  const NamedEntity* it =
      std::lower_bound(kNamedEntities, end, name,
                       [](const NamedEntity& e, std::string_view n) { return e.name < n; });
  if (it != end && it->name == name) return it->rune;
  return 0;
}

std::string entityToUtf8(std::string_view name) {
  const Rune c = entityToRune(name);
  return c == 0 ? std::string() : toUTF8(c);
}

void appendUTF8(std::string& out, Rune c) {
  const auto u = static_cast<std::uint32_t>(c);
  char bytes[6];
  int n;
  if (u <= 0x7F) {
    out.push_back(static_cast<char>(u));
    return;
  } else if (u <= 0x7FF) {
    n = 2;
  } else if (u <= 0xFFFF) {
    n = 3;
  } else if (u <= 0x1FFFFF) {
    n = 4;
  } else if (u <= 0x3FFFFFF) {
    n = 5;
  } else if (u <= 0x7FFFFFFF) {
    n = 6;
  } else {
    return;
  }
  // Continuation bytes are filled from the last one back, six bits each: 20AC gives AC, then 82,
  // and the 2 left over joins the lead E0 as E2.
  std::uint32_t rest = u;
  for (int i = n - 1; i > 0; --i) {
    bytes[i] = static_cast<char>(0x80 | (rest & 0x3F));
    rest >>= 6;
  }
  // The lead byte: n high one-bits, then the top bits of the value.
  const auto lead = static_cast<std::uint32_t>(0xFF00 >> n) & 0xFF;
  bytes[0] = static_cast<char>(lead | rest);
  out.append(bytes, n);
}

std::string toUTF8(Rune c) {
  std::string out;
  appendUTF8(out, c);
  return out;
}

}  // namespace scraper
