#include "html/tag_table.h"

#include <string>

#include "tree/strtabs.h"

namespace scraper {

namespace {
constexpr std::array<std::string_view, kTagCount> kNames = {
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
    "ul",       "var",        "video",   "wbr",
};
}  // namespace

const std::array<std::string_view, kTagCount> kTagNames = kNames;

namespace {
// area, base, basefont, br, col, frame, hr, img, isindex, link, meta, param,
// source, wbr.
constexpr std::array<TagCode, 14> kContentless = {
    6, 11, 14, 18, 25, 46, 58, 61, 64, 70, 74, 86, 99, 123,
};
}  // namespace

const std::array<TagCode, 14> ContentlessTags = kContentless;

namespace {

// Names hash into a 512-slot table by their first, second and last bytes
// and their length (distinct for all 123 names); a slot holds a code and
// the final test compares the name.
constexpr std::size_t kSlots = 512;
constexpr std::size_t kLongestName = 10;

// The first, second and last bytes and the length in one word (the name is
// not empty).
constexpr std::uint32_t shapeOf(std::string_view name) {
  const auto byte = [](char c) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(c));
  };
  return byte(name[0]) | (name.size() > 1 ? byte(name[1]) << 8 : 0) |
         byte(name[name.size() - 1]) << 16 | static_cast<std::uint32_t>(name.size()) << 24;
}

constexpr std::size_t slotHash(std::uint32_t shape) {
  return static_cast<std::size_t>((shape * 0x9E3779B97F4A7C15ull) >> 55);  // top 9 bits
}

struct Lookup {
  std::array<TagCode, kSlots> slots{};
  std::array<std::uint32_t, kTagCount + 1> shapes{};
  std::array<bool, kTagCount + 1> contentless{};
};

constexpr Lookup makeLookup() {
  Lookup l;
  for (int code = 1; code <= kTagCount; ++code) {
    l.shapes[code] = shapeOf(kNames[code - 1]);
    std::size_t h = slotHash(l.shapes[code]);
    while (l.slots[h] != 0) h = (h + 1) & (kSlots - 1);
    l.slots[h] = static_cast<TagCode>(code);
  }
  for (TagCode c : kContentless) l.contentless[c] = true;
  return l;
}

// Built by the compiler: no start-up work and no guard on each lookup.
constexpr Lookup kLookup = makeLookup();

// The longest probe a vocabulary name needs from its home slot.
constexpr std::size_t longestProbe() {
  std::size_t longest = 0;
  for (int code = 1; code <= kTagCount; ++code) {
    std::size_t d = 0;
    for (std::size_t h = slotHash(kLookup.shapes[code]); kLookup.slots[h] != code;
         h = (h + 1) & (kSlots - 1))
      ++d;
    if (d > longest) longest = d;
  }
  return longest;
}
static_assert(longestProbe() <= 3, "the tag hash clusters: choose another multiplier");

}  // namespace

bool isContentless(TagCode code) {
  return kLookup.contentless[code];
}

TagCode toHtmlTag(std::string_view name) {
  if (name.empty() || name.size() > kLongestName) return 0;
  const std::uint32_t shape = shapeOf(name);
  for (std::size_t h = slotHash(shape);; h = (h + 1) & (kSlots - 1)) {
    const TagCode code = kLookup.slots[h];
    if (code == 0) return 0;
    if (kLookup.shapes[code] != shape) continue;
    // Same length, same ends: compare the bytes in between.
    const char* known = kNames[code - 1].data();
    std::size_t i = 1;
    while (i + 1 < name.size() && name[i] == known[i]) ++i;
    if (i + 1 >= name.size()) return code;
  }
}

bool allLower(std::string_view name) {
  for (char c : name)
    if (c < 'a' || c > 'z') return false;
  return true;
}

TagCode htmlTag(std::string_view name) {
  if (allLower(name)) return toHtmlTag(name);
  if (name.size() > kLongestName) return 0;
  char lowered[kLongestName];
  for (std::size_t i = 0; i < name.size(); ++i) lowered[i] = toLowerAscii(name[i]);
  return toHtmlTag(std::string_view(lowered, name.size()));
}

TagCode htmlTag(const XmlNode& element) {
  std::int64_t cached = clientData(element);
  if (cached == 0) {
    cached = toHtmlTag(tag(element));
    setClientData(element, cached);
  }
  return static_cast<TagCode>(cached);
}

}  // namespace scraper
