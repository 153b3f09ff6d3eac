#include "tag_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace scraper {
namespace {

TEST(TagTable, EveryNameMapsToItsNumber) {
  for (int code = 1; code <= kTagCount; ++code)
    EXPECT_EQ(toHtmlTag(kTagNames[code - 1]), code) << kTagNames[code - 1];
  EXPECT_EQ(toHtmlTag("basefont"), 14);
  EXPECT_EQ(toHtmlTag("div"), 34);
  EXPECT_EQ(toHtmlTag("dir"), 35);
}

TEST(TagTable, NearMissesAreNotTags) {
  // Each name with one inner byte changed, or one byte cut off, is no tag
  // (unless it happens to be another name of the vocabulary).
  auto known = [](const std::string& n) {
    for (std::string_view name : kTagNames)
      if (name == n) return true;
    return false;
  };
  for (std::string_view name : kTagNames) {
    for (std::size_t i = 0; i < name.size(); ++i) {
      std::string changed(name);
      changed[i] = changed[i] == 'z' ? 'y' : 'z';
      if (!known(changed)) {
        EXPECT_EQ(toHtmlTag(changed), 0) << changed;
      }
    }
    const std::string shorter(name.substr(0, name.size() - 1));
    if (!known(shorter)) {
      EXPECT_EQ(toHtmlTag(shorter), 0) << shorter;
    }
  }
}

TEST(TagTable, LookupsByName) {
  struct Case {
    std::string_view name;
    TagCode exact;
    TagCode ignoringCase;
  };
  const Case cases[] = {
      {"div", 34, 34}, {"DIV", 0, 34},     {"Div", 0, 34},           {"h1", 48, 48},
      {"H6", 0, 53},   {"main", 0, 0},     {"article2", 0, 0},       {"svg", 0, 0},
      {"", 0, 0},      {"template", 0, 0}, {"custom-element", 0, 0}, {"BLOCKQUOTE", 0, 16},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(toHtmlTag(c.name), c.exact) << c.name;
    EXPECT_EQ(htmlTag(c.name), c.ignoringCase) << c.name;
  }
  EXPECT_TRUE(allLower(""));
  EXPECT_FALSE(allLower("h1"));
}

// Both lookups against a plain search of the vocabulary, for every length
// up to past the longest name, every vocabulary name in three case forms,
// and strings made of letters and of the bytes right around the letters
// and their high-bit twins (where a wrong case fold would show).
TEST(TagTable, LookupsAgreeWithASearchOfTheNames) {
  auto search = [](std::string_view name) -> TagCode {
    for (int code = 1; code <= kTagCount; ++code)
      if (kTagNames[code - 1] == name) return static_cast<TagCode>(code);
    return 0;
  };
  auto lowered = [](std::string s) {
    for (char& c : s)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
  };
  std::vector<std::string> names;
  for (std::string_view name : kTagNames) {
    std::string upper(name), mixed(name);
    for (std::size_t i = 0; i < name.size(); ++i) {
      if (name[i] >= 'a' && name[i] <= 'z') {
        upper[i] = static_cast<char>(name[i] - 'a' + 'A');
        if (i % 2 == 0) mixed[i] = upper[i];
      }
    }
    names.insert(names.end(), {std::string(name), upper, mixed});
  }
  const std::string alphabet =
      "aAdDiIvVzZ@[`{\xC1\xE1\xC4\x80\xFF"
      "0-";
  std::uint32_t seed = 12345;
  for (int i = 0; i < 20000; ++i) {
    std::string s;
    const std::size_t n = 1 + i % 13;
    for (std::size_t j = 0; j < n; ++j) {
      seed = seed * 1103515245u + 12345u;
      s.push_back(alphabet[(seed >> 16) % alphabet.size()]);
    }
    names.push_back(s);
  }
  names.push_back("customElementName");  // past the longest name
  names.push_back("custom-element-name");
  for (const std::string& name : names) {
    EXPECT_EQ(toHtmlTag(name), search(name)) << name;
    EXPECT_EQ(htmlTag(name), search(lowered(name))) << name;
    bool hasUpper = false;
    EXPECT_EQ(htmlTag(name, hasUpper), search(lowered(name))) << name;
    EXPECT_EQ(hasUpper, lowered(name) != name) << name;
  }
}

TEST(TagTable, ElementCodeIsCachedInClientData) {
  XmlNode p = newElement("p");
  EXPECT_EQ(clientData(p), 0);
  EXPECT_EQ(htmlTag(p), 85);
  EXPECT_EQ(clientData(p), 85);
  // The cache is what answers later: a changed value is read back.
  setClientData(p, 34);
  EXPECT_EQ(htmlTag(p), 34);
  XmlNode unknown = newElement("svg");
  EXPECT_EQ(htmlTag(unknown), 0);
  EXPECT_EQ(clientData(unknown), 0);
}

TEST(TagTable, ContentlessTags) {
  int count = 0;
  for (int code = 1; code <= kTagCount; ++code) count += isContentless(code) ? 1 : 0;
  EXPECT_EQ(count, 14);
  for (std::string_view n : {"area", "base", "basefont", "br", "col", "frame", "hr", "img",
                             "isindex", "link", "meta", "param", "source", "wbr"})
    EXPECT_TRUE(isContentless(toHtmlTag(n))) << n;
  EXPECT_FALSE(isContentless(toHtmlTag("input")));
  EXPECT_FALSE(isContentless(0));
}

}  // namespace
}  // namespace scraper
