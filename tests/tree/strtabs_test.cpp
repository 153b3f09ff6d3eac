#include "scraper/tree/strtabs.h"
#include "scraper/tree/xmltree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace scraper {
namespace {

using Entries = std::vector<std::pair<std::string, std::string>>;

Entries visitOrder(const StringTable& t) {
  Entries out;
  // A named callable, as well as the temporaries of the other tests.
  const auto keep = [&](std::string_view k, std::string_view v) { out.emplace_back(k, v); };
  forEachEntry(t, keep);
  return out;
}

std::vector<std::string> keysOf(const StringTable& t) {
  std::vector<std::string> out;
  for (auto& [k, v] : visitOrder(t)) out.push_back(k);
  return out;
}

// Keys of the form "k<n>" whose home slot at 64 slots is `slot`.
std::vector<std::string> keysWithHome(std::uint32_t slot, std::size_t count) {
  std::vector<std::string> keys;
  for (int i = 0; keys.size() < count; ++i) {
    std::string k = "k" + std::to_string(i);
    if ((murmurHash(k) & 63) == slot) keys.push_back(k);
  }
  return keys;
}

TEST(MurmurHash, KnownValues) {
  // Reference values of MurmurHash3 x86 32-bit with seed 0.
  struct Case {
    std::string_view input;
    std::uint32_t hash;
  };
  const Case cases[] = {
      {"", 0u},
      {"a", 0x3c2569b2u},
      {"abc", 0xb3dd93fau},
      {"abcd", 0x43ed676au},
      {"Hello, world!", 0xc0363e43u},
      {"The quick brown fox jumps over the lazy dog", 0x2e4ff723u},
  };
  for (const Case& c : cases) EXPECT_EQ(murmurHash(c.input), c.hash) << c.input;
}

TEST(MurmurHash, HomeSlotsOfCommonAttributeNames) {
  struct Case {
    std::uint32_t slot;
    std::vector<std::string_view> names;
  };
  const Case cases[] = {
      {0, {"src"}},     {1, {"charset"}},          {4, {"style", "colspan"}},
      {7, {"lang"}},    {17, {"width"}},           {19, {"type"}},
      {22, {"role"}},   {25, {"target"}},          {30, {"class"}},
      {31, {"rel"}},    {33, {"id", "onclick"}},   {36, {"alt", "placeholder"}},
      {37, {"action"}}, {46, {"href", "value"}},   {48, {"name"}},
      {53, {"for"}},    {55, {"title", "height"}}, {57, {"tabindex"}},
      {37, {"HREF"}},
  };
  for (const Case& c : cases) {
    for (std::string_view name : c.names) {
      EXPECT_EQ(murmurHash(name) & 63, c.slot) << name;
      StringTable t = newStringTable(TableMode::tmCaseSensitive);
      put(t, name, "v");
      EXPECT_EQ(slotOf(t, name), c.slot) << name;
    }
  }
}

TEST(OneAtATimeHash, FoldsCaseAndSkipsUnderscores) {
  // h = 0; per byte: h += b; h += h << 10; h ^= h >> 6; then the finish.
  std::uint64_t h = 'a';
  h += h << 10;
  h ^= h >> 6;
  h += h << 3;
  h ^= h >> 11;
  h += h << 15;
  EXPECT_EQ(hashIgnoreCase("a"), h);
  EXPECT_EQ(hashIgnoreCase("A"), h);
  EXPECT_EQ(hashIgnoreCase(""), 0u);
  EXPECT_EQ(hashIgnoreCase("DataId"), hashIgnoreCase("dataid"));
  EXPECT_NE(hashIgnoreCase("data_id"), hashIgnoreCase("dataid"));
  EXPECT_EQ(hashIgnoreStyle("data_id"), hashIgnoreStyle("DataId"));
  EXPECT_EQ(hashIgnoreStyle("__"), 0u);
}

TEST(Comparisons, ThreeWayResults) {
  struct Case {
    std::string_view a, b;
    int exact, ignoreCase, ignoreStyle;  // signs
  };
  const Case cases[] = {
      {"", "", 0, 0, 0},
      {"href", "href", 0, 0, 0},
      {"Href", "href", -1, 0, 0},
      {"abc", "abd", -1, -1, -1},
      {"ab", "abc", -1, -1, -1},
      {"abc", "ab", 1, 1, 1},
      {"data_id", "DataId", 1, -1, 0},
      {"_a_", "A", 1, -1, 0},
      {"a_", "ab", -1, -1, -1},
      {"\xff", "a", 1, 1, 1},  // bytes compare unsigned
      {"[", "a", -1, -1, -1},  // '[' lies between 'Z' and 'a'; only A-Z folds
      {"[", "A", 1, -1, -1},
  };
  auto sign = [](int x) { return (x > 0) - (x < 0); };
  for (const Case& c : cases) {
    EXPECT_EQ(sign(cmp(c.a, c.b)), c.exact) << c.a << " vs " << c.b;
    EXPECT_EQ(sign(cmpIgnoreCase(c.a, c.b)), c.ignoreCase) << c.a << " vs " << c.b;
    EXPECT_EQ(sign(cmpIgnoreStyle(c.a, c.b)), c.ignoreStyle) << c.a << " vs " << c.b;
  }
}

TEST(StringTable, NewAndAbsentTablesHoldNothing) {
  StringTable absent;
  StringTable fresh = newStringTable(TableMode::tmCaseSensitive);
  for (const StringTable* t : {&absent, &fresh}) {
    EXPECT_FALSE(hasKey(*t, ""));
    EXPECT_FALSE(hasKey(*t, "href"));
    EXPECT_TRUE(visitOrder(*t).empty());
    EXPECT_EQ(len(*t), 0);
  }
  EXPECT_EQ(capacity(fresh), 64);
  EXPECT_FALSE(getValue(absent, "x").has_value());
}

TEST(StringTable, VisitsBySlotNotByInsertion) {
  struct Case {
    Entries puts;
    std::vector<std::string> order;
  };
  const Case cases[] = {
      {{{"href", "/x"}, {"class", "c"}, {"id", "i"}}, {"class", "id", "href"}},
      // Same home slot 46: the first written takes it.
      {{{"value", "1"}, {"href", "2"}}, {"value", "href"}},
      {{{"href", "2"}, {"value", "1"}}, {"href", "value"}},
      // The empty key hashes to 0 and competes with src for slot 0.
      {{{"", "e"}, {"src", "s"}, {"charset", "c"}}, {"", "src", "charset"}},
      // src takes 0, charset 1, the empty key is pushed to 2.
      {{{"src", "s"}, {"charset", "c"}, {"", "e"}}, {"src", "charset", ""}},
      // Case-sensitive: two keys at 46 and 37.
      {{{"href", "a"}, {"HREF", "b"}}, {"HREF", "href"}},
  };
  for (const Case& c : cases) {
    StringTable t = newStringTable(TableMode::tmCaseSensitive);
    for (auto& [k, v] : c.puts) put(t, k, v);
    EXPECT_EQ(keysOf(t), c.order);
  }
  StringTable t = newStringTable({{"value", "1"}, {"href", "2"}}, TableMode::tmCaseSensitive);
  EXPECT_EQ(slotOf(t, "value"), 46);
  EXPECT_EQ(slotOf(t, "href"), 47);
}

TEST(StringTable, ProbingWrapsFromLastSlotToFirst) {
  std::vector<std::string> at63 = keysWithHome(63, 3);
  StringTable t = newStringTable(TableMode::tmCaseSensitive);
  put(t, at63[0], "a");
  put(t, at63[1], "b");
  put(t, "src", "s");  // home 0 is taken by the wrapped key: goes to 1
  put(t, at63[2], "c");
  EXPECT_EQ(slotOf(t, at63[0]), 63);
  EXPECT_EQ(slotOf(t, at63[1]), 0);
  EXPECT_EQ(slotOf(t, "src"), 1);
  EXPECT_EQ(slotOf(t, at63[2]), 2);
  EXPECT_EQ(keysOf(t), (std::vector<std::string>{at63[1], "src", at63[2], at63[0]}));
  for (const std::string& k : at63) EXPECT_TRUE(hasKey(t, k));
}

TEST(StringTable, RepeatedKeyReplacesValueInPlace) {
  StringTable t = newStringTable(TableMode::tmCaseSensitive);
  put(t, "value", "v");
  put(t, "href", "1");
  put(t, "href", "a much longer value than before");
  put(t, "value", "");
  EXPECT_EQ(visitOrder(t), (Entries{{"value", ""}, {"href", "a much longer value than before"}}));
  put(t, "href", "2");
  EXPECT_EQ(len(t), 2);
  EXPECT_EQ(slotOf(t, "href"), 47);
  EXPECT_EQ(getValue(t, "href"), "2");
}

TEST(StringTable, ModesDecideWhichKeysAreTheSame) {
  StringTable ic = newStringTable(TableMode::tmIgnoreCase);
  put(ic, "Href", "1");
  put(ic, "href", "2");
  EXPECT_EQ(visitOrder(ic), (Entries{{"Href", "2"}}));
  EXPECT_TRUE(hasKey(ic, "HREF"));
  EXPECT_FALSE(hasKey(ic, "h_ref"));

  StringTable is = newStringTable(TableMode::tmIgnoreStyle);
  put(is, "data_id", "1");
  put(is, "DataId", "2");
  EXPECT_EQ(visitOrder(is), (Entries{{"data_id", "2"}}));
  EXPECT_TRUE(hasKey(is, "D_A_T_A_I_D"));
  EXPECT_FALSE(hasKey(is, "dataid2"));

  StringTable cs = newStringTable(TableMode::tmCaseSensitive);
  put(cs, "Href", "1");
  put(cs, "href", "2");
  EXPECT_EQ(len(cs), 2);
}

// Case-sensitive lookups answer by exact bytes, in a small table and in one
// grown past its first form, for keys that differ by case, length or one
// byte, and for the empty key.
TEST(StringTable, CaseSensitiveLookupsMatchExactBytes) {
  for (int extra : {0, 6, 40}) {
    StringTable t = newStringTable(TableMode::tmCaseSensitive);
    put(t, "href", "/x");
    put(t, "", "empty key");
    put(t, "Class", "c");
    for (int i = 0; i < extra; ++i) put(t, "k" + std::to_string(i), "v");
    SCOPED_TRACE(extra);
    for (const char* present : {"href", "", "Class"}) EXPECT_TRUE(hasKey(t, present)) << present;
    for (const char* absent : {"HREF", "hre", "hrefs", "hreg", "class", "Clas", " href"}) {
      EXPECT_FALSE(hasKey(t, absent)) << absent;
    }
    EXPECT_EQ(hasKey(t, "k0"), extra > 0);
  }
}

// Slot layout after each put, computed from the rules alone: a plain
// 64/128/256-slot array with linear probing and rehash in slot order.
struct ModelTable {
  std::vector<std::string> slots = std::vector<std::string>(64);
  std::vector<bool> used = std::vector<bool>(64);
  std::size_t counter = 0;

