#include "html/tag_table.h"

#include <gtest/gtest.h>

#include <string>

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
