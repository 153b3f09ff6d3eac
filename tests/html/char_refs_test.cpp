/*
 * Checks the lookup from a character reference's name or number to its code point, and the
 * encoding of code points as UTF-8. The tests go from the sorted name table to single lookups,
 * then to names turned straight into bytes, and last to the encoder alone at the edges of its
 * length ranges. A lookup that finds nothing gives 0, or an empty string where bytes are asked
 * for.
 */
#include "char_refs.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace scraper {
namespace {

TEST(CharRefs, TableIsSortedAndHoldsOnlyNamedEntries) {
  ASSERT_EQ(kNamedEntityCount, 2031);
  // The strict comparison of neighbours also rules out duplicate names.
  for (int i = 1; i < kNamedEntityCount; ++i)
    ASSERT_LT(std::string_view(kNamedEntities[i - 1].name), kNamedEntities[i].name);
  // Every entry is found again by its name.
  for (const NamedEntity& e : kNamedEntities) ASSERT_EQ(entityToRune(e.name), e.rune) << e.name;
}

TEST(CharRefs, NamesAndTheirCodePoints) {
  struct Case {
    std::string_view name;
    Rune rune;
  };
  // Names are case-sensitive: "eacute" and "Eacute" differ. For numbers, "#x41" is 4 * 16 + 1 =
  // 65, and 0x10FFFF is the last value accepted.
  const Case cases[] = {
      {"amp", 0x26},
      {"nbsp", 0xA0},
      {"copy", 0xA9},
      {"eacute", 0xE9},
      {"Eacute", 0xC9},
      {"hellip", 0x2026},
      {"euro", 0x20AC},
      {"Afr", 0x1D504},
      // The nine names with this reader's own code points, and race.
      {"OverBar", 0xAF},
      {"UnderBar", 0x332},
      {"angst", 0x212B},
      {"epsi", 0x3F5},
      {"epsiv", 0x3B5},
      {"ohm", 0x2126},
      {"phiv", 0x3C6},
      {"varepsilon", 0x3B5},
      {"varphi", 0x3C6},
      {"race", 0x29DA},
      // Absent: dropped names, two-code-point names, wrong case, ";" kept, empty.
      {"bsolhsub", 0},
      {"suphsol", 0},
      {"NotEqualTilde", 0},
      {"NBSP", 0},
      {"Nbsp", 0},
      {"nbsp;", 0},
      {"", 0},
      {"#", 0},
      // Numeric forms.
      {"#65", 65},
      {"#x41", 0x41},
      {"#X41", 0x41},
      {"#1114111", 0x10FFFF},
      {"#1114112", 0},
      {"#x", 0},
      {"#12a", 0},
      {"#-1", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(entityToRune(c.name), c.rune) << c.name;
}

TEST(CharRefs, EntityToUtf8) {
  EXPECT_EQ(entityToUtf8("amp"), "&");
  EXPECT_EQ(entityToUtf8("nbsp"), "\xC2\xA0");
  EXPECT_EQ(entityToUtf8("euro"), "\xE2\x82\xAC");
  EXPECT_EQ(entityToUtf8("Afr"), "\xF0\x9D\x94\x84");
  EXPECT_EQ(entityToUtf8("angst"), "\xE2\x84\xAB");
  // An unknown name gives no bytes at all, unlike code point 0, which toUTF8 encodes as one NUL
  // byte.
  EXPECT_EQ(entityToUtf8("NBSP"), "");
  EXPECT_EQ(entityToUtf8(""), "");
}

TEST(CharRefs, ToUtf8AtEachLengthBoundary) {
  struct Case {
    std::uint32_t code;
    std::string_view bytes;
  };
  // The NUL row needs an explicit length, since a view made from the bare literal would be empty.
  // Surrogates and values past 0x10FFFF are still encoded, in up to six bytes for 31 bits; with
  // the top bit set the result is empty.
  const Case cases[] = {
      {0, std::string_view("\0", 1)},
      {0x7F, "\x7F"},
      {0x80, "\xC2\x80"},
      {0x7FF, "\xDF\xBF"},
      {0x800, "\xE0\xA0\x80"},
      {0xD800, "\xED\xA0\x80"},
      {0xFFFF, "\xEF\xBF\xBF"},
      {0x10000, "\xF0\x90\x80\x80"},
      {0x110000, "\xF4\x90\x80\x80"},
      {0x1FFFFF, "\xF7\xBF\xBF\xBF"},
      {0x200000, "\xF8\x88\x80\x80\x80"},
      {0x3FFFFFF, "\xFB\xBF\xBF\xBF\xBF"},
      {0x4000000, "\xFC\x84\x80\x80\x80\x80"},
      {0x7FFFFFFF, "\xFD\xBF\xBF\xBF\xBF\xBF"},
      {0x80000000, ""},
      {0xFFFFFFFF, ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(toUTF8(static_cast<Rune>(c.code)), c.bytes) << std::hex << c.code;
}

}  // namespace
}  // namespace scraper