  void insert(std::vector<std::string>& s, std::vector<bool>& u, const std::string& k) {
    std::size_t mask = s.size() - 1;
    std::size_t h = murmurHash(k) & mask;
    while (u[h]) h = (h + 1) & mask;
    s[h] = k;
    u[h] = true;
  }
  void put(const std::string& k) {
    for (std::size_t i = 0; i < slots.size(); ++i)
      if (used[i] && slots[i] == k) return;
    std::size_t length = slots.size();
    if (length * 2 < counter * 3 || length - counter < 4) {
      std::vector<std::string> s(length * 2);
      std::vector<bool> u(length * 2);
      for (std::size_t i = 0; i < length; ++i)
        if (used[i]) insert(s, u, slots[i]);
      slots = std::move(s);
      used = std::move(u);
    }
    insert(slots, used, k);
    ++counter;
  }
  std::vector<std::string> order() const {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < slots.size(); ++i)
      if (used[i]) out.push_back(slots[i]);
    return out;
  }
};

TEST(StringTable, GrowsAtThe44thThe87thAndThe172ndKey) {
  StringTable t = newStringTable(TableMode::tmCaseSensitive);
  ModelTable model;
  for (int i = 0; i < 200; ++i) {
    // Short keys with many collisions, and some repeats.
    std::string k = "a" + std::to_string(i % 7 == 6 ? i - 3 : i);
    put(t, k, std::to_string(i));
    model.put(k);
    const std::int64_t keys = len(t);
    EXPECT_EQ(capacity(t), keys <= 43 ? 64 : keys <= 86 ? 128 : keys <= 171 ? 256 : 512) << keys;
    ASSERT_EQ(keysOf(t), model.order()) << "after key " << k;
  }
  EXPECT_EQ(len(t), static_cast<std::int64_t>(model.counter));
}

