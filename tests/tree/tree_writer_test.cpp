#include "tree/tree_writer.h"

#include <gtest/gtest.h>

#include <string>

#include "tree/xmltree.h"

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
  XmlNodeObj* root = w.element("document", 0);
  const std::size_t top = w.mark();
  w.push(w.element("br", 0));
  XmlNodeObj* only = w.element("p", 0);
  std::size_t m = w.mark();
  w.push(w.content(NodeKind::xnText, "x"));
  w.finish(only, m);
  w.push(only);
  XmlNodeObj* many = w.element("blockquote", 42);
  const StringTable t = w.newAttrs(many, TableMode::tmCaseSensitive);
  put(t, "class", "c");
  put(t, "HREF", "a&b");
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
  EXPECT_FALSE(w.handle(nullptr));
}

TEST(TreeWriter, HandlesKeepTheTreeAfterTheWriter) {
  XmlNode root;
  {
    TreeWriter w;
    root = buildWithWriter(w);
  }
  EXPECT_EQ(toString(root), toString(buildWithHandles()));
}

TEST(TreeWriter, ForeignNodesJoinTheWritersGroup) {
  XmlNode result;
  {
    TreeWriter w;
    XmlNodeObj* root = w.element("div", 0);
    const std::size_t m = w.mark();
    // Nodes of other arenas whose last other handle goes before the tree
    // is read; an absent node is skipped.
    w.push(newText("from elsewhere"));
    w.push(XmlNode());
    XmlNode adopted = newElement("span");
    w.adopt(adopted);
    const std::size_t inner = w.mark();
    w.push(w.content(NodeKind::xnText, "inside"));
    w.finish(adopted.obj(), inner);
    w.push(adopted.obj());
    w.finish(root, m);
    result = w.handle(root);
  }
  ASSERT_EQ(len(result), 2);
  EXPECT_EQ(text(result[0]), "from elsewhere");
  EXPECT_EQ(tag(result[1]), "span");
  ASSERT_EQ(len(result[1]), 1);
  EXPECT_EQ(text(result[1][0]), "inside");
}

}  // namespace
}  // namespace scraper
