/*
 * Pins the text form of XML trees byte for byte: line breaks, indentation, escaping and attribute
 * order. Small trees from the shared fixtures go through toString and are compared with
 * spelled-out strings, while addImpl, the escapers and TextForm are called directly and checked
 * against literals, a simple reference or toString itself. The rule behind much of the expected
 * output is that an element with a text, verbatim or entity child is mixed, and inside it no line
 * breaks are added. The tests share no state, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scraper/tree/detail/text_form.h"
#include "scraper/tree/xmltree.h"
#include "tree/tree_fixtures.h"

namespace scraper {
namespace {

using namespace scraper::testing;

// One expected output line, with its indent given as a number so that nesting depth can be read
// off the table. The view does not own its bytes, so they must outlive the joinLines call; string
// literals do.
struct Line {
  int spaces;
  std::string_view rest;
};

// Puts a newline between lines but none after the last, matching toString, which ends without one.
// For example {0, "<ul>"}, {2, "<li>"} gives "<ul>\n  <li>". A negative count would turn into a
// huge size in the cast, so spaces must be zero or more.
std::string joinLines(std::initializer_list<Line> lines) {
  std::string out;
  bool first = true;
  for (const Line& l : lines) {
    if (!first) out += '\n';
    first = false;
    out.append(static_cast<std::size_t>(l.spaces), ' ');
    out += l.rest;
  }
  return out;
}

struct Case {
  const char* what;
  XmlNode node;
  std::string expected;
};

// Uses EXPECT rather than ASSERT, so one wrong form does not hide the cases after it; the label
// tells which one failed.
void expectForms(const std::vector<Case>& cases) {
  for (const Case& c : cases) EXPECT_EQ(toString(c.node), c.expected) << c.what;
}

// Case 1 gives href before class yet expects class first, because attributes come out in the
// table's slot order, not insertion order. In case 3 the mixed p stands at indent 2 and its b also
// gets two spaces, not four: a mixed element passes its own indent on to its children. In case 8
// the div is mixed, so the line breaks and the indent before the link are the bytes of the
// whitespace texts themselves.
TEST(TextForm, WorkedExamples) {
  // Holds both kinds of quote and an ampersand: in an attribute value the double quotes and the
  // ampersand are escaped while the single quotes stay as they are.
  const std::string nineBytes = "\"q\" & 's'";
  expectForms({
      {"1 slot order", el("a", {txt("Link")}, {{"href", "/x"}, {"class", "c"}}),
       joinLines({{0, "<a class=\"c\" href=\"/x\">Link</a>"}})},
      {"2 nesting", el("ul", {el("li", {el("a", {txt("t")}, {{"href", "u"}})})}),
       joinLines(
           {{0, "<ul>"}, {2, "<li>"}, {4, "<a href=\"u\">t</a>"}, {2, "</li>"}, {0, "</ul>"}})},
      {"3 mixed p", el("div", {el("p", {el("b", {txt("x")}), txt("y")})}),
       joinLines({{0, "<div>"}, {2, "<p>  <b>x</b>y</p>"}, {0, "</div>"}})},
      {"4 below mixed", el("p", {txt("t"), el("div", {el("span"), el("span")})}),
       joinLines({{0, "<p>t<div>  <span />  <span /></div></p>"}})},
      {"5 comment first", el("div", {comment("c<d"), el("p", {txt("x")})}),
       joinLines({{0, "<div><!-- c&lt;d -->"}, {2, "<p>x</p>"}, {0, "</div>"}})},
      {"6 comment between", el("div", {el("p", {txt("x")}), comment("note"), el("p", {txt("y")})}),
       joinLines({{0, "<div>"}, {2, "<p>x</p><!-- note -->"}, {2, "<p>y</p>"}, {0, "</div>"}})},
      {"7 cdata", el("div", {cdata("<raw>&"), el("span")}),
       joinLines({{0, "<div><![CDATA[<raw>&]]>"}, {2, "<span />"}, {0, "</div>"}})},
      {"8 whitespace text",
       el("div", {txt("\n  "), el("a", {txt("y")}, {{"href", "x"}}), txt("\n")}),
       joinLines({{0, "<div>"}, {2, "<a href=\"x\">y</a>"}, {0, "</div>"}})},
      {"9 attribute escapes", el("img", {}, {{"src", "a.png"}, {"alt", nineBytes}}),
       joinLines({{0, "<img src=\"a.png\" alt=\"&quot;q&quot; &amp; 's'\" />"}})},
      {"10 text escapes", el("p", {txt("a < b & \"c\" 'd' > e")}),
       joinLines({{0, "<p>a &lt; b &amp; &quot;c&quot; &apos;d&apos; &gt; e</p>"}})},
  });
}

// Having a child, even an empty text, is what separates "<p></p>" from "<br />". Attribute names,
// CDATA and verbatim text are written raw, so a "]]>" inside CDATA is neither split nor escaped.
// Entity and verbatim children both make the parent mixed, but they differ for the next element:
// after an entity it keeps its indent, after verbatim text, as after plain text, it gets none.
TEST(TextForm, EdgeCases) {
  expectForms({
      {"childless", el("br"), "<br />"},
      {"only a comment", el("div", {comment("x")}), "<div><!-- x -->\n</div>"},
      {"empty text is mixed", el("p", {txt("")}), "<p></p>"},
      {"empty value", el("input", {}, {{"disabled", ""}}), "<input disabled=\"\" />"},
      {"raw attribute name", el("x", {}, {{"a<b", "<"}}), "<x a<b=\"&lt;\" />"},
      {"text alone", txt("a&b"), "a&amp;b"},
      {"comment alone", comment("-->'"), "<!-- --&gt;&apos; -->"},
      {"cdata alone", cdata("]]>"), "<![CDATA[]]>]]>"},
      {"entity alone", entity("amp"), "&amp;"},
      {"verbatim unescaped", el("p", {verbatim("<b>&")}), "<p><b>&</p>"},
      {"empty table", el("a", {txt("x")}, {}, true), "<a>x</a>"},
      {"non-ASCII passes", el("p", {txt("\xc3\xa9\xff")}, {{"t", "\xe2\x82\xac"}}),
       "<p t=\"\xe2\x82\xac\">\xc3\xa9\xff</p>"},
      {"NUL passes", txt(std::string_view("a\0b", 3)), std::string("a\0b", 3)},
      {"element after entity is indented",
       el("div", {el("p", {entity("amp"), el("b", {txt("x")})})}),
       joinLines({{0, "<div>"}, {2, "<p>&amp;  <b>x</b></p>"}, {0, "</div>"}})},
      {"element after verbatim is not indented", el("div", {el("p", {verbatim("v"), el("b")})}),
       joinLines({{0, "<div>"}, {2, "<p>v<b /></p>"}, {0, "</div>"}})},
      {"indent grows below non-mixed inside mixed",
       el("p", {txt("t"), el("div", {el("ul", {el("li")})})}),
       "<p>t<div>  <ul>    <li />  </ul></div></p>"},
      {"deeper nesting", el("a", {el("b", {el("c", {el("d")})})}),
       joinLines({{0, "<a>"},
                  {2, "<b>"},
                  {4, "<c>"},
                  {6, "<d />"},
                  {4, "</c>"},
                  {2, "</b>"},
                  {0, "</a>"}})},
      {"absent", XmlNode(), ""},
  });
}

TEST(TextForm, AddImplAndHelpers) {
  std::string s = "pre";
  // Starting at indent 4 with width 3 and no line breaks, b gets 4 spaces, i gets 4 + 3 = 7, and
  // the closing tag goes back to 4. The leading "pre" shows that the form is appended.
  addImpl(s, el("b", {el("i")}), 4, 3, false, false);
  EXPECT_EQ(s, "pre    <b>       <i />    </b>");
  s.clear();
  addImpl(s, el("b"), 2, 2, true, true);  // after text: no indent
  EXPECT_EQ(s, "<b />");
  s.clear();
  // The flag adds a newline before the spaces, and a negative count adds no spaces: the three
  // calls append "\n" plus three spaces, then "\n" alone, then two spaces alone.
  addIndent(s, 3, true);
  addIndent(s, -1, true);
  addIndent(s, 2, false);
  EXPECT_EQ(s, "\n   \n  ");
  s.clear();
  // The two escapers differ only in the apostrophe, which becomes &apos; in text and stays as it
  // is in an attribute value.
  addEscaped(s, "<>&\"'x");
  addEscapedAttr(s, "<>&\"'x");
  EXPECT_EQ(s, "&lt;&gt;&amp;&quot;&apos;x&lt;&gt;&amp;&quot;'x");
  // Elements, comments and CDATA leave an element unmixed, whereas whitespace-only text already
  // makes it mixed. The answer is about an element's children, so a text node itself gives false.
  const std::pair<XmlNode, bool> mixed[] = {
      {el("p"), false},
      {el("p", {el("b"), comment("c"), cdata("d")}), false},
      {el("p", {el("b"), txt(" ")}), true},
      {el("p", {verbatim("v")}), true},
      {el("p", {entity("amp")}), true},
      {txt("x"), false},
  };
  for (const auto& [node, expected] : mixed)
    EXPECT_EQ(noWhitespace(node), expected) << toString(node);
}

// The escapers scan whole blocks of bytes at a time: every special byte must
// be found at any offset of a long run, next to another special byte, in a
// short tail, and after a NUL, with the bytes around it passed through.
TEST(TextForm, EscapingFindsEverySpecialByteAtEveryOffset) {
  // Works one byte at a time with no block logic, so it can serve as the independent answer for
  // the block scanners.
  auto reference = [](std::string_view text, bool attribute) {
    std::string out;
    for (char c : text) {
      switch (c) {
        case '<':
          out += "&lt;";
          break;
        case '>':
          out += "&gt;";
          break;
        case '&':
          out += "&amp;";
          break;
        case '"':
          out += "&quot;";
          break;
        case '\'':
          out += attribute ? "'" : "&apos;";
          break;
        default:
          out += c;
      }
    }
    return out;
  };
  const std::string filler = std::string("plain\0text \x80\xff ") + "with UTF-8 \xc3\xa9 bytes";
  for (char special : std::string_view("<>&\"'")) {
    for (std::size_t length = 1; length <= 100; ++length) {
      for (std::size_t at = 0; at < length; ++at) {
        std::string text;
        for (std::size_t i = 0; i < length; ++i) text += filler[i % filler.size()];
        text[at] = special;
        // Puts a second copy of the special byte at the end unless the first is already there.
        // With length 5 and at 2 they sit at 2 and 4; with at 3 they are neighbours, so a scanner
        // that skips too far after a hit loses the second.
        if (at + 1 < length) text[length - 1] = special;
        // The bracket already in the string must survive, which shows that the escapers append
        // instead of overwriting.
        std::string escaped = "[";
        addEscaped(escaped, text);
        EXPECT_EQ(escaped, "[" + reference(text, false)) << length << " at " << at;
        std::string attr = "[";
        addEscapedAttr(attr, text);
        EXPECT_EQ(attr, "[" + reference(text, true)) << length << " at " << at;
        // The same bytes as tree strings, which are escaped in place.
        const XmlNode p = el("p", {txt(text)}, {{"v", text}});
        EXPECT_EQ(toString(p),
                  "<p v=\"" + reference(text, true) + "\">" + reference(text, false) + "</p>")
            << length << " at " << at;
      }
    }
  }
}

// A text form of many kilobytes grows the result in several steps; it is
// appended after what the string held, and a second form after the first.
TEST(TextForm, LongFormsAppendWholeAfterExistingText) {
  const XmlNode list = el("ul");
  std::string expected = "<ul>";
  for (int i = 0; i < 500; ++i) {
    // The run of x cycles through 30 to 36 bytes, so item ends do not fall at a fixed stride, and
    // each item ends in a byte that grows from one to five when escaped.
    const std::string t = "item " + std::to_string(i) + std::string(30 + i % 7, 'x') + "&";
    add(list, el("li", {txt(t)}));
    expected += "\n  <li>" + t.substr(0, t.size() - 1) + "&amp;</li>";
  }
  expected += "\n</ul>";
  std::string s = "prefix|";
  // Indent 0, width 2 and line breaks on is the layout toString gives, as the last check confirms.
  // No newline precedes a top element at indent 0, so the second form follows the first directly.
  addImpl(s, list, 0, 2, true, false);
  EXPECT_EQ(s, "prefix|" + expected);
  addImpl(s, list, 0, 2, true, false);
  EXPECT_EQ(s, "prefix|" + expected + expected);
  EXPECT_EQ(toString(list), expected);
}

// One buffer serves form after form: a short form after a long one, and
// the absent node after both, leave nothing of the earlier ones behind.
TEST(TextForm, ReusedBufferHoldsOnlyTheLastForm) {
  const XmlNode list = el("ul");
  for (int i = 0; i < 200; ++i) add(list, el("li", {txt("entry " + std::to_string(i))}));
  const XmlNode link = el("a", {txt("Link")}, {{"href", "/x?a=1&b=2"}});
  const XmlNode empty = el("br");
  TextForm form;
  // Before any build the line form is already a lone newline, the same as after building the
  // absent node.
  EXPECT_EQ(form.line(), "\n");
  // The order matters: long, shorter, shortest, long again, shortest, so leftovers from a longer
  // form would show up behind a shorter one.
  for (const XmlNode& n : {list, link, empty, list, empty}) {
    form.build(n);
    EXPECT_EQ(form.text(), toString(n));
    EXPECT_EQ(form.line(), toString(n) + "\n");
  }
  form.build(XmlNode());
  EXPECT_EQ(form.text(), "");
  EXPECT_EQ(form.line(), "\n");
}

// The form built with a key also answers hasAttr for the node it starts at:
// only that element's own table counts, under the table's own mode, large
// tables and absent ones included; the form itself is unchanged.
TEST(TextForm, BuildWithKeyAnswersHasAttrOfItsTopElement) {
  XmlNode folded = el("a", {txt("t")});
  // The three table modes decide whether a key matches: here "HRef" answers to "href", while in
  // the style-folding table below "data_id" answers to "DataId".
  StringTable foldedTable = newStringTable(TableMode::tmIgnoreCase);
  put(foldedTable, "HRef", "/f");
  setAttrs(folded, foldedTable);
  XmlNode styled = el("a");
  StringTable styledTable = newStringTable(TableMode::tmIgnoreStyle);
  put(styledTable, "data_id", "1");
  setAttrs(styled, styledTable);
  XmlNode many = el("a", {txt("m")});
  StringTable manyTable = newStringTable(TableMode::tmCaseSensitive);
  // Forty other keys go in before href, so finding it takes a lookup in a well-filled table; the
  // twin below has the same forty keys and no href.
  for (int i = 0; i < 40; ++i) put(manyTable, "k" + std::to_string(i), "v");
  put(manyTable, "href", "/m");
  setAttrs(many, manyTable);
  XmlNode manyWithout = el("a");
  StringTable manyWithoutTable = newStringTable(TableMode::tmCaseSensitive);
  for (int i = 0; i < 40; ++i) put(manyWithoutTable, "k" + std::to_string(i), "v");
  setAttrs(manyWithout, manyWithoutTable);
  struct KeyCase {
    const char* what;
    XmlNode node;
    std::string_view key;
    bool holds;
  };
  // The empty key is an ordinary key, held only if the table has an entry for it, and does not
  // mean that no key was asked for. Tables made by el() are case-sensitive, so HREF does not
  // answer to href.
  const KeyCase cases[] = {
      {"held", el("a", {txt("x")}, {{"class", "c"}, {"href", "/x"}}), "href", true},
      {"held with an empty value", el("a", {}, {{"href", ""}}), "href", true},
      {"other keys only", el("a", {}, {{"id", "1"}, {"HREF", "h"}}), "href", false},
      {"longer key with the same start", el("a", {}, {{"hrefs", "h"}}), "href", false},
      {"shorter key", el("a", {}, {{"hre", "h"}}), "href", false},
      {"no table", el("a", {txt("bare")}), "href", false},
      {"empty table", el("a", {}, {}, true), "href", false},
      {"empty key held", el("a", {}, {{"", "v"}}), "", true},
      {"empty key not held", el("a", {}, {{"href", "v"}}), "", false},
      {"key only below the top", el("div", {el("a", {}, {{"href", "/in"}})}), "href", false},
      {"key on the top and below", el("div", {el("a", {}, {{"href", "/in"}})}, {{"href", "/"}}),
       "href", true},
      {"case-folding table", folded, "href", true},
      {"style-folding table", styled, "DataId", true},
      {"style-folding table, other key", styled, "dataname", false},
      {"large table holding it", many, "href", true},
      {"large table without it", manyWithout, "href", false},
      {"text node", txt("href"), "href", false},
      {"absent node", XmlNode(), "href", false},
  };
  // One form serves all cases, so an answer or text left from a case that held the key would show
  // up in a later one that does not.
  TextForm form;
  for (const KeyCase& c : cases) {
    EXPECT_EQ(form.build(c.node, c.key), c.holds) << c.what;
    EXPECT_EQ(form.text(), toString(c.node)) << c.what;
    EXPECT_EQ(form.line(), toString(c.node) + "\n") << c.what;
    // hasAttr is compared for elements only; for a text or absent node, build itself must return
    // false. The null test comes first so that kind is not called on an absent node.
    if (c.node && kind(c.node) == NodeKind::xnElement) {
      EXPECT_EQ(hasAttr(c.node, c.key), c.holds) << c.what;
    }
  }
}

}  // namespace
}  // namespace scraper