TEST(StringTable, ValuesSurviveReplacementAtEverySize) {
  // Values of growing and shrinking length, long enough to need multi-byte
  // lengths, replaced while the table is small and again once it is large.
  for (int keys : {3, 8, 9, 50}) {
    StringTable t = newStringTable(TableMode::tmCaseSensitive);
    std::vector<std::string> expected(keys);
    for (int round = 0; round < 4; ++round) {
      for (int i = 0; i < keys; ++i) {
        std::string key = "key" + std::to_string(i);
        expected[i] =
            std::string(static_cast<std::size_t>((i * 37 + round * 101) % 300), 'a' + round);
        put(t, key, expected[i]);
      }
      ASSERT_EQ(len(t), keys);
      for (int i = 0; i < keys; ++i) {
        ASSERT_EQ(getValue(t, "key" + std::to_string(i)), expected[i]) << keys << " " << round;
      }
    }
  }
}

TEST(StringTable, PutFromItsOwnValues) {
  for (int keys : {2, 20}) {
    StringTable t = newStringTable(TableMode::tmCaseSensitive);
    for (int i = 0; i < keys; ++i)
      put(t, "k" + std::to_string(i), std::string(40, 'x') + std::to_string(i));
    // The views point into the table while it is changed.
    put(t, "new", *getValue(t, "k0"));
    put(t, "k1", *getValue(t, "k1"));
    put(t, "k0", getValue(t, "k1")->substr(30));
    EXPECT_EQ(getValue(t, "new"), std::string(40, 'x') + "0");
    EXPECT_EQ(getValue(t, "k1"), std::string(40, 'x') + "1");
    EXPECT_EQ(getValue(t, "k0"), "xxxxxxxxxx1");
  }
  // A small table, new keys taking their value from the table: both a key
  // whose slot lies past every other (its record goes last) and one that
  // lies before some (its record goes in between) must occur.
  StringTable t = newStringTable(TableMode::tmCaseSensitive);
  put(t, "k", std::string(40, 'v'));
  bool last = false;
  bool between = false;
  for (int i = 0; i < 6; ++i) {
    std::int64_t highest = -1;
    forEachEntry(t, [&](std::string_view key, std::string_view) {
      highest = std::max(highest, slotOf(t, key));
    });
    const std::string key = "n" + std::to_string(i);
    put(t, key, getValue(t, "k")->substr(static_cast<std::size_t>(i)));
    (slotOf(t, key) > highest ? last : between) = true;
    EXPECT_EQ(getValue(t, key), std::string(40 - static_cast<std::size_t>(i), 'v')) << key;
  }
  EXPECT_TRUE(last);
  EXPECT_TRUE(between);
  EXPECT_EQ(getValue(t, "k"), std::string(40, 'v'));
}

