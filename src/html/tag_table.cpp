#include "tag_table.h"

#include <bit>
#include <string>

#include "scraper/runtime/detail/byte_order.h"
#include "scraper/tree/strtabs.h"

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

// A name of up to 10 bytes as two words: its bytes in order from the low
// end, zero past its length, and the length in the top byte. Equal keys
// are equal names.
struct NameKey {
  std::uint64_t lo;
  std::uint64_t hi;
};

constexpr std::size_t kLongestName = 10;

constexpr NameKey keyOf(std::string_view name) {
  NameKey k{0, static_cast<std::uint64_t>(name.size()) << 56};
  for (std::size_t i = 0; i < name.size() && i < kLongestName; ++i) {
    const auto byte = static_cast<std::uint64_t>(static_cast<unsigned char>(name[i]));
    (i < 8 ? k.lo : k.hi) |= byte << (8 * (i % 8));
  }
  return k;
}

// keyOf for 1 to 10 bytes, reading only the name's own bytes: a few
// overlapping little-endian loads instead of a loop, so the key is the
// same on every machine.
[[gnu::always_inline]] inline NameKey loadKey(std::string_view name) {
  const char* p = name.data();
  const std::size_t n = name.size();
  const std::uint64_t length = static_cast<std::uint64_t>(n) << 56;
  if (n >= 8) {
    const std::uint64_t hi = n == 8 ? 0 : loadLittle64(p + n - 8) >> (8 * (16 - n));
    return {loadLittle64(p), hi | length};
  }
  if (n >= 4) {
    const std::uint64_t head = loadLittle32(p);
    const std::uint64_t tail = loadLittle32(p + n - 4);
    return {head | tail << (8 * (n - 4)), length};
  }
  const auto byte = [&](std::size_t i) {
    return static_cast<std::uint64_t>(static_cast<unsigned char>(p[i])) << (8 * i);
  };
  return {byte(0) | byte(n / 2) | byte(n - 1), length};
}

// Every byte A to Z of the word lowered, all at once: a byte's low seven
// bits plus 0x3F reach 0x80 from "A" on, plus 0x25 from past "Z" on, and
// no sum carries into the next byte; bytes from 0x80 are left alone.
[[gnu::always_inline]] inline std::uint64_t lowerWord(std::uint64_t w) {
  constexpr std::uint64_t kOnes = 0x0101010101010101u;
  const std::uint64_t low7 = w & (0x7F * kOnes);
  const std::uint64_t fromA = low7 + (0x80 - 'A') * kOnes;
  const std::uint64_t pastZ = low7 + (0x80 - 'Z' - 1) * kOnes;
  const std::uint64_t upper = fromA & ~pastZ & ~w & (0x80 * kOnes);
  return w | (upper >> 2);
}

// Names hash into a 512-slot table by their key; a slot holds a code and
// the final test compares the keys.
constexpr std::size_t kSlots = 512;

constexpr std::size_t slotHash(NameKey k) {
  const std::uint64_t mixed = k.lo ^ std::rotl(k.hi, 23);
  return static_cast<std::size_t>((mixed * 0x9E3779B97F4A7C15ull) >> 55);  // top 9 bits
}

struct Lookup {
  std::array<TagCode, kSlots> slots{};
  std::array<NameKey, kTagCount + 1> keys{};
  std::array<bool, kTagCount + 1> contentless{};
};

constexpr Lookup makeLookup() {
  Lookup l;
  for (int code = 1; code <= kTagCount; ++code) {
    const std::string_view name = kNames[code - 1];
    l.keys[code] = keyOf(name);
    std::size_t h = slotHash(l.keys[code]);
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
    for (std::size_t h = slotHash(kLookup.keys[code]); kLookup.slots[h] != code;
         h = (h + 1) & (kSlots - 1))
      ++d;
    if (d > longest) longest = d;
  }
  return longest;
}
static_assert(longestProbe() <= 3, "the tag hash clusters: choose another multiplier");

[[gnu::always_inline]] inline TagCode lookUp(NameKey k) {
  for (std::size_t h = slotHash(k);; h = (h + 1) & (kSlots - 1)) {
    const TagCode code = kLookup.slots[h];
    if (code == 0) return 0;
    const NameKey& known = kLookup.keys[code];
    if (known.lo == k.lo && known.hi == k.hi) return code;
  }
}

}  // namespace

static_assert(
    [] {
      for (int code = 0; code < 256; ++code) {
        const bool listed = code <= kTagCount && kLookup.contentless[code];
        if (isContentless(static_cast<TagCode>(code)) != listed) return false;
      }
      return true;
    }(),
    "isContentless holds exactly the contentless tags");

TagCode toHtmlTag(std::string_view name) {
  if (name.empty() || name.size() > kLongestName) return 0;
  return lookUp(loadKey(name));
}

namespace {

// True when no byte is one of A to Z.
bool allLowerOrOther(std::string_view name) {
  for (char c : name)
    if (c >= 'A' && c <= 'Z') return false;
  return true;
}

}  // namespace

bool allLower(std::string_view name) {
  for (char c : name)
    if (c < 'a' || c > 'z') return false;
  return true;
}

TagCode htmlTag(std::string_view name) {
  bool hasUpper;
  return htmlTag(name, hasUpper);
}

TagCode htmlTag(std::string_view name, bool& hasUpper) {
  if (name.empty() || name.size() > kLongestName) {
    hasUpper = !allLowerOrOther(name);
    return 0;
  }
  // The length byte is no letter, so the fold leaves it.
  const NameKey k = loadKey(name);
  const NameKey folded{lowerWord(k.lo), name.size() > 8 ? lowerWord(k.hi) : k.hi};
  hasUpper = folded.lo != k.lo || folded.hi != k.hi;
  return lookUp(folded);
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
