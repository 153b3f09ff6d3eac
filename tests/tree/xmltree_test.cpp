#include "scraper/tree/xmltree.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

#include "scraper/runtime/error.h"
#include "scraper/tree/detail/child_collector.h"
#include "scraper/tree/detail/text_form.h"
#include "scraper/tree/detail/tree_writer.h"

namespace scraper {
namespace {

// Runs `f`, expects it to raise an error of `kind` whose message ends with
// `messageEnd`.
template <class F>
void expectError(F&& f, ErrorKind kind, std::string_view messageEnd) {
  try {
    f();
    ADD_FAILURE() << "no error raised; expected " << messageEnd;
  } catch (const Error& e) {
    EXPECT_EQ(e.kind(), kind) << e.message();
    EXPECT_TRUE(e.message().ends_with(messageEnd)) << e.message();
  }
}

TEST(NodeKind, TextForms) {
  const std::pair<NodeKind, std::string_view> cases[] = {
      {NodeKind::xnText, "xnText"},       {NodeKind::xnVerbatimText, "xnVerbatimText"},
      {NodeKind::xnElement, "xnElement"}, {NodeKind::xnCData, "xnCData"},
      {NodeKind::xnEntity, "xnEntity"},   {NodeKind::xnComment, "xnComment"},
  };
  for (auto [k, name] : cases) EXPECT_EQ(toString(k), name);
}

TEST(XmlNode, ConstructorsSetKindContentAndDefaults) {
  XmlDocument doc;
  // Lengths around the switch between the short and the long node header.
  const std::string t255(255, 'a');
  const std::string t256(256, 'b');
  const std::string t70k(70000, 'c');
  struct Case {
    XmlNode node;
    NodeKind kind;
    std::string_view content;
  };
  const Case cases[] = {
      {doc.newText(t255), NodeKind::xnText, t255},
      {doc.newComment(t256), NodeKind::xnComment, t256},
      {doc.newCData(t70k), NodeKind::xnCData, t70k},
      {doc.newText("1234567"), NodeKind::xnText, "1234567"},
      {newText("a&b"), NodeKind::xnText, "a&b"},
      {newComment("c"), NodeKind::xnComment, "c"},
      {newCData(std::string_view("\0x", 2)), NodeKind::xnCData, std::string_view("\0x", 2)},
      {newXmlNode(NodeKind::xnEntity), NodeKind::xnEntity, ""},
      {doc.newText(""), NodeKind::xnText, ""},
      {doc.newVerbatimText("<v>"), NodeKind::xnVerbatimText, "<v>"},
      {doc.newEntity("amp"), NodeKind::xnEntity, "amp"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(kind(c.node), c.kind);
    EXPECT_EQ(text(c.node), c.content);
    EXPECT_EQ(len(c.node), 0);
    EXPECT_EQ(clientData(c.node), 0);
  }
  for (XmlNode e : {newElement("div"), doc.newElement("div"), newXmlNode(NodeKind::xnElement)}) {
    EXPECT_EQ(kind(e), NodeKind::xnElement);
    EXPECT_EQ(len(e), 0);
    EXPECT_FALSE(attrs(e));
    EXPECT_EQ(clientData(e), 0);
  }
  EXPECT_EQ(tag(newElement("DiV")), "DiV");
  EXPECT_EQ(tag(doc.newElement(t256)), t256);
  EXPECT_EQ(tag(newXmlNode(NodeKind::xnElement)), "");
}

TEST(XmlNode, ChildrenInOrderAndShared) {
  XmlDocument doc;
  XmlNode root = doc.newElement("ul");
  XmlNode shared = doc.newElement("li");
  XmlNode other = newElement("div");  // another arena
  add(root, doc.newText("t"));
  add(root, shared);
  add(other, shared);
  add(root, XmlNode());  // ignored
  ASSERT_EQ(len(root), 2);
  EXPECT_EQ(text(root[0]), "t");
  EXPECT_TRUE(root[1] == shared);
  setClientData(shared, 85);
  EXPECT_EQ(clientData(other[0]), 85);
  add(shared, doc.newText("x"));
  EXPECT_EQ(len(root[1]), 1);
  EXPECT_EQ(len(other[0]), 1);
}

// Children of every kind and of every short length, made one after
// another so that they lie at every alignment their storage allows, keep
// their kind and content seen through the parent, and the text form tells
// the kinds apart as each child's own form shows.
TEST(XmlNode, ChildrenOfEveryKindAndLengthKeepTheirKind) {
  XmlDocument doc;
  struct Child {
    NodeKind kind;
    std::string content;
    std::string form;  // printed alone
  };
  std::vector<Child> children;
  XmlNode parent = doc.newElement("p");
  for (std::size_t length = 0; length < 10; ++length) {
    const std::string s(length, static_cast<char>('a' + length));
    const Child made[] = {
        {NodeKind::xnText, s, s},
        {NodeKind::xnComment, s, "<!-- " + s + " -->"},
        {NodeKind::xnCData, s, "<![CDATA[" + s + "]]>"},
        {NodeKind::xnVerbatimText, s, s},
        {NodeKind::xnEntity, s, "&" + s + ";"},
        {NodeKind::xnElement, "e" + s, "<e" + s + " />"},
    };
    for (const Child& c : made) {
      XmlNode n;
      switch (c.kind) {
        case NodeKind::xnText: n = doc.newText(c.content); break;
        case NodeKind::xnComment: n = doc.newComment(c.content); break;
        case NodeKind::xnCData: n = doc.newCData(c.content); break;
        case NodeKind::xnVerbatimText: n = doc.newVerbatimText(c.content); break;
        case NodeKind::xnEntity: n = doc.newEntity(c.content); break;
        case NodeKind::xnElement: n = doc.newElement(c.content); break;
      }
      add(parent, n);
      children.push_back(c);
    }
  }
  ASSERT_EQ(len(parent), static_cast<std::int64_t>(children.size()));
  std::string form = "<p>";
  for (std::size_t i = 0; i < children.size(); ++i) {
    const XmlNode child = parent[static_cast<std::int64_t>(i)];
    ASSERT_EQ(kind(child), children[i].kind) << i;
    EXPECT_EQ(children[i].kind == NodeKind::xnElement ? tag(child) : text(child),
              children[i].content)
        << i;
    form += children[i].form;
  }
  // Mixed: no line breaks; each element follows an entity, so it gets
  // the parent's indent, which is 0.
  EXPECT_EQ(toString(parent), form + "</p>");
  // Without a text, verbatim-text or entity child the element is not mixed.
  XmlNode quiet = doc.newElement("div");
  add(quiet, doc.newComment("c"));
  add(quiet, doc.newCData("d"));
  EXPECT_FALSE(noWhitespace(quiet));
  add(quiet, doc.newEntity("amp"));
  EXPECT_TRUE(noWhitespace(quiet));
}

TEST(XmlNode, ManyChildrenThroughAddAndCollector) {
  XmlDocument doc;
  XmlNode viaAdd = doc.newElement("a");
  XmlNode viaCollector = doc.newElement("b");
  ChildCollector collector;
  const std::size_t outer = collector.mark();
  for (int i = 0; i < 1000; ++i) {
    add(viaAdd, doc.newText(std::to_string(i)));
    // A nested element built in between uses the same stack.
    const std::size_t inner = collector.mark();
    XmlNode nested = doc.newElement("n" + std::to_string(i));
    collector.push(doc.newText("in"));
    collector.finish(nested, inner);
    collector.push(nested);
  }
  collector.finish(viaCollector, outer);
  ASSERT_EQ(len(viaAdd), 1000);
  ASSERT_EQ(len(viaCollector), 1000);
  for (int i = 0; i < 1000; i += 97) {
    EXPECT_EQ(text(viaAdd[i]), std::to_string(i));
    EXPECT_EQ(tag(viaCollector[i]), "n" + std::to_string(i));
    EXPECT_EQ(text(viaCollector[i][0]), "in");
  }
  add(viaCollector, doc.newText("last"));  // add after finish keeps the rest
  EXPECT_EQ(text(viaCollector[1000]), "last");
  EXPECT_EQ(tag(viaCollector[999]), "n999");
  EXPECT_EQ(collector.mark(), 0u);
}

// Past a few megabytes the arena hands out chunks of huge-page size: nodes,
// strings and child arrays spread over many of them stay intact, and the
// bytes handed out stay within the bytes reserved.
TEST(XmlNode, TreeSpanningManyLargeChunks) {
  XmlDocument doc;
  XmlNode root = doc.newElement("root");
  ChildCollector collector;
  const std::size_t mark = collector.mark();
  constexpr int kItems = 150000;
  for (int i = 0; i < kItems; ++i) {
    XmlNode item = doc.newElement("item");
    StringTable t = doc.newStringTable(TableMode::tmCaseSensitive);
    setAttrs(item, t);
    put(t, "id", std::to_string(i));
    add(item, doc.newText("text of item " + std::to_string(i)));
    collector.push(item);
  }
  collector.finish(root, mark);
  ASSERT_GT(doc.bytesReserved(), std::size_t{8} << 20);
  EXPECT_LE(doc.bytesUsed(), doc.bytesReserved());
  ASSERT_EQ(len(root), kItems);
  for (int i = 0; i < kItems; i += 7919) {
    EXPECT_EQ(tag(root[i]), "item");
    EXPECT_EQ(getValue(attrs(root[i]), "id"), std::to_string(i));
    EXPECT_EQ(text(root[i][0]), "text of item " + std::to_string(i));
  }
  EXPECT_EQ(text(root[kItems - 1][0]), "text of item " + std::to_string(kItems - 1));
}

TEST(XmlNode, ChildrenKeepOrderAcrossEveryGrowthPath) {
  // Each step appends `count` children through add (true) or one collector
  // finish (false); every mix of single and bulk appends keeps the order.
  struct Step {
    bool viaAdd;
    int count;
  };
  const std::vector<std::vector<Step>> cases = {
      {{true, 1}},
      {{false, 1}},
      {{false, 1}, {true, 1}},
      {{true, 1}, {false, 1}},
      {{false, 1}, {false, 3}},
      {{false, 3}, {true, 2}},
      {{false, 4}, {true, 1}},
      {{true, 5}, {false, 4}},
      {{false, 2}, {false, 2}, {true, 9}},
  };
  for (const auto& steps : cases) {
    XmlDocument doc;
    XmlNode e = doc.newElement("e");
    ChildCollector collector;
    int next = 0;
    for (const Step& step : steps) {
      const std::size_t mark = collector.mark();
      for (int i = 0; i < step.count; ++i) {
        XmlNode child = doc.newText(std::to_string(next++));
        if (step.viaAdd) {
          add(e, child);
        } else {
          collector.push(child);
        }
      }
      if (!step.viaAdd) collector.finish(e, mark);
    }
    ASSERT_EQ(len(e), next);
    for (int i = 0; i < next; ++i)
      EXPECT_EQ(text(e[i]), std::to_string(i)) << "steps " << steps.size();
  }
}

TEST(XmlNode, AttrsShareTheTable) {
  XmlDocument doc;
  XmlNode a = doc.newElement("a");
  StringTable t = doc.newStringTable(TableMode::tmCaseSensitive);
  setAttrs(a, t);
  put(attrs(a), "href", "/x");
  EXPECT_TRUE(hasKey(t, "href"));
  EXPECT_TRUE(attrs(a) == t);
  StringTable foreign = newStringTable({{"id", "1"}}, TableMode::tmCaseSensitive);
  setAttrs(a, foreign);
  foreign = StringTable();
  EXPECT_TRUE(hasKey(attrs(a), "id"));
  EXPECT_FALSE(hasKey(attrs(a), "href"));
  EXPECT_TRUE(hasAttr(a, "id"));
  EXPECT_FALSE(hasAttr(a, "href"));
  setAttrs(a, StringTable());
  EXPECT_FALSE(attrs(a));
  EXPECT_FALSE(hasAttr(a, "id"));
  EXPECT_FALSE(hasAttr(a, ""));
}

TEST(XmlNode, NodesOutliveTheRootWhileReferenced) {
  XmlNode kept;
  StringTable keptTable;
  {
    XmlDocument doc;
    XmlNode root = doc.newElement("document");
    XmlNode div = doc.newElement("div");
    XmlNode inner = newElement("p");  // a foreign arena, held by doc's
    add(inner, newText("deep"));
    add(div, inner);
    add(root, div);
    setAttrs(div, newStringTable({{"class", "c"}}, TableMode::tmCaseSensitive));
    kept = root[0];
  }
  // Only `kept` holds the arenas now; ASan reports any early release.
  EXPECT_EQ(tag(kept), "div");
  EXPECT_EQ(text(kept[0][0]), "deep");
  keptTable = attrs(kept);
  kept = XmlNode();
  EXPECT_EQ(getValue(keptTable, "class"), "c");
}

TEST(XmlNode, ClientDataOfEveryKindAcrossLinkedTrees) {
  XmlNode text = newText("t");
  XmlNode comment = newComment("c");
  XmlNode element = newElement("e");
  setClientData(text, -5);
  setClientData(comment, INT64_MAX);
  setClientData(element, INT64_MIN);
  // Linking the three trees under a fourth keeps every value, read through
  // handles reached from the new root.
  XmlDocument doc;
  XmlNode root = doc.newElement("root");
  add(root, text);
  add(root, comment);
  add(root, element);
  text = comment = element = XmlNode();
  EXPECT_EQ(clientData(root[0]), -5);
  EXPECT_EQ(clientData(root[1]), INT64_MAX);
  EXPECT_EQ(clientData(root[2]), INT64_MIN);
  setClientData(root[0], 0);
  setClientData(root[1], 7);
  EXPECT_EQ(clientData(root[0]), 0);
  EXPECT_EQ(clientData(root[1]), 7);
  // Two text nodes with equal content are still two nodes.
  XmlNode a = doc.newText("same");
  XmlNode b = doc.newText("same");
  setClientData(a, 1);
  EXPECT_FALSE(a == b);
  EXPECT_EQ(clientData(b), 0);
}

// An element keeps an 8-bit client integer in its node and a wider one
// aside: every value reads back across the boundary and after switching
// between the two, without disturbing the element's tag, children or table.
TEST(XmlNode, ElementClientDataOfEveryWidth) {
  XmlDocument doc;
  XmlNode e = doc.newElement("abcd");
  add(e, doc.newText("child"));
  setAttrs(e, doc.newStringTable(TableMode::tmCaseSensitive));
  put(attrs(e), "k", "v");
  const std::int64_t edges8[] = {INT8_MAX, INT8_MIN, INT8_MAX + 1, INT8_MIN - 1};
  const std::int64_t others[] = {
      1,   -1,    INT16_MAX, INT16_MIN, INT16_MAX + 1, INT16_MIN - 1, 0, INT64_MAX,
      255, 65536, INT64_MIN, 0,         -32768,        40000,         0};
  std::vector<std::int64_t> values(std::begin(edges8), std::end(edges8));
  values.insert(values.end(), std::begin(others), std::end(others));
  for (std::int64_t v : values) {
    setClientData(e, v);
    EXPECT_EQ(clientData(e), v);
    EXPECT_EQ(tag(e), "abcd");
    ASSERT_EQ(len(e), 1);
    EXPECT_EQ(text(e[0]), "child");
    EXPECT_EQ(getValue(attrs(e), "k"), "v");
  }
  // A wide value of one element is not seen by another.
  XmlNode other = doc.newElement("abcd");
  setClientData(e, INT64_MAX);
  EXPECT_EQ(clientData(other), 0);
  // The numbers a tree writer gives its elements, of either width.
  TreeWriter w;
  for (std::int16_t code :
       {std::int16_t{0}, std::int16_t{85}, std::int16_t{INT8_MAX}, std::int16_t{INT8_MAX + 1},
        std::int16_t{INT8_MIN - 1}, std::int16_t{INT16_MAX}, std::int16_t{INT16_MIN}}) {
    const XmlNode written = w.handle(w.element("p", code));
    EXPECT_EQ(clientData(written), code);
    EXPECT_EQ(tag(written), "p");
  }
}

TEST(XmlNode, TreesBuiltFromManyArenasStayWhole) {
  // Every node from its own arena, linked both ways between two documents;
  // releasing the handles in any order leaves what is still held intact
  // (ASan reports any early release or leak).
  XmlDocument left;
  XmlDocument right;
  XmlNode l = left.newElement("l");
  XmlNode r = right.newElement("r");
  XmlNode lc = left.newElement("lc");
  XmlNode rc = right.newElement("rc");
  add(l, rc);
  add(r, lc);
  for (int i = 0; i < 100; ++i) add(i % 2 == 0 ? lc : rc, newText(std::to_string(i)));
  StringTable t = newStringTable({{"k", "v"}}, TableMode::tmCaseSensitive);
  setAttrs(rc, t);
  left = XmlDocument();
  right = XmlDocument();
  l = lc = rc = XmlNode();
  t = StringTable();
  ASSERT_EQ(len(r), 1);
  EXPECT_EQ(text(r[0][49]), "98");
  XmlNode kept = r[0];
  r = XmlNode();
  add(kept, newElement("late"));  // storage for a node whose root was released
  EXPECT_EQ(tag(kept[50]), "late");
  EXPECT_EQ(len(kept), 51);
}

// The collector holds children of other arenas by a reference of its own
// until `finish` links them: their handles can go first. A collector left
// with pending children lets them go with it (ASan reports a leak or an
// early release).
TEST(XmlNode, CollectorKeepsChildrenOfOtherArenasAlive) {
  XmlDocument doc;
  XmlNode parent = doc.newElement("p");
  ChildCollector collector;
  const std::size_t mark = collector.mark();
  collector.push(doc.newText("home"));
  collector.push(newText("own arena"));  // the handle is dropped at once
  {
    XmlDocument other;
    collector.push(other.newElement("other"));
  }
  collector.push(doc.newText("home again"));
  collector.finish(parent, mark);
  doc = XmlDocument();
  ASSERT_EQ(len(parent), 4);
  EXPECT_EQ(text(parent[0]), "home");
  EXPECT_EQ(text(parent[1]), "own arena");
  EXPECT_EQ(tag(parent[2]), "other");
  EXPECT_EQ(text(parent[3]), "home again");
  XmlNode kept = parent[1];
  parent = XmlNode();
  EXPECT_EQ(text(kept), "own arena");

  ChildCollector abandoned;
  abandoned.push(newElement("never linked"));
  abandoned.push(newText("nor this"));
}

TEST(XmlNode, PreconditionViolations) {
  XmlNode t = newText("x");
  XmlNode c = newComment("x");
  XmlNode e = newElement("div");
  add(e, newText("only"));
  expectError([&] { (void)tag(t); }, ErrorKind::ekAssertionDefect, "n.k == xnElement Got xnText");
  expectError([&] { (void)attrs(c); }, ErrorKind::ekAssertionDefect,
              "n.k == xnElement Got xnComment");
  expectError([&] { (void)hasAttr(t, "k"); }, ErrorKind::ekAssertionDefect,
              "n.k == xnElement Got xnText");
  expectError([&] { setAttrs(newCData("x"), StringTable()); }, ErrorKind::ekAssertionDefect,
              "n.k == xnElement Got xnCData");
  expectError([&] { (void)t[0]; }, ErrorKind::ekAssertionDefect, "n.k == xnElement Got xnText");
  expectError([&] { add(c, e); }, ErrorKind::ekAssertionDefect,
              "father.k == xnElement Got xnComment");
  expectError([&] { (void)text(e); }, ErrorKind::ekAssertionDefect,
              "field 'fText' is not accessible for type 'XmlNodeObj' using 'k = xnElement'");
  expectError([&] { (void)e[1]; }, ErrorKind::ekIndexDefect, "index 1 not in 0 .. 0");
  expectError([&] { (void)e[-1]; }, ErrorKind::ekIndexDefect, "index -1 not in 0 .. 0");
  expectError([&] { (void)newElement("br")[0]; }, ErrorKind::ekIndexDefect,
              "index 0 not in 0 .. -1");
  // Views check as handles do.
  expectError([&] { (void)XmlNodeView(e)[1]; }, ErrorKind::ekIndexDefect, "index 1 not in 0 .. 0");
  expectError([&] { (void)XmlNodeView(t)[0]; }, ErrorKind::ekAssertionDefect,
              "n.k == xnElement Got xnText");
  expectError([&] { (void)getAttr(t, "k"); }, ErrorKind::ekAssertionDefect,
              "n.k == xnElement Got xnText");
  expectError([&] { forEachAttr(c, [](std::string_view, std::string_view) {}); },
              ErrorKind::ekAssertionDefect, "n.k == xnElement Got xnComment");
  // The assertion message names the source position first.
  try {
    (void)tag(t);
  } catch (const Error& err) {
    EXPECT_TRUE(err.message().starts_with("src/tree/xmltree.cpp(")) << err.message();
  }
  // Soft answers for the absent node.
  EXPECT_EQ(len(XmlNode()), 0);
  EXPECT_EQ(clientData(XmlNode()), 0);
}

}  // namespace
}  // namespace scraper
