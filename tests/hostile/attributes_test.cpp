// Elements with tens of thousands of attributes: every distinct one is
// kept with its value and printed once; a repeated one keeps its last
// value; the extraction run still finds its key.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "scraper/console.h"
#include "scraper/descriptor.h"
#include "scraper/extraction.h"
#include "scraper/html/tree_builder.h"
#include "scraper/tree/strtabs.h"
#include "scraper/tree/xmltree.h"

namespace scraper::hostile {
namespace {

// Case 98's expected texts spell out 39999, which is kCount - 1, so a change here has to be made
// there too.
constexpr int kCount = 40'000;

// The report of the compiled-in descriptors on `root`.
std::string report(const XmlNode& root) {
  Entry entry;
  for (Descriptor& d : compiledInDescriptors()) add(entry.desc, std::move(d));
  StringLineWriter out;
  getEntryFromHtml(out, entry, root);
  return out.text();
}

// The attributes of a start tag as the text form prints them: key to value.
std::map<std::string, std::string> printedAttributes(std::string_view startTag) {
  // Works on a start tag in which one space precedes each key and each value is double-quoted. For
  // ` k1="v7"` with the space at 0, eq is 3 and close is 7, giving key "k1", value "v7" and a next
  // search from 8. Resuming after the closing quote keeps spaces inside a value from being taken
  // for separators.
  std::map<std::string, std::string> seen;
  std::size_t at = 0;
  while ((at = startTag.find(' ', at)) != std::string_view::npos) {
    std::size_t eq = startTag.find("=\"", at);
    std::size_t close = startTag.find('"', eq + 2);
    std::string key(startTag.substr(at + 1, eq - at - 1));
    // emplace refuses a key that is already there, so a second printing fails here instead of
    // vanishing in the map comparison.
    EXPECT_TRUE(seen.emplace(key, startTag.substr(eq + 2, close - eq - 2)).second)
        << "printed twice: " << key;
    at = close + 1;
  }
  return seen;
}

TEST(ManyAttributes, TensOfThousandsOfDistinctAttributesAreAllKept) {
  // Quoted, apostrophed, bare and valueless attributes in turn.
  std::string markup = "<div><a";
  std::map<std::string, std::string> expected;
  for (int i = 0; i < kCount; ++i) {
    std::string key = "k" + std::to_string(i);
    std::string value = "v" + std::to_string(i * 7);
    switch (i % 4) {
      case 0:
        markup += " " + key + "=\"" + value + "\"";
        break;
      case 1:
        markup += " " + key + "='" + value + "'";
        break;
      case 2:
        markup += " " + key + "=" + value;
        break;
      case 3:
        markup += " " + key;
        // A valueless attribute is expected back as an empty string, and printed as k3="".
        value.clear();
        break;
    }
    expected[key] = value;
  }
  markup += " href=\"/x\">t</a></div>\n";
  expected["href"] = "/x";

  XmlNode root = parseHtml(markup);
  std::vector<XmlNode> links = findAll(root, "a");
  ASSERT_EQ(links.size(), 1u);
  StringTable table = attrs(links[0]);
  ASSERT_TRUE(table);
  // Equal sizes, together with every expected key being found below, rule out extra entries:
  // 40,000 generated keys plus href.
  EXPECT_EQ(len(table), static_cast<std::int64_t>(expected.size()));
  for (const auto& [key, value] : expected) {
    std::optional<std::string_view> got = getValue(table, key);
    ASSERT_TRUE(got.has_value()) << key;
    EXPECT_EQ(*got, value) << key;
  }

  std::string form = toString(links[0]);
  ASSERT_TRUE(form.starts_with("<a ") && form.ends_with(">t</a>"));
  // The 6 characters cut off are ">t</a>", which leaves the start tag without its closing bracket.
  EXPECT_EQ(printedAttributes(std::string_view(form).substr(0, form.size() - 6)), expected);

  std::string printed = report(root);
  std::size_t found = 0;
  // The line feeds on both sides make only a whole line count; the three div descriptors each
  // report the link once.
  for (std::size_t at = printed.find("\nfound key: href\n"); at != std::string::npos;
       at = printed.find("\nfound key: href\n", at + 1)) {
    ++found;
  }
  EXPECT_EQ(found, 3u);
}

TEST(ManyAttributes, OneAttributeRepeatedKeepsItsLastValue) {
  struct Case {
    const char* name;
    std::string attribute;  // written kCount times, value i each time
    std::string printed;
  };
  const Case cases[] = {
      {"quoted", "href=\"", "<a href=\"39999\">t</a>"},
      {"bare", "href=", "<a href=\"39999\">t</a>"},
      {"case differs from the key looked up", "HREF='", "<a HREF=\"39999\">t</a>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string markup = "<div><a";
    // The attribute's last character is its opening quote and is reused to close each value;
    // `href=` ends in '=', so nothing is appended.
    char quote = c.attribute.back() == '=' ? '\0' : c.attribute.back();
    for (int i = 0; i < kCount; ++i) {
      markup += " " + c.attribute + std::to_string(i);
      if (quote != '\0') markup += quote;
    }
    markup += ">t</a></div>\n";
    XmlNode root = parseHtml(markup);
    std::vector<XmlNode> links = findAll(root, "a");
    ASSERT_EQ(links.size(), 1u);
    EXPECT_EQ(len(attrs(links[0])), 1);
    EXPECT_EQ(toString(links[0]), c.printed);
    // The tag keeps the spelling HREF and the lookup is case-sensitive, so that case must not
    // report the key while the other two must.
    bool lowerCase = c.printed.find("href") != std::string::npos;
    EXPECT_EQ(report(root).find("found key: href") != std::string::npos, lowerCase);
  }
}

}  // namespace
}  // namespace scraper::hostile
