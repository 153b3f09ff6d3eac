/*
 * Writes HTML-like text whose shape is decided by numbers drawn from one seeded generator. The
 * page function opens the document and its blocks, and the content function fills them, calling
 * itself for nested elements and the smaller helpers for names, attributes and text. They all
 * append to one string and advance the same generator, so the order of draws is part of the
 * result: adding, removing or moving a draw, or editing a name table, changes the pages that
 * existing seeds give.
 */
#include "generated_page.h"

#include <string_view>

namespace scraper::testing {

namespace {

// xorshift32: fixed-width arithmetic only, so every machine draws the same
// numbers (the standard distributions differ between libraries).
class Draw {
 public:
  // The arithmetic wraps at 32 bits, and multiplying by an odd number keeps different seeds apart.
  // A zero state is replaced because shifts and XORs would leave it zero forever.
  explicit Draw(std::uint32_t seed) : state_(seed * 2654435761u + 0x9E3779B9u) {
    if (state_ == 0) state_ = 1;
  }
  // Gives 0 to n - 1 and needs n above 0. From state 1 the three steps give 8193, 8193 and 270369,
  // so below(12) returns 9.
  std::uint32_t below(std::uint32_t n) {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return state_ % n;
  }
  bool oneIn(std::uint32_t n) { return below(n) == 0; }
  template <std::size_t N>
  std::string_view pick(const std::string_view (&items)[N]) {
    return items[below(N)];
  }

 private:
  std::uint32_t state_;
};

// Vocabulary names of every length the tag table's keys take (1 to 10
// bytes), names it does not know (some longer than 10 bytes), and the
// names the compiled-in descriptors look for.
constexpr std::string_view kTags[] = {
    "a",          "div",        "p",          "span",      "li",         "ul",
    "table",      "tr",         "td",         "b",         "em",         "h1",
    "section",    "article",    "blockquote", "figcaption", "noframes",  "optgroup",
    "br",         "img",        "input",      "hr",        "meta",       "link",
    "didfgv",     "sdfga",      "custom-element-name",     "x",          "svg:rect",
    "datalist",   "textarea",   "select",     "option",    "dl",         "dt",
    "dd",         "font",       "center",     "nobr",      "wbr",        "frameset",
};
constexpr std::string_view kRawText[] = {"script", "style", "title", "textarea"};
constexpr std::string_view kAttrNames[] = {
    "href",   "class",    "id",     "title",     "hdsfgref", "rel",      "data-id",
    "style",  "onclick",  "alt",    "src",       "name",     "type",     "value",
    "data-x", "aria-label", "lang", "tabindex",  "target",   "disabled", "very-long-attribute-name",
};
// Mixes valid references with broken ones; &#x110000; is one past the last Unicode code point. The
// quoted words can end an attribute value early when its delimiter is the same quote.
constexpr std::string_view kWords[] = {
    "data", "parser",  "the", "of",       "&amp;",  "&lt;b&gt;", "&nbsp;", "&#65;", "&#x1F600;",
    "&copy", "&bogus;", "&#;", "caf\xc3\xa9", "\t", "a&b",       "\"q\"",  "'s'",   "&#x110000;",
};
constexpr std::string_view kBreaks[] = {"\n", "\r\n", "\r", " "};

std::string cased(Draw& d, std::string_view name) {
  std::string s(name);
  // Of six outcomes, 0 puts the whole name in upper case, 1 draws for each letter, and the rest
  // leave it as it is. Only outcome 1 uses further draws.
  const std::uint32_t how = d.below(6);
  for (char& c : s) {
    if (c < 'a' || c > 'z') continue;
    if (how == 0 || (how == 1 && d.oneIn(2))) c = static_cast<char>(c - 'a' + 'A');
  }
  return s;
}

void words(std::string& out, Draw& d, std::uint32_t count) {
  for (std::uint32_t i = 0; i < count; ++i) {
    out += d.pick(kWords);
    out += d.oneIn(8) ? d.pick(kBreaks) : " ";
  }
}

void attributes(std::string& out, Draw& d) {
  // Mostly a few, sometimes dozens: enough for the table to grow and for
  // its slot order to show in the printed element.
  const std::uint32_t count = d.oneIn(6) ? 10 + d.below(60) : d.below(5);
  // The long lists have 10 to 69 attributes and the short ones 0 to 4. The numbered names come
  // from only 200, so long lists tend to repeat some.
  for (std::uint32_t i = 0; i < count; ++i) {
    out += ' ';
    if (d.oneIn(3)) {
      out += "data-k" + std::to_string(d.below(200));
    } else {
      out += cased(d, d.pick(kAttrNames));
    }
    switch (d.below(5)) {
      case 0:
        break;  // no value
      case 1:
        out += "=v" + std::to_string(d.below(1000));
        break;
      case 2:
        out += "='";
        words(out, d, d.below(3));
        out += "'";
        break;
      default:
        out += "=\"";
        words(out, d, d.below(4));
        out += "\"";
        break;
    }
  }
}

// Draws 7 to 11 of 12 open an element, and those can nest. Recursion stops at depth 6, where
// elements get no content, and fewer parts are drawn from depth 2 on, which keeps the page
// bounded.
void content(std::string& out, Draw& d, int depth) {
  const std::uint32_t parts = 1 + d.below(depth < 2 ? 8 : 4);
  for (std::uint32_t i = 0; i < parts; ++i) {
    switch (d.below(12)) {
      case 0:
        out += "<!-- ";
        words(out, d, d.below(4));
        out += d.oneIn(2) ? "-->" : "--->";
        break;
      case 1:
        out += "<![CDATA[<raw>&amp;]]>";
        break;
      case 2: {
        const std::string_view raw = d.pick(kRawText);
        // The start tag may be in mixed case while the end tag keeps the table's lower case, so
        // closing the element depends on matching names without regard to case.
        out += "<" + cased(d, raw) + ">if (a < b && c) x = '</p>';</" + std::string(raw) + ">";
        break;
      }
      case 3:
        out += d.oneIn(2) ? "</p>" : "</" + cased(d, d.pick(kTags)) + ">";
        break;
      case 4:
        out += "<?php echo 1 ?>";
        break;
      case 5:
      case 6:
        words(out, d, 1 + d.below(6));
        break;
      default: {
        const std::string_view tag = d.pick(kTags);
        out += "<" + cased(d, tag);
        attributes(out, d);
        out += d.oneIn(10) ? "/>" : ">";
        if (depth < 6) content(out, d, depth + 1);
        // One element in four is left open, and the end tag draws its case anew, so <DIV> may be
        // closed by </div>. Elements such as br and those written with "/>" can get content and an
        // end tag too.
        if (!d.oneIn(4)) out += "</" + cased(d, tag) + ">";
        break;
      }
    }
    if (d.oneIn(3)) out += d.pick(kBreaks);
  }
}

}  // namespace

std::string generatedPage(std::uint32_t seed) {
  Draw d(seed);
  std::string out;
  // One page in four lacks this opening, yet the closing body and html tags are still written, so
  // they become stray end tags there.
  if (!d.oneIn(4)) out += "<!DOCTYPE html>\n<html><head><title>page</title></head><body>\n";
  const std::uint32_t blocks = 1 + d.below(12);
  for (std::uint32_t i = 0; i < blocks; ++i) {
    out += "<div class=\"b" + std::to_string(i) + "\">";
    content(out, d, 0);
    out += "</div>\n";
  }
  if (d.oneIn(5)) out += "<didfgv><sdfga hdsfgref=1>x</sdfga></didfgv>";
  out += "</body></html>\n";
  return out;
}

}  // namespace scraper::testing
