// One tree read by many threads at once, once shared: every thread copies
// and drops handles into it, walks, searches and prints it, and the tree is
// freed by whichever thread lets go last. The test command runs this under
// ThreadSanitizer; the other builds check the results and, under
// AddressSanitizer, the freeing.
#include <gtest/gtest.h>

#include <cstddef>
#include <latch>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "scraper/html/tree_builder.h"
#include "scraper/tree/detail/bare_search.h"
#include "scraper/tree/detail/text_form.h"
#include "scraper/tree/strtabs.h"
#include "scraper/tree/xmltree.h"
#include "tree/tree_fixtures.h"

namespace scraper {
namespace {

using namespace scraper::testing;

// Everything a reader asks of a tree, as one text, through handles
// (`XmlNode`) or views (`XmlNodeView`): a walk on a stack of its own,
// attribute tables, indexing, the search the program makes (contexts, then
// matches as bare nodes printed into a reused buffer), the search into
// handles or views, the text below the root and its text form.
template <class Node>
std::string readEverything(Node root) {
  constexpr bool kHandles = std::is_same_v<Node, XmlNode>;
  const auto valueOf = [](Node n, std::string_view key) {
    if constexpr (kHandles)
      return getValue(attrs(n), key);
    else
      return getAttr(n, key);
  };
  std::string out;
  std::vector<Node> pending{root};
  while (!pending.empty()) {
    const Node n = pending.back();
    pending.pop_back();
    out += std::to_string(clientData(n));
    if (kind(n) != NodeKind::xnElement) {
      out += text(n);
      continue;
    }
    out += tag(n);
    const auto entry = [&out](std::string_view key, std::string_view value) {
      out.append(key).append("=").append(value);
    };
    if constexpr (kHandles) {
      forEachEntry(attrs(n), entry);
    } else {
      forEachAttr(n, entry);
    }
    for (const Node& child : children(n)) pending.push_back(child);
    if (len(n) > 0) out += toString(kind(n[len(n) - 1]));
  }
  TextForm form;
  std::vector<const XmlNodeObj*> bare;
  std::vector<Node> divs;
  findAll(root, "div", divs, FindScope::fsSelfAndDescendants);
  for (const Node& div : divs) {
    bare.clear();
    findAll(div, "a", bare);
    for (const XmlNodeObj* a : bare) {
      out += form.build(div, a, "href") ? "href " : "none ";
      out += form.line();
    }
    std::vector<Node> links;
    findAll(div, "a", links);
    for (const Node& a : links) {
      out += valueOf(a, "href").value_or("(none)");
      out += hasAttr(a, "class") ? " class\n" : "\n";
    }
  }
  out += textContent(root);
  out += toString(root);
  return out;
}

// A page-like text: nested blocks of links, lists, tables, comments and
// references.
std::string page() {
  std::string p = "<!DOCTYPE html>\n<html><head><title>A &amp; B</title></head><body>\n";
  for (int i = 0; i < 60; ++i) {
    const std::string n = std::to_string(i);
    p += "<div class=\"block\" id=\"b" + n + "\"><h2>Part " + n + "</h2>\n";
    p += "<p>Text &lt;" + n + "&gt; with <a href=\"/p" + n + ".html\" class=x>a link</a> and ";
    p += "<a name=\"n" + n + "\">an anchor</a>.</p><!-- note " + n + " -->\n";
    p += "<ul><li><a href='#" + n + "'>one</a><li>two &eacute;</ul>";
    p += "<div><table><tr><td>" + n + "<td><a href=\"t" + n + "\">cell</a></table></div>";
    p += "<![CDATA[raw <" + n + ">]]></div>\n";
  }
  return p + "</body></html>\n";
}

// A tree built node by node, each node in storage of its own, so that its
// handles point into many arenas of one group. The body it returns was
// taken into a larger tree last: its arena lies two merges away from its
// group's root.
XmlNode builtByHand() {
  XmlNode body = el("body");
  for (int i = 0; i < 20; ++i) {
    const std::string n = std::to_string(i);
    XmlNode link = el("a", {txt("link " + n)}, {{"href", "/x" + n}, {"class", "c"}});
    setClientData(link, 1000 + i);
    XmlNode text = txt("t" + n);
    setClientData(text, 100000 + i);
    add(body,
        el("div",
           {el("p", {text, link, comment("c")}), el("ul", {el("li", {el("a")})}), cdata("<raw>")},
           {{"id", n}}));
  }
  XmlNode head = el("head", {el("title", {txt("hand")})});
  for (int i = 0; i < 200; ++i) add(head, el("meta", {}, {{"name", std::to_string(i)}}));
  // No handle to the body is made or dropped after it joins the larger
  // tree, so nothing has looked its group up since.
  const XmlNode html = el("html");
  add(html, head);
  add(html, body);
  return body;
}

// A tree shared as it is made.
template <XmlNode (*kMake)()>
XmlNode shared() {
  XmlNode tree = kMake();
  shareAcrossThreads(tree);
  return tree;
}

// The hand-built tree, unshared, with a small shared tree added: the larger
// group takes the smaller in, and stays shared.
XmlNode joinedToShared() {
  const XmlNode small = el("div", {el("a", {txt("s")}, {{"href", "/s"}})});
  shareAcrossThreads(small);
  XmlNode big = builtByHand();
  add(big, small);
  return big;
}

XmlNode parsedPage() {
  return parseHtml(page());
}

// Each thread reads `tree` three times, through handles it copies or
// through views, while the caller drops its own handle or keeps it; the
// readings are returned.
template <class Node>
std::vector<std::string> readInThreads(XmlNode& tree, bool dropTheTree) {
  constexpr int kThreads = 8;
  constexpr int kRounds = 3;
  std::vector<std::string> seen(kThreads * kRounds);
  // Every thread takes its handle or view while the tree's handle exists.
  std::latch taken(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      const Node mine = tree;
      taken.count_down();
      for (int round = 0; round < kRounds; ++round)
        seen[t * kRounds + round] = readEverything<Node>(mine);
    });
  }
  taken.wait();
  if (dropTheTree) tree = XmlNode();
  for (std::thread& thread : threads) thread.join();
  return seen;
}