// A table that another one follows in their arena cannot grow in place: its
// entries move, and a new key and value that are views of its own first
// entry must still be read whole. With 8 keys before, the new one also
// makes the table large.
TEST(StringTable, PutFromItsFirstEntryWhileTheEntriesMove) {
  for (int keys = 1; keys <= 8; ++keys) {
    SCOPED_TRACE(keys);
    XmlDocument doc;
    const StringTable t = doc.newStringTable(TableMode::tmCaseSensitive);
    Entries expected;
    for (int i = 0; i < keys; ++i) {
      put(t, "k" + std::to_string(i), "v" + std::to_string(i));
      expected.emplace_back("k" + std::to_string(i), "v" + std::to_string(i));
    }
    const StringTable other = doc.newStringTable(TableMode::tmCaseSensitive);
    put(other, "o", "w");
    std::string_view firstKey, firstValue;
    forEachEntry(t, [&](std::string_view k, std::string_view v) {
      if (firstKey.empty()) {
        firstKey = k;
        firstValue = v;
      }
    });
    const std::string newKey(firstValue), newValue(firstKey);
    put(t, firstValue, firstKey);
    expected.emplace_back(newKey, newValue);
    ASSERT_EQ(len(t), keys + 1);
    for (const auto& [k, v] : expected) EXPECT_EQ(getValue(t, k), v) << k;
    EXPECT_EQ(getValue(other, "o"), "w");
  }
}

