#include "html/tag_table.h"

#include <string>

#include "tree/strtabs.h"

namespace scraper {

const std::array<std::string_view, kTagCount> kTagNames = {
    "a",        "abbr",     "acronym",    "address",  "applet",   "area",     "article",
    "aside",    "audio",    "b",          "base",     "bdi",      "bdo",      "basefont",
    "big",      "blockquote", "body",     "br",       "button",   "canvas",   "caption",
    "center",   "cite",     "code",       "col",      "colgroup", "command",  "datalist",
    "dd",       "del",      "details",    "dfn",      "dialog",   "div",      "dir",
    "dl",       "dt",       "em",         "embed",    "fieldset", "figcaption", "figure",
    "font",     "footer",   "form",       "frame",    "frameset", "h1",       "h2",
    "h3",       "h4",       "h5",         "h6",       "head",     "header",   "hgroup",
    "html",     "hr",       "i",          "iframe",   "img",      "input",    "ins",
    "isindex",  "kbd",      "keygen",     "label",    "legend",   "li",       "link",
    "map",      "mark",     "menu",       "meta",     "meter",    "nav",      "nobr",
    "noframes", "noscript", "object",     "ol",       "optgroup", "option",   "output",
    "p",        "param",    "pre",        "progress", "q",        "rp",       "rt",
    "ruby",     "s",        "samp",       "script",   "section",  "select",   "small",
    "source",   "span",     "strike",     "strong",   "style",    "sub",      "summary",
    "sup",      "table",    "tbody",      "td",       "textarea", "tfoot",    "th",
    "thead",    "time",     "title",      "tr",       "track",    "tt",       "u",
    "ul",       "var",      "video",      "wbr",
};

const std::array<TagCode, 14> ContentlessTags = {
    6, 11, 14, 18, 25, 46, 58, 61, 64, 70, 74, 86, 99, 123,
};

namespace {

// Names hash into a 512-slot table by length and three bytes; a slot holds a
// code and the final test compares the name.
constexpr std::size_t kSlots = 512;

constexpr std::size_t slotHash(std::string_view s) {
  const auto n = s.size();
  const auto first = static_cast<unsigned char>(s[0]);
  const auto last = static_cast<unsigned char>(s[n - 1]);
  const auto second = static_cast<unsigned char>(n > 1 ? s[1] : 0);
  return (first * 31u + last * 7u + second * 131u + n * 17u) & (kSlots - 1);
}

struct Lookup {
  std::array<TagCode, kSlots> slots{};
  std::array<bool, 124> contentless{};
};

Lookup makeLookup() {
  Lookup l;
  for (int code = 1; code <= kTagCount; ++code) {
    std::size_t h = slotHash(kTagNames[code - 1]);
    while (l.slots[h] != 0) h = (h + 1) & (kSlots - 1);
    l.slots[h] = static_cast<TagCode>(code);
  }
  for (TagCode c : ContentlessTags) l.contentless[c] = true;
  return l;
}

const Lookup& lookup() {
  static const Lookup l = makeLookup();
  return l;
}

}  // namespace

bool isContentless(TagCode code) { return lookup().contentless[code]; }

TagCode toHtmlTag(std::string_view name) {
  if (name.empty() || name.size() > 10) return 0;
  const Lookup& l = lookup();
  for (std::size_t h = slotHash(name);; h = (h + 1) & (kSlots - 1)) {
    const TagCode code = l.slots[h];
    if (code == 0) return 0;
    if (kTagNames[code - 1] == name) return code;
  }
}

bool allLower(std::string_view name) {
  for (char c : name)
    if (c < 'a' || c > 'z') return false;
  return true;
}

TagCode htmlTag(std::string_view name) {
  if (allLower(name)) return toHtmlTag(name);
  if (name.size() > 10) return 0;  // longer than every tag name
  char lowered[10];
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
