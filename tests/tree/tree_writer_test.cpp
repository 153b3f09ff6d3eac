#include "scraper/tree/detail/tree_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "element_index.h"
#include "shared_names.h"
#include "scraper/tree/detail/child_collector.h"
#include "scraper/tree/detail/tree_memory.h"
#include "scraper/tree/strtabs.h"
#include "scraper/tree/xmltree.h"

namespace scraper {
namespace {

// The same small page, once through handles and once through a writer:
// children counts 0, 1 and several, every content kind, a table, a tag
// number and a tag longer than the four bytes kept in the element.
XmlNode buildWithHandles() {
  XmlDocument doc;
  XmlNode root = doc.newElement("document");
  XmlNode empty = doc.newElement("br");
  XmlNode only = doc.newElement("p");
  add(only, doc.newText("x"));
  XmlNode many = doc.newElement("blockquote");
  setClientData(many, 42);
  StringTable t = doc.newStringTable(TableMode::tmCaseSensitive);
  put(t, "class", "c");
  put(t, "HREF", "a&b");
  setAttrs(many, t);
  add(many, doc.newComment(" c "));
  add(many, doc.newCData("d<"));
  add(many, doc.newText(std::string(300, 'y')));
  add(root, empty);
  add(root, only);
  add(root, many);
  return root;
}

XmlNode buildWithWriter(TreeWriter& w) {
  WrittenNode root = w.element("document", 0);
  const std::size_t top = w.mark();
  w.push(w.element("br", 0));
  WrittenNode only = w.element("p", 0);
  std::size_t m = w.mark();
  w.push(w.content(NodeKind::xnText, "x"));
  w.finish(only, m);
  w.push(only);
  WrittenNode many = w.element("blockquote", 42);
  StringTableObj* const t = w.newAttrs(many);
  w.putAttr(t, "class", "c");
  w.putAttr(t, "HREF", "a&b");
  m = w.mark();
  w.push(w.content(NodeKind::xnComment, " c "));
  w.push(w.content(NodeKind::xnCData, "d<"));
  w.push(w.content(NodeKind::xnText, std::string(300, 'y')));
  w.finish(many, m);
  w.push(many);
  w.finish(root, top);
  return w.handle(root);
}

TEST(TreeWriter, BuildsTheTreeHandlesBuild) {
  TreeWriter w;
  const XmlNode written = buildWithWriter(w);
  const XmlNode expected = buildWithHandles();
  EXPECT_EQ(toString(written), toString(expected));
  ASSERT_EQ(len(written), 3);
  EXPECT_EQ(len(written[0]), 0);
  EXPECT_EQ(len(written[1]), 1);
  EXPECT_EQ(len(written[2]), 3);
  EXPECT_EQ(clientData(written[2]), 42);
  EXPECT_EQ(clientData(written[1]), 0);
  EXPECT_EQ(tag(written[2]), "blockquote");
  EXPECT_EQ(kind(written[2][1]), NodeKind::xnCData);
  EXPECT_EQ(text(written[2][2]), std::string(300, 'y'));
  EXPECT_EQ(getValue(attrs(written[2]), "HREF"), "a&b");
  EXPECT_FALSE(attrs(written[1]));
  EXPECT_FALSE(w.handle(WrittenNode()));
}

// Attributes written through the writer land as `put` places them: records
// that go last and grow in place, records that go between others, a key
// repeated, lengths past one byte, a table grown past its small form, and
// two tables filled in turn, so that neither can grow in place; each table
// begun empty or made with its first attribute. Names of every length up to
// the writer's remembered ones and past them, met again in later tables.
TEST(TreeWriter, AttributesAreTheTablesPutWouldMake) {
  using Attrs = std::vector<std::pair<std::string, std::string>>;
  std::vector<Attrs> cases = {
      {{"href", "/a"}},
      {{"class", "c"}, {"id", "i"}, {"href", "h"}},  // slots 30, 33, 46: each goes last
      {{"href", "h"}, {"id", "i"}, {"class", "c"}},  // each goes first
      {{"href", "1"}, {"title", "t"}, {"href", "2"}, {"href", ""}},
      {{"href", "1"}, {"href", "2"}},   // the repeat's free slot would lie last
      {{"value", "v"}, {"href", "h"}},  // same home slot: href moves on
      {{std::string(130, 'k'), "long key"}, {"src", std::string(200, 'v')}, {"alt", ""}},
      {{"", "empty key"}, {"src", "s"}},
      {{"a", "1"}, {"ab", "2"}, {"abc", "3"}, {"abcd", "4"}, {"abcde", "5"}, {"abcdef", "6"},
       {"abcdefg", "7"}, {"abcdefgh", "8"}, {"abcdefghi", "9"}, {"ba", "10"}, {"bacd", "11"}},
      {{"src", std::string(128, 's')}, {"a", "1"}},  // a first value past one byte
  };
  Attrs many;
  for (int i = 0; i < 12; ++i) many.emplace_back("data-" + std::to_string(i), std::to_string(i));
  many.emplace_back("data-3", "again");
  cases.push_back(many);
  for (std::size_t c = 0; c < cases.size(); ++c) {
    for (const auto& [interleaved, withFirst] :
         {std::pair{false, false}, {true, false}, {false, true}, {true, true}}) {
      SCOPED_TRACE(testing::Message() << "case " << c << (interleaved ? ", two tables" : "")
                                      << (withFirst ? ", made with the first" : ""));
      TreeWriter w;
      WrittenNode first = w.element("a", 0);
      WrittenNode second = w.element("b", 0);
      StringTableObj* t1 = nullptr;
      StringTableObj* t2 = nullptr;
      if (!withFirst) {
        t1 = w.newAttrs(first);
        if (interleaved) t2 = w.newAttrs(second);
      }
      const StringTable expected = newStringTable(TableMode::tmCaseSensitive);
      for (const auto& [key, value] : cases[c]) {
        if (t1 == nullptr) {
          t1 = w.newAttrs(first, key, value);
          if (interleaved) t2 = w.newAttrs(second, key, value);
        } else {
          w.putAttr(t1, key, value);
          if (t2 != nullptr) w.putAttr(t2, key, value);
        }
        put(expected, key, value);
      }
      const std::size_t mark = w.mark();
      w.push(first);
      w.push(second);
      WrittenNode root = w.element("document", 0);
      w.finish(root, mark);
      const XmlNode tree = w.handle(root);
      for (const XmlNode& element : {tree[0], tree[1]}) {
        if (!interleaved && element == tree[1]) continue;
        const StringTable got = attrs(element);
        ASSERT_EQ(len(got), len(expected));
        Attrs gotOrder, expectedOrder;
        forEachEntry(got,
                     [&](std::string_view k, std::string_view v) { gotOrder.emplace_back(k, v); });
        forEachEntry(expected, [&](std::string_view k, std::string_view v) {
          expectedOrder.emplace_back(k, v);
        });
        EXPECT_EQ(gotOrder, expectedOrder);
        for (const auto& [key, value] : expectedOrder)
          EXPECT_EQ(slotOf(got, key), slotOf(expected, key)) << key;
      }
    }
  }
}

// New keys whose values are views into the same table, their records going
// last and going between others, through the writer.
TEST(TreeWriter, AttributesMayComeFromTheirOwnTable) {
  TreeWriter w;
  WrittenNode element = w.element("a", 0);
  StringTableObj* const t = w.newAttrs(element);
  const XmlNode handle = w.handle(element);
  w.putAttr(t, "k", std::string(40, 'v'));
  const StringTable table = attrs(handle);
  bool last = false;
  bool between = false;
  for (int i = 0; i < 6; ++i) {
    std::int64_t highest = -1;
    forEachEntry(table, [&](std::string_view key, std::string_view) {
      highest = std::max(highest, slotOf(table, key));
    });
    const std::string key = "n" + std::to_string(i);
    w.putAttr(t, key, getValue(table, "k")->substr(static_cast<std::size_t>(i)));
    (slotOf(table, key) > highest ? last : between) = true;
    EXPECT_EQ(getValue(table, key), std::string(40 - static_cast<std::size_t>(i), 'v')) << key;
  }
  EXPECT_TRUE(last);
  EXPECT_TRUE(between);
  EXPECT_EQ(getValue(table, "k"), std::string(40, 'v'));
}

TEST(TreeWriter, HandlesKeepTheTreeAfterTheWriter) {
  XmlNode root;
  {
    TreeWriter w;
    root = buildWithWriter(w);
  }
  EXPECT_EQ(toString(root), toString(buildWithHandles()));
}

// Whether searches of `root`'s group go through its element index.
bool indexed(const XmlNode& root) {
  const ElementIndex* index = arenaOf(root)->root()->elementIndex();
  return index != nullptr && index->valid();
}

// The elements below `n` named `name`, in document order, found through
// the handle API alone.
void reference(const XmlNode& n, std::string_view name, std::vector<XmlNode>& out) {
  for (std::int64_t i = 0; i < len(n); ++i) {
    const XmlNode c = n[i];
    if (kind(c) != NodeKind::xnElement) continue;
    if (tag(c) == name) out.push_back(c);
    reference(c, name, out);
  }
}

// Whether every search of every element of `root` agrees with `reference`.
void expectSearchesAgree(const XmlNode& root, const char* what) {
  std::vector<XmlNode> elements{root};
  reference(root, "a", elements);
  reference(root, "div", elements);
  for (const XmlNode& start : elements) {
    // "dav" has the same tag key as "div" and matches nothing.
    for (std::string_view name : {"a", "div", "dav", "section-heading", "none"}) {
      std::vector<XmlNode> expected;
      reference(start, name, expected);
      const std::vector<XmlNode> found = findAll(start, name);
      ASSERT_EQ(found.size(), expected.size()) << what << " " << name;
      for (std::size_t i = 0; i < found.size(); ++i) {
        ASSERT_TRUE(found[i] == expected[i]) << what << " " << name << " " << i;
      }
    }
  }
}

// A tree of a few thousand elements, nested and side by side, with text
// between them, written in document order: enough elements to fill
// several chunks of the element region.
WrittenNode writeTree(TreeWriter& w, std::uint32_t& seed, int depth,
                      const std::function<void(TreeWriter&, int)>& between = {}) {
  static constexpr std::string_view kTags[] = {"a", "div", "span", "section-heading"};
  seed = seed * 1103515245u + 12345u;
  WrittenNode e = w.element(kTags[(seed >> 16) % 4], 0);
  const std::size_t m = w.mark();
  const int kids = depth == 0 ? 0 : static_cast<int>((seed >> 8) % 5);
  for (int i = 0; i < kids; ++i) {
    w.push(w.content(NodeKind::xnText, "t"));
    if (between) between(w, depth);
    w.push(writeTree(w, seed, depth - 1, between));
  }
  w.finish(e, m);
  return e;
}

// A div holding two written trees with what `middle` pushes between them.
XmlNode aroundMiddle(TreeWriter& w, std::uint32_t seed, const std::function<void()>& middle) {
  WrittenNode root = w.element("div", 0);
  const std::size_t m = w.mark();
  w.push(writeTree(w, seed, 5));
  middle();
  w.push(writeTree(w, seed, 5));
  w.finish(root, m);
  return w.handle(root);
}

TEST(TreeWriter, SearchesAgreeWithTheTreeHoweverItWasWritten) {
  struct Case {
    const char* what;
    bool staysInOrder;
    std::function<XmlNode(TreeWriter&)> write;
  };
  const Case cases[] = {
      {"document order", true,
       [](TreeWriter& w) {
         std::uint32_t seed = 7;
         WrittenNode root = w.element("document", 0);
         const std::size_t m = w.mark();
         for (int i = 0; i < 40; ++i) w.push(writeTree(w, seed, 6));
         w.finish(root, m);
         return w.handle(root);
       }},
      {"an element made and dropped", false,
       [](TreeWriter& w) {
         std::uint32_t seed = 11;
         return w.handle(writeTree(w, seed, 7, [](TreeWriter& w, int depth) {
           if (depth == 3) (void)w.element("a", 0);
         }));
       }},
      {"children stacked out of order", false,
       [](TreeWriter& w) {
         std::uint32_t seed = 13;
         WrittenNode root = w.element("div", 0);
         WrittenNode first = writeTree(w, seed, 5);
         WrittenNode second = writeTree(w, seed, 5);
         const std::size_t m = w.mark();
         w.push(second);
         w.push(first);
         w.finish(root, m);
         return w.handle(root);
       }},
      {"a tag longer than a chunk", true,
       [](TreeWriter& w) {
         return aroundMiddle(w, 17, [&] { w.push(w.element(std::string(100000, 'x'), 0)); });
       }},
      {"a first element whose tag is longer than a chunk", true,
       [](TreeWriter& w) {
         WrittenNode root = w.element(std::string(100000, 'x'), 0);
         std::uint32_t seed = 23;
         const std::size_t m = w.mark();
         w.push(writeTree(w, seed, 5));
         w.finish(root, m);
         return w.handle(root);
       }},
  };
  for (const Case& c : cases) {
    TreeWriter w;
    const XmlNode root = c.write(w);
    EXPECT_EQ(indexed(root), c.staysInOrder) << c.what;
    expectSearchesAgree(root, c.what);
  }
}

// Children added after writing, to a leaf and to an inner element: the
// searches see them.
TEST(TreeWriter, SearchesSeeChildrenAddedAfterWriting) {
  TreeWriter w;
  std::uint32_t seed = 23;
  const XmlNode root = w.handle(writeTree(w, seed, 7));
  std::vector<XmlNode> spans;
  reference(root, "span", spans);
  ASSERT_GE(spans.size(), 2u);
  add(spans.front(), newElement("a"));
  const XmlNode withKids = spans.back();
  ChildCollector collector;
  const std::size_t m = collector.mark();
  collector.push(newElement("div"));
  collector.finish(withKids, m);
  EXPECT_FALSE(indexed(root));
  expectSearchesAgree(root, "after writing");
}

// A tree of some 40 MB, written the way a reader writes a large page: every
// region fills many chunks, each taken from the system in steps, and tables
// grow in place across the steps and up to a chunk's end. Every tag, text
// and attribute reads back as written, and the text form, which reads past
// the ends of what it copies, is that of the same tree built by handles.
TEST(TreeWriter, LargeTreesKeepEveryByteAcrossChunks) {
  constexpr int kElements = 120000;
  auto textOf = [](int i) {
    return std::string(static_cast<std::size_t>(1 + i * 7 % 300), static_cast<char>('a' + i % 26));
  };
  auto valueOf = [](int i, int k) {
    return std::to_string(i) + std::string(static_cast<std::size_t>((i + k * 31) % 90), 'v');
  };
  const char* const keys[] = {"class", "id", "href", "title"};
  const char* const tags[] = {"div", "span", "section", "a", "blockquote"};
  TreeWriter w;
  XmlDocument doc;
  const XmlNode expected = doc.newElement("document");
  WrittenNode root = w.element("document", 0);
  const std::size_t top = w.mark();
  for (int i = 0; i < kElements; ++i) {
    WrittenNode e = w.element(tags[i % 5], 0);
    const XmlNode h = doc.newElement(tags[i % 5]);
    StringTableObj* t = w.newAttrs(e, keys[0], valueOf(i, 0));
    const StringTable ht = doc.newStringTable(TableMode::tmCaseSensitive);
    put(ht, keys[0], valueOf(i, 0));
    for (int k = 1; k < 4; ++k) {
      w.putAttr(t, keys[k], valueOf(i, k));
      put(ht, keys[k], valueOf(i, k));
    }
    setAttrs(h, ht);
    const std::size_t m = w.mark();
    w.push(w.content(NodeKind::xnText, textOf(i)));
    w.finish(e, m);
    w.push(e);
    add(h, doc.newText(textOf(i)));
    add(expected, h);
  }
  w.finish(root, top);
  const XmlNode written = w.handle(root);
  EXPECT_GT(bytesReserved(written), std::size_t{32} << 20);
  ASSERT_EQ(len(written), kElements);
  for (int i = 0; i < kElements; ++i) {
    const XmlNode e = written[i];
    ASSERT_EQ(tag(e), tags[i % 5]) << i;
    ASSERT_EQ(len(e), 1) << i;
    ASSERT_EQ(text(e[0]), textOf(i)) << i;
    const StringTable t = attrs(e);
    ASSERT_EQ(len(t), 4) << i;
    for (int k = 0; k < 4; ++k) ASSERT_EQ(getValue(t, keys[k]), valueOf(i, k)) << i << " " << k;
  }
  EXPECT_EQ(toString(written), toString(expected));
}

}  // namespace
}  // namespace scraper

