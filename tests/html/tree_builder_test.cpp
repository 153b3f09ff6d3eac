#include "scraper/html/tree_builder.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <cstdio>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "scraper/runtime/detail/call_frame.h"
#include "scraper/runtime/detail/process_stop.h"
#include "scraper/runtime/error.h"
#include "scraper/tree/strtabs.h"
#include "support/emulation.h"
#include "tag_table.h"

namespace scraper {
namespace {

void dumpText(std::string& out, std::string_view s) {
  out.push_back('"');
  for (unsigned char c : s) {
    if (c == '\n') {
      out += "\\n";
    } else if (c < 0x20 || c > 0x7E || c == '"' || c == '\\') {
      static const char* hex = "0123456789ABCDEF";
      out += "\\x";
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 15]);
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  out.push_back('"');
}

// A compact form of a tree: tag{key=value ...}(children) for elements (the
// braces only when the element has a table), "text", <!--comment-->, [[cdata]].
void dump(std::string& out, const XmlNode& n) {
  switch (kind(n)) {
    case NodeKind::xnElement: {
      out += tag(n);
      if (StringTable t = attrs(n)) {
        out += "{";
        bool first = true;
        forEachEntry(t, [&](std::string_view k, std::string_view v) {
          if (!first) out += " ";
          first = false;
          out += std::string(k) + "=";
          dumpText(out, v);
        });
        out += "}";
      }
      out += "(";
      for (std::int64_t i = 0; i < len(n); ++i) {
        if (i) out += ",";
        dump(out, n[i]);
      }
      out += ")";
      break;
    }
    case NodeKind::xnComment:
      out += "<!--" + std::string(text(n)) + "-->";
      break;
    case NodeKind::xnCData:
      out += "[[" + std::string(text(n)) + "]]";
      break;
    default:
      dumpText(out, text(n));
      break;
  }
}

std::string treeOf(std::string_view page) {
  std::string out;
  dump(out, parseHtml(page));
  return out;
}

struct Case {
  std::string_view page;
  std::string_view tree;
};

TEST(TreeBuilder, PagesToTrees) {
  using namespace std::string_view_literals;
  const Case cases[] = {
      {"", "document()"},
      {"hello", "\"hello\""},
      {"<!-- x -->", "<!-- x -->"},
      {"<![CDATA[a<b]]>", "[[a<b]]"},
      {"<!DOCTYPE html>\n<html></html>\n", "document(\"\\n\",html(),\"\\n\")"},
      {"<?xml version=\"1.0\"?><a/>", "a()"},
      // Instructions and declarations are dropped, inside elements too.
      {"<div><?php x ?></div>", "div()"},
      {"<div>a<?php x ?>b<!DOCTYPE y>c</div>", "div(\"a\",\"b\",\"c\")"},
      {"<P>x</P>", "p(\"x\")"},
      {"<DIV Class=A>x</div>", "div{Class=\"A\"}(\"x\")"},
      {"<My-Custom-Element>x</my-custom-element>", "my-custom-element(\"x\")"},
      // The closing table.
      {"<ul><li>a<li>b</ul>", "ul(li(\"a\"),li(\"b\"))"},
      {"<p>a<p>b", "document(p(\"a\"),p(\"b\"))"},
      {"<table><tr><td>1<td>2<tr><td>3</table>", "table(tr(td(\"1\"),td(\"2\")),tr(td(\"3\")))"},
      {"<dl><dt>a<dd>b<DT>c</dl>", "dl(dt(\"a\"),dd(\"b\"),dt(\"c\"))"},
      {"<select><optgroup><option>a<option>b<optgroup><option>c</select>",
       "select(optgroup(),option(\"a\"),option(\"b\",optgroup()),option(\"c\"))"},
      {"<p>a<div>b</div>", "p(\"a\",div(\"b\"))"},
      {"<input type=text> x <p>y", "document(input{type=\"text\"}(\" \",\"x \"),p(\"y\"))"},
      // Contentless elements.
      {"<br>x", "document(br(),\"x\")"},
      {"<br></br>", "br()"},
      {"<BR></br>", "br()"},
      {"<img src=a>", "img{src=\"a\"}()"},
      {"<p><br/>x</p>", "p(br(),\"x\")"},
      // Wrong end tags: skipped, and the event that stops the skipping is kept.
      {"<div><span>a</div>b", "div(span(\"a\"),\"b\")"},
      {"<div>a</span></div>", "div(\"a\")"},
      {"<div><p>x</div><div><a href=y>z</a></div>", "div(p(\"x\"),div(a{href=\"y\"}(\"z\")))"},
      {"<div><b>x</i> </u><!--c--></div>", "div(b(\"x\"),<!--c-->)"},
      {"<div><b>x</i>", "div(b(\"x\"))"},
      {"</p>x", "\"x\""},
      {"a</p></q>b", "document(\"a\",\"b\")"},
      // Attributes: names as written, a repeated name replaces the value.
      {"<a HREF=x>", "a{HREF=\"x\"}()"},
      {"<a href=1 href=2>", "a{href=\"2\"}()"},
      {"<a title=\"Tom & Jerry\" href=\"/x\">Link</a>",
       "a{href=\"/x\" title=\"Tom & Jerry\"}(\"Link\")"},
      {"<a b=\"c\"/x>y</a>", "a{b=\"c\"}(\"x>y\")"},
      // References.
      {"x &nbsp; y", "document(\"x \",\"\\xC2\\xA0\",\" \",\"y\")"},
      {"x&nosuchname;y", "document(\"x\",\"y\")"},
      {"&lt;b&gt;", "document(\"<\",\"b\",\">\")"},
      {"<script>if (a < b) x();</script>", "script(\"if (a \",\"<\",\" \",\"b) x();\")"},
      {"a\0b"sv, "\"a\\x00b\""},
  };
  for (const Case& c : cases) EXPECT_EQ(treeOf(c.page), c.tree) << c.page;
}

// Every pair of vocabulary tags, "<open><start>": the start tag becomes a
// sibling exactly when the closing table says it closes the open element,
// or when the open element takes no content; otherwise it is the child.
TEST(TreeBuilder, TheClosingTableForEveryPairOfTags) {
  using Names = std::set<std::string_view>;
  const Names listItems = {"dd", "dt", "input", "li", "option"};
  const Names paragraphs = {"dd", "dt", "input", "li", "option", "p"};
  const struct {
    Names open;
    Names closedBy;
  } table[] = {
      {{"dd", "dt", "li"}, listItems},
      {{"input", "option", "p"}, paragraphs},
      {{"optgroup"}, {"optgroup", "option"}},
      {{"td", "th"}, {"td", "tfoot", "th", "thead", "tr"}},
      {{"tr"}, {"tr"}},
  };
  for (TagCode o = 1; o <= kTagCount; ++o) {
    const std::string_view open = kTagNames[o - 1];
    for (TagCode c = 1; c <= kTagCount; ++c) {
      const std::string_view start = kTagNames[c - 1];
      bool closes = isContentless(o);
      for (const auto& row : table)
        closes = closes || (row.open.count(open) != 0 && row.closedBy.count(start) != 0);
      const std::string page = "<" + std::string(open) + "><" + std::string(start) + ">";
      const XmlNode root = parseHtml(page);
      ASSERT_EQ(tag(root), closes ? "document" : open) << page;
      ASSERT_EQ(len(root), closes ? 2 : 1) << page;
    }
  }
}

TEST(TreeBuilder, ElementsCarryTheirTagNumber) {
  // The builder's lookups leave in clientData what htmlTag caches: the
  // number of the lower-cased name, 0 outside the vocabulary.
  const XmlNode root = parseHtml("<UL><Li>a<svg>b</svg><LI>c</ul>");
  ASSERT_EQ(tag(root), "ul");
  EXPECT_EQ(clientData(root), 120);  // ul
  ASSERT_EQ(len(root), 2);
  EXPECT_EQ(clientData(root[0]), 69);    // li
  EXPECT_EQ(clientData(root[0][1]), 0);  // svg
  EXPECT_EQ(clientData(root[1]), 69);
}

TEST(TreeBuilder, MessagesNameTheirCause) {
  const std::string page = "<div>\n<p>a<li>b</p></div>x</q><a b=\"c\"/x>";
  StringStream s(page);
  std::vector<std::string> messages;
  parseHtml(s, "unknown_html_doc", messages);
  const std::vector<std::string> expected = {
      // <li> closes p; </p> ends li, whose skipping also takes </div>, so
      // x stays in div and </q> ends it; the a tag's "/x" is an error.
      "unknown_html_doc(2, 8) Error: </p> expected",
      "unknown_html_doc(2, 13) Error: </li> expected",
      "unknown_html_doc(2, 24) Error: </div> expected",
      "unknown_html_doc(2, 33) Error: '>' expected",
      "unknown_html_doc(2, 35) Error: </a> expected",
  };
  EXPECT_EQ(messages, expected);
}

TEST(TreeBuilder, AnEndTagAtTheTopLevelIsNamedAsWritten) {
  StringStream s("a</P>b");
  std::vector<std::string> messages;
  const XmlNode root = parseHtml(s, "page", messages);
  EXPECT_EQ(messages, std::vector<std::string>{"page(1, 5) Error: unexpected ending tag: P"});
  EXPECT_EQ(len(root), 2);
}

TEST(TreeBuilder, LongPageKeepsEveryItemAcrossRefills) {
  // Far longer than the 8192-byte window, with CR LF pairs and "/" (refill
  // characters) in every item, so refills land everywhere in an item.
  const std::string item =
      "<li class=\"i\"><a href=\"/p/q?r=1&amp;s=2\" title='a  b'>x/y &copy;</a><br/>\r\n"
      "<!--c--><p>t</p></li>\r\n";
  const std::string itemTree =
      "li{class=\"i\"}(a{href=\"/p/q?r=1&s=2\" title=\"a b\"}(\"x/y \",\"\\xC2\\xA9\"),br(),"
      "\"\\n\",<!--c-->,p(\"t\"))";
  std::string page = "<ul>";
  std::string tree = "ul(";
  for (int i = 0; i < 2000; ++i) {
    page += item;
    tree += (i ? ",\"\\n\"," : "") + itemTree;
  }
  page += "\r\n</ul>";
  tree += ",\"\\n\\n\")";
  EXPECT_EQ(treeOf(page), tree);
}

TEST(TreeBuilder, LongPageKeepsEveryTopLevelNode) {
  // The top-level loop compares input offsets; each stray end tag must be
  // stepped over exactly once, across many refills.
  std::string page;
  for (int i = 0; i < 5000; ++i) page += "<b>x</b></i>\n";
  const XmlNode root = parseHtml(page);
  ASSERT_EQ(kind(root), NodeKind::xnElement);
  EXPECT_EQ(tag(root), "document");
  ASSERT_EQ(len(root), 10000);
  for (std::int64_t i = 0; i < len(root); i += 2) {
    ASSERT_EQ(tag(root[i]), "b");
    ASSERT_EQ(text(root[i + 1]), "\n");
  }
}

TEST(TreeBuilder, TopLevelLoopComparesInputOffsets) {
  // The b element starts at window index 2 and, after the refill at the "/"
  // of its end tag (the sentinel, index 8189), ends at index 2 of the new
  // window: only the input offset shows that the reading moved, so the i
  // start tag after it is not skipped.
  const std::string page = "zz<b>" + std::string(8183, 'x') + "</b><i>y</i>";
  ASSERT_EQ(page.find('/'), 8189u);
  EXPECT_EQ(treeOf(page), "document(\"zz\",b(\"" + std::string(8183, 'x') + "\"),i(\"y\"))");
}

std::string nested(int depth) {
  std::string page;
  for (int i = 0; i < depth; ++i) page += "<div>";
  return page + "x";
}

struct DeepResult {
  std::string page;
  std::int64_t depth = 0;
};

void* parseDeep(void* arg) {
  auto* r = static_cast<DeepResult*>(arg);
  XmlNode n = parseHtml(r->page);
  while (kind(n) == NodeKind::xnElement && len(n) == 1) {
    ++r->depth;
    n = n[0];
  }
  return nullptr;
}

TEST(TreeBuilder, DeepestAllowedNestingFitsInOneMegabyteOfStack) {
  // parse and untilElementEnd each register a frame, a text none of its
  // own: 1000 elements and the text inside them reach the frame depth of
  // 2000 minus one.
  DeepResult r{nested(1000)};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 1 << 20);
  pthread_t thread;
  ASSERT_EQ(pthread_create(&thread, &attr, parseDeep, &r), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
  EXPECT_EQ(r.depth, 1000);
}

TEST(TreeBuilder, OnlyTheWrapperIsTheDocumentRoot) {
  struct Case {
    const char* page;
    bool wrapped;
  };
  const Case cases[] = {
      {"", true},
      {"<p>a</p><p>b</p>", true},
      {"<!DOCTYPE html>\n<html></html>\n", true},
      {"<document>x</document>", false},
      {"<html><body>x</body></html>", false},
      {"hello", false},
  };
  for (const Case& c : cases) {
    const XmlNode root = parseHtml(c.page);
    EXPECT_EQ(isDocumentRoot(root), c.wrapped) << c.page;
    // Nothing below the root is the wrapper, a real document element neither.
    for (const XmlNode& e : findAll(root, "document")) EXPECT_FALSE(isDocumentRoot(e)) << c.page;
    for (const XmlNode& child : children(root)) EXPECT_FALSE(isDocumentRoot(child)) << c.page;
  }
  EXPECT_TRUE(isDocumentRoot(parseHtml("<document></document> ")));
  EXPECT_FALSE(isDocumentRoot(parseHtml("<document></document> ")[0]));
}

std::string repeat(std::string_view piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

TEST(TreeBuilder, NestingPastTheLimitRaisesCallDepthErrorAndTheNextParseWorks) {
  const std::string pages[] = {
      repeat("<div>", 5000),
      repeat("<a href=x class='c'>", 5000),
      repeat("<ul><li>", 2500),
      repeat("<span>", 3000) + repeat("</span>", 3000),
      nested(1001),
  };
  SCRAPER_FRAME("test");
  const CallFrame* const outer = CallFrame::current();
  for (const std::string& page : pages) {
    SCOPED_TRACE(page.substr(0, 40));
    for (int round = 0; round < 2; ++round) {
      try {
        (void)parseHtml(page);
        ADD_FAILURE() << "no error";
      } catch (const Error& e) {
        EXPECT_EQ(e.kind(), ErrorKind::ekCallDepthError);
        EXPECT_EQ(e.kindName(), "CallDepthError");
        EXPECT_EQ(e.message(), "call depth limit of " + std::to_string(kMaxCallDepth) +
                                   " nested calls reached");
        // The trace runs from this test's frame to the frame that was
        // refused, one per depth.
        ASSERT_EQ(e.trace().size(), static_cast<std::size_t>(kMaxCallDepth) + 1);
        EXPECT_EQ(e.trace().front().operation, "test");
      }
      // The chain is back to this test's frame, and a page reads as usual.
      EXPECT_EQ(CallFrame::current(), outer);
      EXPECT_EQ(treeOf("<p>a<b>c</b></p>"), "p(\"a\",b(\"c\"))");
    }
  }
}

TEST(TreeBuilder, SeparateTreesInSeparateThreads) {
  // Every thread parses, searches and prints trees of its own while another
  // meets the call-depth limit in its own chain.
  const std::string page =
      repeat("<ul><li><a href=\"/x\" class=c>x &amp; y</a><li>z &eacute;</ul>\n", 200);
  const std::string expected = toString(parseHtml(page));
  const std::string deep = repeat("<div>", 5000);
  constexpr int kThreads = 4;
  int same[kThreads] = {};
  int depthErrors[kThreads] = {};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 10; ++round) {
        const XmlNode root = parseHtml(page);
        if (toString(root) == expected && findAll(root, "a").size() == 200) ++same[t];
        try {
          (void)parseHtml(deep);
        } catch (const Error& e) {
          if (e.kind() == ErrorKind::ekCallDepthError) ++depthErrors[t];
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_EQ(same[t], 10) << t;
    EXPECT_EQ(depthErrors[t], 10) << t;
  }
}

TEST(TreeBuilderDeathTest, NestingPastTheLimitStopsTheRun) {
  // The threadsafe style starts this binary again, which under qemu-user
  // fails (the kernel cannot execute the target's binaries); the test
  // process has no other thread then, so the forked child is as sound.
  if (testing::underEmulation()) {
    std::printf("under %s: death test forked, not re-executed\n",
                std::string(testing::kEmulator).c_str());
  } else {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
  }
  // The program's stop, which the libraries do not install themselves.
  EXPECT_EXIT(
      {
        setCallDepthStop(callDepthLimitReached);
        parseHtml(nested(1001));
      },
      ::testing::ExitedWithCode(1), "call depth limit reached in a debug build");
}

}  // namespace
}  // namespace scraper
