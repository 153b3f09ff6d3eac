/*
 * Runs descriptors over small hand-built trees and compares the printed lines, write by write. For
 * each descriptor a header comes first, then the matching targets below each context element in
 * document order, with extra lines when the wanted attribute or a text condition applies. Expected
 * headers are built with the same toString the output relies on, so one test also compares a
 * header with a literal.
 */
#include "scraper/extraction.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tree/tree_fixtures.h"

namespace scraper {
namespace {

using namespace scraper::testing;

// Keeps every written unit separately, to check one write per printed line.
class RecordingLineWriter final : public LineWriter {
 public:
  // The view is copied into a string of its own, because the caller's buffer need not outlive the
  // call.
  void writeLine(std::string_view line) override { lines.emplace_back(line); }
  std::vector<std::string> lines;
};

std::vector<std::string> run(const Entry& entry, const XmlNode& root) {
  RecordingLineWriter out;
  getEntryFromHtml(out, entry, root);
  return out.lines;
}

Entry compiledIn() {
  Entry e;
  for (Descriptor& d : compiledInDescriptors()) add(e.desc, std::move(d));
  return e;
}

std::string header(std::size_t i, const Descriptor& d) {
  return "descriptor " + std::to_string(i) + " content: " + toString(d) + "\n";
}

TEST(Extraction, WorkedExamplePage) {
  // <div><a href="/x">Link</a></div> followed by a line feed.
  XmlNode root = el("document", {el("div", {el("a", {txt("Link")}, {{"href", "/x"}})}), txt("\n")});
  const Entry entry = compiledIn();
  std::vector<std::string> expected;
  // The first three descriptors all look for an a with href inside a div, so each reports the same
  // link. The fourth names a context tag the page lacks and leaves just its header.
  for (std::size_t i = 0; i < 3; ++i) {
    expected.push_back(header(i, entry.desc[i]));
    expected.push_back("<a href=\"/x\">Link</a>\n");
    expected.push_back("found key: href\n");
  }
  expected.push_back(header(3, entry.desc[3]));
  EXPECT_EQ(run(entry, root), expected);
  // Three descriptors with three lines each fill slots 0 to 8, so slot 9 is the last header. The
  // literal guards against an error in toString that would otherwise appear on both sides of the
  // comparison.
  EXPECT_EQ(expected[9],
            "descriptor 3 content: (name: \"anotherlin\", html_tag: \"sdfga\", html_context_tag: "
            "\"didfgv\", contains_string: \"\", attrs: \"hdsfgref\")\n");
}

Entry one(Descriptor d) {
  Entry e;
  add(e.desc, std::move(d));
  return e;
}

TEST(Extraction, TargetsPerContextElement) {
  const Descriptor aHref{"n", "a", "div", "", "href"};
  const std::string h = header(0, aHref);
  XmlNode inner = el("a", {txt("in")}, {{"href", "/i"}});
  // The outer div holds both links, the inner div only "in". Searching the outer one prints "in"
  // and "out", and searching the inner one prints "in" again.
  XmlNode nested =
      el("document",
         {el("div", {el("p", {el("div", {inner})}), el("a", {txt("out")}, {{"class", "c"}})})});
  struct Case {
    const char* what;
    Descriptor d;
    XmlNode root;
    std::vector<std::string> lines;
  };
  // The rows cover what counts as a context and as a target: the node the search starts from is
  // never a context, a context is not its own target, and names are compared with case. An empty
  // attrs value prints no key line even if the element has an attribute with an empty name.
  const Case cases[] = {
      {"target inside two nested contexts is printed once for each",
       aHref,
       nested,
       {h, "<a href=\"/i\">in</a>\n", "found key: href\n", "<a class=\"c\">out</a>\n",
        "<a href=\"/i\">in</a>\n", "found key: href\n"}},
      {"contexts in document order",
       aHref,
       el("body", {el("div", {el("a", {txt("1")}, {{"href", ""}})}), el("div", {el("a")})}),
       {h, "<a href=\"\">1</a>\n", "found key: href\n", "<a />\n"}},
      {"no attribute table: no key line, run goes on",
       aHref,
       el("x", {el("div", {el("a", {txt("bare")}), el("a", {txt("k")}, {{"href", "h"}})})}),
       {h, "<a>bare</a>\n", "<a href=\"h\">k</a>\n", "found key: href\n"}},
      {"other attributes only",
       aHref,
       el("x", {el("div", {el("a", {}, {{"HREF", "h"}, {"id", "1"}})})}),
       {h, "<a id=\"1\" HREF=\"h\" />\n"}},  // id slot 33, HREF 37
      {"empty attrs: no test",
       Descriptor{"n", "a", "div", "", ""},
       el("x", {el("div", {el("a", {}, {{"", "h"}})})}),
       {header(0, Descriptor{"n", "a", "div", "", ""}), "<a =\"h\" />\n"}},
      {"context start node is not a candidate",
       aHref,
       el("div", {el("a", {}, {{"href", "x"}})}),
       {h}},
      {"context element is not its own target",
       Descriptor{"n", "div", "div", "", ""},
       el("x", {el("div", {txt("t")})}),
       {header(0, Descriptor{"n", "div", "div", "", ""})}},
      {"upper-case names find nothing",
       Descriptor{"n", "A", "DIV", "", "href"},
       nested,
       {header(0, Descriptor{"n", "A", "DIV", "", "href"})}},
      {"text root", aHref, txt("just text"), {h}},
      {"comment root", aHref, comment("c"), {h}},
  };
  for (const Case& c : cases) EXPECT_EQ(run(one(c.d), c.root), c.lines) << c.what;
}

// A non-empty contains_string adds lines after the element's form. The " and string: " line
// appears for the element that also has the key, while "found string: " appears here for both, the
// second of which has no text.
TEST(Extraction, TextConditionLines) {
  const Descriptor d{"s", "a", "div", "word", "href"};
  XmlNode root = el("x", {el("div", {el("a", {txt("no word here")}, {{"href", "/"}}), el("a")})});
  EXPECT_EQ(
      run(one(d), root),
      (std::vector<std::string>{
          header(0, d), "<a href=\"/\">no word here</a>\n", "found key: href\n",
          " and string: <a href=\"/\">no word here</a>\n",
          "found string: <a href=\"/\">no word here</a>\n", "<a />\n", "found string: <a />\n"}));
}

// A nested element prints over several lines but must arrive as a single write, line feeds
// included.
TEST(Extraction, MultiLineFormIsOneLine) {
  const Descriptor d{"n", "ul", "div", "", "id"};
  XmlNode root = el("x", {el("div", {el("ul", {el("li", {txt("a")})}, {{"id", "u"}})})});
  EXPECT_EQ(run(one(d), root),
            (std::vector<std::string>{header(0, d), "<ul id=\"u\">\n  <li>a</li>\n</ul>\n",
                                      "found key: id\n"}));
}

// Headers belong to descriptors, so without any the tree produces no output, although it contains
// a nested div with a link.
TEST(Extraction, EmptyEntryPrintsNothing) {
  EXPECT_TRUE(run(Entry{}, el("div", {el("div", {el("a")})})).empty());
}

TEST(Extraction, EqualDescriptorsRepeatTheirLines) {
  const Entry entry = compiledIn();
  // The tree holds near misses for the fourth descriptor: its context tag contains an a instead of
  // sdfga, and sdfga sits in a div instead of didfgv. The first three match the link "x", which
  // has no href and so gets no key line.
  XmlNode root = el("document", {el("didfgv", {el("a", {}, {{"hdsfgref", "1"}})}),
                                 el("div", {el("a", {txt("x")})}), el("div", {el("sdfga")})});
  const std::vector<std::string> lines = run(entry, root);
  const std::vector<std::string> expected = {
      header(0, entry.desc[0]), "<a>x</a>\n", header(1, entry.desc[1]), "<a>x</a>\n",
      header(2, entry.desc[2]), "<a>x</a>\n", header(3, entry.desc[3])};
  EXPECT_EQ(lines, expected);
}

}  // namespace
}  // namespace scraper
