#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "element_index.h"
#include "scraper/tree/detail/bare_search.h"
#include "scraper/tree/detail/child_collector.h"
#include "scraper/tree/detail/tree_writer.h"
#include "scraper/tree/xmltree.h"
#include "tree/tree_fixtures.h"

namespace scraper {
namespace {

using namespace scraper::testing;

// Each result as its text form, so order and identity are both visible.
std::vector<std::string> forms(const std::vector<XmlNode>& nodes) {
  std::vector<std::string> out;
  for (const XmlNode& n : nodes) out.push_back(toString(n));
  return out;
}

TEST(FindAll, PreOrderBelowTheStartNode) {
  const XmlNode divA = el("div", {el("div", {el("a", {txt("1")})}), el("a", {txt("2")})});
  const XmlNode page = el("html", {el("body", {el("div", {el("div", {el("p", {txt("x")})})})})});
  const XmlNode nestedA = el("a", {el("b", {el("a", {txt("in")})}), txt("out")});
  struct Case {
    const char* what;
    XmlNode start;
    std::string_view name;
    std::vector<std::string> found;
  };
  const Case cases[] = {
      {"start element never compared", divA, "div", {"<div>\n  <a>1</a>\n</div>"}},
      {"nested match before later sibling", divA, "a", {"<a>1</a>", "<a>2</a>"}},
      {"outer div then inner div",
       page,
       "div",
       {"<div>\n  <div>\n    <p>x</p>\n  </div>\n</div>", "<div>\n  <p>x</p>\n</div>"}},
      {"match inside match", el("x", {nestedA}), "a", {toString(nestedA), "<a>in</a>"}},
      {"exact case", el("x", {el("A"), el("a")}), "a", {"<a />"}},
      {"no children", el("div"), "div", {}},
      {"text start", txt("div"), "div", {}},
      {"comment start", comment("a"), "a", {}},
      {"empty name", el("x", {el(""), el("y", {el("")})}), "", {"< />", "< />"}},
      {"absent start", XmlNode(), "a", {}},
      {"prefix is not a match", el("x", {el("ab"), el("b")}), "a", {}},
      // Tags kept as a shared name and tags kept as bytes, side by side.
      {"the longest shared name",
       el("x", {el("blockquote"), el("blockquotes"), el("blockquot")}),
       "blockquote",
       {"<blockquote />"}},
      {"one byte past it",
       el("x", {el("blockquote"), el("blockquotes"), el("blockquot")}),
       "blockquotes",
       {"<blockquotes />"}},
      {"a shared name in other case",
       el("x", {el("DIV"), el("div"), el("Div")}),
       "DIV",
       {"<DIV />"}},
      {"name with a NUL byte",
       el("x", {el(std::string("d\0v", 3)), el("dv")}),
       std::string_view("d\0v", 3),
       {std::string("<d\0v />", 7)}},
  };
  for (const Case& c : cases) EXPECT_EQ(forms(findAll(c.start, c.name)), c.found) << c.what;
}

// An element child reached the tree after text children, alone, among
// several, or in a second batch: the search finds it whichever way.
TEST(FindAll, SeesElementChildrenHoweverTheyWereAdded) {
  XmlDocument doc;
  const XmlNode viaAdd = doc.newElement("p");
  add(viaAdd, doc.newText("t"));
  add(viaAdd, doc.newComment("c"));
  add(viaAdd, doc.newElement("a"));

  ChildCollector collector;
  auto collect = [&](const XmlNode& e, std::initializer_list<XmlNode> kids) {
    const std::size_t mark = collector.mark();
    for (const XmlNode& k : kids) collector.push(k);
    collector.finish(e, mark);
  };
  const XmlNode alone = doc.newElement("p");
  collect(alone, {doc.newElement("a")});
  const XmlNode several = doc.newElement("p");
  collect(several, {doc.newText("t"), doc.newElement("a")});
  const XmlNode secondBatch = doc.newElement("p");
  collect(secondBatch, {doc.newText("t")});
  collect(secondBatch, {doc.newText("u"), doc.newElement("a")});

  for (const XmlNode& p : {viaAdd, alone, several, secondBatch}) {
    const XmlNode root = el("div", {p});
    EXPECT_EQ(findAll(root, "a").size(), 1u) << toString(p);
  }
}

TEST(FindAll, ResultsAreTheTreesOwnNodes) {
  XmlNode p = el("p", {txt("x")});
  XmlNode root = el("html", {el("div", {el("div", {p})})});
  std::vector<XmlNode> divs = findAll(root, "div");
  ASSERT_EQ(divs.size(), 2u);
  // Searching both divs for p reaches the same p twice, into one list.
  std::vector<XmlNode> ps;
  for (const XmlNode& d : divs) findAll(d, "p", ps);
  ASSERT_EQ(ps.size(), 2u);
  EXPECT_TRUE(ps[0] == p && ps[1] == p);
  root = XmlNode();
  p = XmlNode();
  divs.clear();
  EXPECT_EQ(toString(ps[1]), "<p>x</p>");  // still valid: the list holds it
}

// A writer's tree in document order, searched through its element index:
// div(a(a), text, div(a, b), a), and `tags` at the end of the root.
XmlNode writtenTree(TreeWriter& w) {
  const WrittenNode root = w.element("div", 0);
  const std::size_t m = w.mark();
  const WrittenNode outer = w.element("a", 0);
  const std::size_t mo = w.mark();
  w.push(w.element("a", 0));
  w.finish(outer, mo);
  w.push(outer);
  w.push(w.content(NodeKind::xnText, "t"));
  const WrittenNode inner = w.element("div", 0);
  const std::size_t mi = w.mark();
  w.push(w.element("a", 0));
  w.push(w.element("b", 0));
  w.finish(inner, mi);
  w.push(inner);
  w.push(w.element("a", 0));
  w.finish(root, m);
  return w.handle(root);
}

// The bare-node search finds the very nodes of the handle search, in the
// same order, whether the tree is walked or searched through its index,
// and appends to what the list held.
TEST(FindAll, BareNodesAreTheHandleSearchsNodes) {
  TreeWriter w;
  const XmlNode written = writtenTree(w);
  const ElementIndex* index = arenaOf(written)->root()->elementIndex();
  ASSERT_TRUE(index != nullptr && index->valid());
  const XmlNode walked =
      el("x", {el("div", {el("a", {el("a")}), txt("t"), el("div", {el("a"), el("b")})}), el("a")});
  std::vector<XmlNode> starts;
  for (const XmlNode& root : {written, walked}) {
    starts.push_back(root);
    for (const XmlNode& d : findAll(root, "div")) starts.push_back(d);
  }
  starts.push_back(txt("a"));
  for (const XmlNode& start : starts) {
    for (std::string_view name : {"a", "div", "b", "dav", ""}) {
      const std::vector<XmlNode> handles = findAll(start, name);
      const XmlNodeObj* const earlier = objOf(start);
      std::vector<const XmlNodeObj*> bare{earlier};
      findAll(start, name, bare);
      ASSERT_EQ(bare.size(), handles.size() + 1) << toString(start) << " " << name;
      EXPECT_EQ(bare[0], earlier);
      for (std::size_t i = 0; i < handles.size(); ++i) {
        EXPECT_EQ(bare[i + 1], objOf(handles[i])) << toString(start) << " " << name << " " << i;
      }
    }
  }
  EXPECT_EQ(findAll(written, "a").size(), 4u);
  EXPECT_EQ(findAll(walked, "a").size(), 4u);
}

}  // namespace
}  // namespace scraper