TEST(SharedTree, ManyThreadsReadOneTreeAndTheLastOneFreesIt) {
  struct Case {
    const char* what;
    XmlNode (*make)();
  };
  const Case cases[] = {
      {"parsed page", shared<parsedPage>},
      {"tree built by hand from nodes of separate arenas", shared<builtByHand>},
      {"unshared tree joined by a shared one", joinedToShared},
  };
  for (const Case& c : cases) {
    // The expected reading is taken from a twin, so that the threads are
    // the first to read the tree.
    const std::string expected = readEverything<XmlNode>(c.make());
    ASSERT_NE(expected.find("href"), std::string::npos) << c.what;
    // The test drops its handle while the threads read, so they keep the
    // tree alive on their own and one of them frees it.
    XmlNode root = c.make();
    const std::vector<std::string> seen = readInThreads<XmlNode>(root, true);
    for (std::size_t i = 0; i < seen.size(); ++i) {
      EXPECT_TRUE(seen[i] == expected) << c.what << ": reading " << i;
    }
  }
}

TEST(SharedTree, ViewsReadATreeThatIsNotSharedFromManyThreads) {
  // Views take no count, so an unshared tree can be walked, searched and
  // printed through them while one handle holds it.
  for (XmlNode (*make)() : {parsedPage, builtByHand}) {
    const std::string expected = readEverything<XmlNode>(make());
    XmlNode root = make();
    const std::vector<std::string> seen = readInThreads<XmlNodeView>(root, false);
    for (std::size_t i = 0; i < seen.size(); ++i) EXPECT_TRUE(seen[i] == expected) << i;
  }
}

}  // namespace
}  // namespace scraper
