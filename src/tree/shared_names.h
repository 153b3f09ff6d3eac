// Element and attribute names that every tree shares instead of copying
// (internal to the tree module).
//
// Nearly every element of a page is named by one of the HTML tag names. An
// element whose tag is one of the names below, byte for byte, keeps the
// name's number (one byte) instead of the name's bytes, so that an element
// record is 32 bytes whatever its tag. Most attributes of a page have one of
// a few dozen names (`class` alone is on most elements of many pages): a
// table keeps those as a number too. The names lie in static storage with
// `kReadSlack` readable bytes behind each, as an arena's bytes have.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string_view>

#include "arena.h"
#include "scraper/runtime/detail/byte_order.h"

namespace scraper {

// The tag names, numbered from 1 in this order: the HTML tag names, the
// reader's wrapper "document", and a few names common in pages that HTML's
// older tag list lacks.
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

// The attribute names that tables share, numbered from 1 in this order:
// those of HTML most used in pages, and of the ARIA and SVG attributes the
// commonest. A table records one of them as its number (see table_obj.h),
// which leaves room for 64.
inline constexpr std::string_view kSharedAttrNameList[] = {
    "class",       "id",          "href",          "src",           "alt",        "title",
    "rel",         "type",        "name",          "style",         "lang",       "width",
    "height",      "content",     "charset",       "role",          "target",     "value",
    "for",         "action",      "method",        "colspan",       "rowspan",    "border",
    "align",       "valign",      "cellpadding",   "cellspacing",   "bgcolor",    "color",
    "size",        "onclick",     "tabindex",      "placeholder",   "http-equiv", "property",
    "itemprop",    "itemscope",   "itemtype",      "media",         "async",      "defer",
    "crossorigin", "integrity",   "srcset",        "sizes",         "loading",    "dir",
    "label",       "disabled",    "checked",       "selected",      "hidden",     "datetime",
    "aria-label",  "aria-hidden", "aria-expanded", "aria-controls", "viewBox",    "fill",
    "d",           "xmlns",       "autocomplete",  "accesskey",
};

// The longest tag name and the longest attribute name.
inline constexpr std::size_t kSharedNameMax = 10;
inline constexpr std::size_t kSharedAttrNameMax = 13;

// A set of names numbered from 1, looked up by their bytes, each lying in
// static storage with `kReadSlack` readable bytes behind it.
template <std::size_t Count, std::size_t Max>
struct SharedNameSet {
  static_assert(Count < 255, "numbers are one byte, 0 meaning none");
  // Per number: the name's bytes and its read slack, zero-filled; a power
  // of two long, so that a name is found from its number by a shift.
  struct alignas(std::bit_ceil(Max + kReadSlack)) Slot {
    char bytes[Max + kReadSlack];
  };
  static_assert(sizeof(Slot) == std::bit_ceil(Max + kReadSlack));
  std::array<Slot, Count + 1> slots{};
  std::array<std::uint8_t, Count + 1> sizes{};
  // Per number: the name's first bytes, up to 8, little-endian, zero-filled.
  std::array<std::uint64_t, Count + 1> words{};
  // Open addressing by `placeOf`: the number of the name there, 0 free.
  std::array<std::uint8_t, 256> places{};

  static constexpr std::size_t placeOf(std::uint64_t word, std::size_t size) {
    return static_cast<std::size_t>(((word + size) * 0x9e3779b97f4a7c15u) >> 56);
  }

  // The set of `list`, which holds each name once, of 1 to Max bytes.
  static constexpr SharedNameSet make(const std::string_view (&list)[Count]) {
    SharedNameSet n;
    for (std::size_t i = 0; i < Count; ++i) {
      const std::string_view name = list[i];
      const auto number = static_cast<std::uint8_t>(i + 1);
      std::uint64_t word = 0;
      for (std::size_t b = 0; b < name.size(); ++b) {
        n.slots[number].bytes[b] = name[b];
        if (b < 8) word |= std::uint64_t{static_cast<unsigned char>(name[b])} << (8 * b);
      }
      n.sizes[number] = static_cast<std::uint8_t>(name.size());
      n.words[number] = word;
      std::size_t p = placeOf(word, name.size());
      while (n.places[p] != 0) p = (p + 1) & 255;
      n.places[p] = number;
    }
    return n;
  }

  // The name numbered `number` (1 to Count).
  std::string_view name(std::uint8_t number) const { return {slots[number].bytes, sizes[number]}; }

  // Whether `bytes` lie in the storage of the names.
  bool holds(std::string_view bytes) const {
    const auto* first = reinterpret_cast<const char*>(&slots);
    const auto* last = first + sizeof slots;
    return std::less_equal<const char*>()(first, bytes.data()) &&
           std::less_equal<const char*>()(bytes.data() + bytes.size(), last);
  }

  // The number of the name that is `name`, byte for byte, or 0.
  std::uint8_t numberOf(std::string_view name) const {
    const std::size_t n = name.size();
    if (n - 1 >= Max) return 0;  // empty or longer than every name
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
    for (std::size_t at = placeOf(word, n);; at = (at + 1) & 255) {
      const std::uint8_t number = places[at];
      if (number == 0) return 0;
      if (words[number] == word && sizes[number] == n &&
          (n <= 8 || std::memcmp(slots[number].bytes + 8, p + 8, n - 8) == 0))
        return number;
    }
  }
};

template <std::size_t Count>
constexpr bool namesAreDistinctAndShort(const std::string_view (&list)[Count], std::size_t max) {
  for (std::size_t i = 0; i < Count; ++i) {
    if (list[i].empty() || list[i].size() > max) return false;
    for (std::size_t j = 0; j < i; ++j) {
      if (list[i] == list[j]) return false;
    }
  }
  return true;
}
static_assert(namesAreDistinctAndShort(kSharedNameList, kSharedNameMax),
              "each tag name once, 1 to kSharedNameMax bytes");
static_assert(namesAreDistinctAndShort(kSharedAttrNameList, kSharedAttrNameMax),
              "each attribute name once, 1 to kSharedAttrNameMax bytes");

inline constexpr std::size_t kSharedNameCount = std::size(kSharedNameList);
inline constexpr std::size_t kSharedAttrNameCount = std::size(kSharedAttrNameList);
static_assert(kSharedAttrNameCount <= 64, "a table's record has room for 64 numbers");

inline constexpr auto kSharedNames =
    SharedNameSet<kSharedNameCount, kSharedNameMax>::make(kSharedNameList);
inline constexpr auto kSharedAttrNames =
    SharedNameSet<kSharedAttrNameCount, kSharedAttrNameMax>::make(kSharedAttrNameList);

// The shared tag name numbered `number` (1 to kSharedNameCount).
inline std::string_view sharedName(std::uint8_t number) {
  return kSharedNames.name(number);
}
// The number of the shared tag name that is `name`, byte for byte, or 0.
inline std::uint8_t sharedNameNumber(std::string_view name) {
  return kSharedNames.numberOf(name);
}

// The shared attribute name numbered `number` (1 to kSharedAttrNameCount).
inline std::string_view sharedAttrName(std::uint8_t number) {
  return kSharedAttrNames.name(number);
}
// The number of the shared attribute name that is `name`, byte for byte,
// or 0.
inline std::uint8_t sharedAttrNameNumber(std::string_view name) {
  return kSharedAttrNames.numberOf(name);
}

// Whether `bytes` lie in the storage of the shared tag or attribute names.
inline bool isSharedName(std::string_view bytes) {
  return kSharedNames.holds(bytes) || kSharedAttrNames.holds(bytes);
}

}  // namespace scraper
