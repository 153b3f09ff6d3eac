// The tree as library users walk it: the children range, the text below a
// node, and the search that may include its start.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "scraper/tree/xmltree.h"
#include "tree/tree_fixtures.h"

namespace scraper {
namespace {

using namespace scraper::testing;

// Each start is checked by iteration, `size()` and `empty()`, so the three answers have to agree.
// A text, comment or absent node gives an empty range instead of an error, although indexing a
// text node with `[]` raises one.
TEST(Children, RangeOverEveryKindOfStart) {
  const XmlNode p = el("p", {txt("a"), el("b", {txt("c")}), comment("d"), cdata("e")});
  struct Case {
    const char* what;
    XmlNode start;
    std::vector<std::string> forms;
  };
  // The forms are those of direct children only: the text "c" shows up inside "<b>c</b>" and has
  // no entry of its own, so `p` yields four forms, not five.
  const Case cases[] = {
      {"mixed children in order", p, {"a", "<b>c</b>", "<!-- d -->", "<![CDATA[e]]>"}},
      {"one child", el("div", {el("br")}), {"<br />"}},
      {"element without children", el("div"), {}},
      {"text node", txt("x"), {}},
      {"comment node", comment("x"), {}},
      {"absent node", XmlNode(), {}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> seen;
    for (const XmlNode& child : children(c.start)) seen.push_back(toString(child));
    EXPECT_EQ(seen, c.forms) << c.what;
    EXPECT_EQ(children(c.start).size(), c.forms.size()) << c.what;
    EXPECT_EQ(children(c.start).empty(), c.forms.empty()) << c.what;
  }
  // The children are the tree's own nodes, not copies.
  std::int64_t i = 0;
  // `==` on nodes compares identity, not content: two text nodes with the same text are unequal.
  // Matching forms alone would therefore not prove this.
  for (const XmlNode& child : children(p)) EXPECT_TRUE(child == p[i++]);
}

TEST(Children, TheRangeKeepsATemporaryTreeAlive) {
  // The element exists only as the range's argument; the range holds it.
  std::vector<std::string> texts;
  // The loop keeps the range object until it ends, but a temporary passed as an argument to
  // `children` may be destroyed before the first pass. The range needs its own hold on the tree,
  // or the children would dangle.
  for (const XmlNode& child : children(el("ul", {el("li", {txt("1")}), el("li", {txt("2")})}))) {
    texts.push_back(textContent(child));
  }
  EXPECT_EQ(texts, (std::vector<std::string>{"1", "2"}));
}

TEST(TextContent, AllTextBelowInDocumentOrder) {
  struct Case {
    const char* what;
    XmlNode node;
    std::string text;
  };
  // A comment gives its text when it is the start but adds nothing when it lies below one; an
  // entity gives nothing either way. In the last case the length 5 counts a, the zero byte, b and
  // two bytes of UTF-8; without it the string would end at the zero byte.
  const Case cases[] = {
      {"title of four text children", el("title", {txt("A "), txt("&"), txt(" B"), txt("!")}),
       "A & B!"},
      {"nested elements, document order",
       el("div", {txt("1"), el("p", {txt("2"), el("b", {txt("3")}), txt("4")}), txt("5")}),
       "12345"},
      {"CDATA and verbatim text count, comments and entities do not",
       el("p", {cdata("<c>"), comment("no"), entity("amp"), verbatim("v")}), "<c>v"},
      {"no text below", el("div", {el("br"), el("hr")}), ""},
      {"text node is its own text", txt("t&"), "t&"},
      {"comment node is its own text", comment("note"), "note"},
      {"CDATA node is its own text", cdata("raw"), "raw"},
      {"entity node gives nothing", entity("amp"), ""},
      {"absent node", XmlNode(), ""},
      {"bytes kept as stored", el("p", {txt(std::string("a\0b\xC3\xA9", 5))}),
       std::string("a\0b\xC3\xA9", 5)},
  };
  for (const Case& c : cases) EXPECT_EQ(textContent(c.node), c.text) << c.what;
}

// The walk visits places, not distinct nodes: one text node under two paragraphs is read twice,
// giving "ss".
TEST(TextContent, ASharedChildCountsWhereverItIsAdded) {
  const XmlNode shared = txt("s");
  const XmlNode tree = el("div", {el("p", {shared}), el("p", {shared})});
  EXPECT_EQ(textContent(tree), "ss");
}

TEST(FindScope, SelfAndDescendantsPutsAMatchingStartFirst) {
  const XmlNode inner = el("div", {el("a", {txt("1")})});
  // A search goes down before it goes on to the next sibling, so the link inside `inner` comes
  // before `outer[1]` in the results.
  const XmlNode outer = el("div", {inner, el("a", {txt("2")})});
  struct Case {
    const char* what;
    XmlNode start;
    std::string_view name;
    FindScope scope;
    std::vector<XmlNode> found;
  };
  const Case cases[] = {
      {"descendants leave out the start", outer, "div", FindScope::fsDescendants, {inner}},
      {"self and descendants begin with the start", outer, "div",
       FindScope::fsSelfAndDescendants, {outer, inner}},
      {"a start of another name is not a result", outer, "a", FindScope::fsSelfAndDescendants,
       {inner[0], outer[1]}},
      {"a text start finds nothing", txt("div"), "div", FindScope::fsSelfAndDescendants, {}},
      {"an absent start finds nothing", XmlNode(), "div", FindScope::fsSelfAndDescendants, {}},
      {"names compare exactly", el("DIV"), "div", FindScope::fsSelfAndDescendants, {}},
  };
  for (const Case& c : cases) {
    const std::vector<XmlNode> found = findAll(c.start, c.name, c.scope);
    // Stops the test on a size mismatch, since the loops below index `c.found` by the size of
    // `found`.
    ASSERT_EQ(found.size(), c.found.size()) << c.what;
    for (std::size_t i = 0; i < found.size(); ++i) EXPECT_TRUE(found[i] == c.found[i]) << c.what;
    // The appending form gives the same after what the list held.
    std::vector<XmlNode> appended{txt("before")};
    // The list already holds one node, so result i is expected at i + 1; a search that cleared the
    // list would fail the size check.
    findAll(c.start, c.name, appended, c.scope);
    ASSERT_EQ(appended.size(), c.found.size() + 1) << c.what;
    for (std::size_t i = 0; i < found.size(); ++i) EXPECT_TRUE(appended[i + 1] == c.found[i]);
    // And the form that appends views.
    std::vector<XmlNodeView> views;
    // `c.start` still holds the tree while these views are compared.
    findAll(c.start, c.name, views, c.scope);
    ASSERT_EQ(views.size(), c.found.size()) << c.what;
    for (std::size_t i = 0; i < views.size(); ++i) EXPECT_TRUE(views[i] == c.found[i]) << c.what;
  }
}

TEST(Views, ReadAsTheHandleDoesAndMakeHandlesThatKeepTheTree) {
  XmlNode tree = el("ul", {el("li", {txt("1")}, {{"class", "a"}, {"id", "x"}}), txt("t")});
  const XmlNodeView ul = tree;
  std::vector<std::string> forms;
  for (XmlNodeView child : children(ul)) forms.push_back(toString(child));
  EXPECT_EQ(forms, (std::vector<std::string>{"<li class=\"a\" id=\"x\">1</li>", "t"}));
  EXPECT_TRUE(ul[0] == tree[0]);
  EXPECT_EQ(children(ul).size(), 2u);
  // The attribute table read without a handle to it.
  EXPECT_EQ(getAttr(ul[0], "id"), std::optional<std::string_view>("x"));
  // A missing key gives `nullopt`, which differs from an attribute present with an empty value.
  EXPECT_EQ(getAttr(ul[0], "href"), std::nullopt);
  EXPECT_EQ(getAttr(ul, "id"), std::nullopt);  // no table at all
  std::string entries;
  // Entries come in the order of their table slots, not of insertion; here class lies before id.
  forEachAttr(ul[0], [&](std::string_view k, std::string_view v) {
    entries.append(k).append("=").append(v).append(";");
  });
  EXPECT_EQ(entries, "class=a;id=x;");
  // The absent view answers as the absent handle.
  const XmlNodeView none;
  EXPECT_FALSE(none);
  EXPECT_EQ(len(none), 0);
  EXPECT_TRUE(children(none).empty());
  EXPECT_EQ(toString(none), "");
  EXPECT_FALSE(XmlNode(none));
  // A handle made from a view holds the tree as any handle does.
  const XmlNode li(ul[0]);
  // Drops the handle the tree was built with, so the reads below rest on `li` alone. `li` has to
  // be made from the view before this line.
  tree = XmlNode();
  EXPECT_EQ(textContent(li), "1");
  EXPECT_EQ(getAttr(li, "class"), std::optional<std::string_view>("a"));
}

// The tag name does not decide the answer: an element called "document" but made by hand is no
// document root, and text and absent nodes give false without an error.
TEST(IsDocumentRoot, FalseForEveryNodeMadeByHand) {
  for (const XmlNode& n : {el("document"), el("div"), txt("document"), XmlNode()}) {
    EXPECT_FALSE(isDocumentRoot(n));
  }
}

}  // namespace
}  // namespace scraper