// A table stores a key as a shared name's number, as its length and bytes
// (one head byte up to 63 bytes, a varint from 64 on) and a value's length
// in one byte or more. Every mix of those forms is read back whole, in the
// slot order the rules give, while the table is small and once it is large,
// and after each value is replaced by one of another length form.
TEST(StringTable, KeysOfEveryStoredForm) {
  const std::vector<std::string> keys = {"class",
                                         "d",
                                         "aria-controls",
                                         "href",
                                         "Class",
                                         "classs",
                                         "clas",
                                         "",
                                         std::string(63, 'k'),
                                         std::string(64, 'k'),
                                         std::string(65, 'k'),
                                         std::string(127, 'k'),
                                         std::string(128, 'k'),
                                         std::string(300, 'k'),
                                         "id"};
  const std::vector<std::size_t> valueSizes = {0, 1, 127, 128, 200};
  for (std::size_t count : {std::size_t{1}, std::size_t{3}, std::size_t{8}, keys.size()}) {
    for (std::size_t first = 0; first < valueSizes.size(); ++first) {
      SCOPED_TRACE(std::to_string(count) + " keys, value size " +
                   std::to_string(valueSizes[first]));
      StringTable t = newStringTable(TableMode::tmCaseSensitive);
      ModelTable model;
      std::vector<std::string> values(count);
      for (std::size_t round = 0; round < 2; ++round) {
        for (std::size_t i = 0; i < count; ++i) {
          const std::size_t size = valueSizes[(first + i + round) % valueSizes.size()];
          values[i] = std::string(size, static_cast<char>('a' + i));
          put(t, keys[i], values[i]);
          if (round == 0) model.put(keys[i]);
        }
        ASSERT_EQ(len(t), static_cast<std::int64_t>(count));
        ASSERT_EQ(keysOf(t), model.order());
        for (std::size_t i = 0; i < count; ++i) {
          EXPECT_TRUE(hasKey(t, keys[i])) << keys[i];
          EXPECT_EQ(getValue(t, keys[i]), values[i]) << keys[i];
        }
        for (const char* absent : {"cla", "classes", "CLASS", "i", "ids", "hre"}) {
          EXPECT_FALSE(hasKey(t, absent)) << absent;
        }
      }
    }
  }
}

TEST(StringTable, KeysAndValuesKeepEveryByte) {
  StringTable t = newStringTable(TableMode::tmCaseSensitive);
  const std::string key("a\0b", 3);
  const std::string value("\0\xff\n", 3);
  put(t, key, value);
  EXPECT_TRUE(hasKey(t, key));
  EXPECT_FALSE(hasKey(t, "a"));
  EXPECT_EQ(getValue(t, key), value);
}

}  // namespace
}  // namespace scraper
