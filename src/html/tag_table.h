// HTML tag vocabulary: element names to tag numbers.
//
// Consumes an element name, or an element whose `clientData` caches its
// number, and produces its `TagCode`: 1 to 123 for the names of the fixed
// vocabulary, 0 for every other name. The tree builder uses the numbers for
// its closing rules and `ContentlessTags` for elements that take no content.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "scraper/tree/xmltree.h"

namespace scraper {

// 0 for a name outside the vocabulary, else the tag's number.
using TagCode = std::uint8_t;

inline constexpr int kTagCount = 123;

// The vocabulary in number order: kTagNames[code - 1] is the tag's name.
extern const std::array<std::string_view, kTagCount> kTagNames;

// Numbers used by the tree builder's closing rules.
inline constexpr TagCode tagDd = 29;
inline constexpr TagCode tagDt = 37;
inline constexpr TagCode tagInput = 62;
inline constexpr TagCode tagLi = 69;
inline constexpr TagCode tagOptgroup = 82;
inline constexpr TagCode tagOption = 83;
inline constexpr TagCode tagP = 85;
inline constexpr TagCode tagTd = 109;
inline constexpr TagCode tagTfoot = 111;
inline constexpr TagCode tagTh = 112;
inline constexpr TagCode tagThead = 113;
inline constexpr TagCode tagTr = 116;

// The tags that never take content: area, base, basefont, br, col, frame,
// hr, img, isindex, link, meta, param, source, wbr.
extern const std::array<TagCode, 14> ContentlessTags;

// True when `code` is one of `ContentlessTags`. Inline: the builder asks
// it of every element.
constexpr bool isContentless(TagCode code) {
  // Bits of the numbers of area, base, basefont, br, col, frame, hr, img,
  // isindex, link, meta, param, source and wbr, 64 numbers a word; no
  // branch, as the answer varies from element to element.
  constexpr std::uint64_t kWords[4] = {
      (1ull << 6) | (1ull << 11) | (1ull << 14) | (1ull << 18) | (1ull << 25) | (1ull << 46) |
          (1ull << 58) | (1ull << 61),
      (1ull << (64 - 64)) | (1ull << (70 - 64)) | (1ull << (74 - 64)) | (1ull << (86 - 64)) |
          (1ull << (99 - 64)) | (1ull << (123 - 64)),
      0,
      0,
  };
  return ((kWords[code >> 6] >> (code & 63)) & 1) != 0;
}

// The code whose name equals `name` byte for byte (case-sensitive), or 0.
TagCode toHtmlTag(std::string_view name);

// True when every byte is one of a to z (true for the empty name).
bool allLower(std::string_view name);

// The code of `name` ignoring ASCII case.
TagCode htmlTag(std::string_view name);
// The same, also telling whether `name` has a byte A to Z.
TagCode htmlTag(std::string_view name, bool& hasUpper);

// The element's code, cached in its `clientData` (looked up while that is 0).
TagCode htmlTag(const XmlNode& element);

}  // namespace scraper