namespace scraper {
namespace {

// The writer remembers where short attribute names hash to, and which are
// shared names. Two names that differ in a single byte, at every position
// of every length up to 16 and of every shared name, are never taken for
// one another: each value is found again by its own name, in a table where
// both names were put and in one where each came alone.
TEST(TreeWriter, NamesThatDifferInOneByteKeepTheirOwnValues) {
  std::vector<std::string> names;
  for (std::size_t length = 1; length <= 16; ++length) {
    std::string name(length, 'a');
    for (std::size_t i = 0; i < length; ++i) name[i] = static_cast<char>('a' + i % 26);
    names.push_back(name);
  }
  for (std::string_view shared : kSharedAttrNameList) names.emplace_back(shared);
  for (const std::string& first : names) {
    for (std::size_t at = 0; at < first.size(); ++at) {
      std::string second = first;
      second[at] = 'Z';
      SCOPED_TRACE(first + " / " + second);
      TreeWriter w;
      WrittenNode both = w.element("p", 0);
      StringTableObj* t = w.newAttrs(both, first, "first");
      w.putAttr(t, second, "second");
      WrittenNode alone = w.element("p", 0);
      w.newAttrs(alone, second, "alone");
      const std::size_t mark = w.mark();
      w.push(both);
      w.push(alone);
      WrittenNode root = w.element("document", 0);
      w.finish(root, mark);
      const XmlNode tree = w.handle(root);
      EXPECT_EQ(getValue(attrs(tree[0]), first), std::optional<std::string_view>("first"));
      EXPECT_EQ(getValue(attrs(tree[0]), second), std::optional<std::string_view>("second"));
      EXPECT_EQ(getValue(attrs(tree[1]), second), std::optional<std::string_view>("alone"));
      EXPECT_EQ(getValue(attrs(tree[1]), first), std::nullopt);
    }
  }
}

}  // namespace
}  // namespace scraper
