// Element names that every tree shares instead of copying (internal to the
// tree module).
//
// Nearly every element of a page is named by one of the HTML tag names. An
// element whose tag is one of the names below, byte for byte, keeps the
// name's number (one byte) instead of the name's bytes, so that an element
// record is 32 bytes whatever its tag. The names lie in static storage with
// `kReadSlack` readable bytes behind each, as an arena's bytes have.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string_view>

#include "arena.h"
#include "scraper/runtime/detail/byte_order.h"

namespace scraper {

// The names, numbered from 1 in this order: the HTML tag names, the reader's
// wrapper "document", and a few names common in pages that HTML's older tag
// list lacks.
inline constexpr std::string_view kSharedNameList[] = {
    "a",        "abbr",       "acronym", "address",  "applet",   "area",       "article",
    "aside",    "audio",      "b",       "base",     "bdi",      "bdo",        "basefont",
    "big",      "blockquote", "body",    "br",       "button",   "canvas",     "caption",
    "center",   "cite",       "code",    "col",      "colgroup", "command",    "datalist",
    "dd",       "del",        "details", "dfn",      "dialog",   "div",        "dir",
    "dl",       "dt",         "em",      "embed",    "fieldset", "figcaption", "figure",
    "font",     "footer",     "form",    "frame",    "frameset", "h1",         "h2",
    "h3",       "h4",         "h5",      "h6",       "head",     "header",     "hgroup",
    "html",     "hr",         "i",       "iframe",   "img",      "input",      "ins",
    "isindex",  "kbd",        "keygen",  "label",    "legend",   "li",         "link",
    "map",      "mark",       "menu",    "meta",     "meter",    "nav",        "nobr",
    "noframes", "noscript",   "object",  "ol",       "optgroup", "option",     "output",
    "p",        "param",      "pre",     "progress", "q",        "rp",         "rt",
    "ruby",     "s",          "samp",    "script",   "section",  "select",     "small",
    "source",   "span",       "strike",  "strong",   "style",    "sub",        "summary",
    "sup",      "table",      "tbody",   "td",       "textarea", "tfoot",      "th",
    "thead",    "time",       "title",   "tr",       "track",    "tt",         "u",
    "ul",       "var",        "video",   "wbr",      "document", "main",       "svg",
    "path",     "g",          "picture", "template", "noindex",  "use",        "symbol",
};
inline constexpr std::size_t kSharedNameCount = std::size(kSharedNameList);
static_assert(kSharedNameCount < 255, "numbers are one byte, 0 meaning none");

// The longest shared name.
inline constexpr std::size_t kSharedNameMax = 10;

inline constexpr bool sharedNamesAreDistinctAndShort() {
  for (std::size_t i = 0; i < kSharedNameCount; ++i) {
    if (kSharedNameList[i].empty() || kSharedNameList[i].size() > kSharedNameMax) return false;
    for (std::size_t j = 0; j < i; ++j) {
      if (kSharedNameList[i] == kSharedNameList[j]) return false;
    }
  }
  return true;
}
static_assert(sharedNamesAreDistinctAndShort(), "each name once, 1 to kSharedNameMax bytes");

struct SharedNames {
  // Per number: the name's bytes and its read slack, zero-filled.
  struct Slot {
    char bytes[kSharedNameMax + kReadSlack];
  };
  std::array<Slot, kSharedNameCount + 1> slots{};
  std::array<std::uint8_t, kSharedNameCount + 1> sizes{};
  // Per number: the name's first bytes, up to 8, little-endian, zero-filled.
  std::array<std::uint64_t, kSharedNameCount + 1> words{};
  // Open addressing by `placeOf`: the number of the name there, 0 free.
  std::array<std::uint8_t, 256> places{};

  static constexpr std::size_t placeOf(std::uint64_t word, std::size_t size) {
    return static_cast<std::size_t>(((word + size) * 0x9e3779b97f4a7c15u) >> 56);
  }
};

inline constexpr SharedNames makeSharedNames() {
  SharedNames n;
  for (std::size_t i = 0; i < kSharedNameCount; ++i) {
    const std::string_view name = kSharedNameList[i];
    const auto number = static_cast<std::uint8_t>(i + 1);
    std::uint64_t word = 0;
    for (std::size_t b = 0; b < name.size(); ++b) {
      n.slots[number].bytes[b] = name[b];
      if (b < 8) word |= std::uint64_t{static_cast<unsigned char>(name[b])} << (8 * b);
    }
    n.sizes[number] = static_cast<std::uint8_t>(name.size());
    n.words[number] = word;
    std::size_t p = SharedNames::placeOf(word, name.size());
    while (n.places[p] != 0) p = (p + 1) & 255;
    n.places[p] = number;
  }
  return n;
}

inline constexpr SharedNames kSharedNames = makeSharedNames();

// The shared name numbered `number` (1 to kSharedNameCount).
inline std::string_view sharedName(std::uint8_t number) {
  return {kSharedNames.slots[number].bytes, kSharedNames.sizes[number]};
}

// Whether `bytes` lie in the storage of the shared names.
inline bool isSharedName(std::string_view bytes) {
  const auto* first = reinterpret_cast<const char*>(&kSharedNames.slots);
  const auto* last = first + sizeof kSharedNames.slots;
  return std::less_equal<const char*>()(first, bytes.data()) &&
         std::less_equal<const char*>()(bytes.data() + bytes.size(), last);
}

// The number of the shared name that is `name`, byte for byte, or 0.
inline std::uint8_t sharedNameNumber(std::string_view name) {
  const std::size_t n = name.size();
  if (n - 1 >= kSharedNameMax) return 0;  // empty or longer than every name
  const char* p = name.data();
  std::uint64_t word;
  if (n >= 8) {
    word = loadLittle64(p);
  } else if (n >= 4) {
    // Two overlapping words: their common bytes are the same.
    word = loadLittle32(p) | std::uint64_t{loadLittle32(p + n - 4)} << (8 * (n - 4));
  } else {
    word = static_cast<unsigned char>(p[0]) |
           std::uint64_t{static_cast<unsigned char>(p[n / 2])} << (8 * (n / 2)) |
           std::uint64_t{static_cast<unsigned char>(p[n - 1])} << (8 * (n - 1));
  }
  for (std::size_t at = SharedNames::placeOf(word, n);; at = (at + 1) & 255) {
    const std::uint8_t number = kSharedNames.places[at];
    if (number == 0) return 0;
    if (kSharedNames.words[number] == word && kSharedNames.sizes[number] == n &&
        (n <= 8 || std::memcmp(kSharedNames.slots[number].bytes + 8, p + 8, n - 8) == 0))
      return number;
  }
}

}  // namespace scraper
