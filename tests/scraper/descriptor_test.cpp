/*
 * Fixes the printed form of descriptors, from the whole compiled-in list down to single strings
 * and integers. A list is a bracketed sequence of named fields whose values go through the quoting
 * rules, so a change in quoting shows up in the longer texts too. The helpers append to a string
 * supplied by the caller.
 */
#include "scraper/descriptor.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace scraper {
namespace {

using namespace std::string_literals;

TEST(DescriptorText, CompiledInListLineIsExact) {
  Entry entry;
  for (Descriptor& d : compiledInDescriptors()) add(entry.desc, std::move(d));
  EXPECT_EQ(toString(entry),
            "(desc: @[(name: \"alink\", html_tag: \"a\", html_context_tag: \"div\", "
            "contains_string: \"\", attrs: \"href\"), (name: \"anotherlin\", html_tag: \"a\", "
            "html_context_tag: \"div\", contains_string: \"\", attrs: \"href\"), (name: "
            "\"anotherlin\", html_tag: \"a\", html_context_tag: \"div\", contains_string: \"\", "
            "attrs: \"href\"), (name: \"anotherlin\", html_tag: \"sdfga\", html_context_tag: "
            "\"didfgv\", contains_string: \"\", attrs: \"hdsfgref\")])");
}

TEST(DescriptorText, SequencesAndEntries) {
  EXPECT_EQ(toString(Entry{}), "(desc: @[])");
  std::vector<Descriptor> one;
  add(one, Descriptor{"n", "", "c", "s", "a"});
  EXPECT_EQ(toString(one),
            "@[(name: \"n\", html_tag: \"\", html_context_tag: \"c\", contains_string: \"s\", "
            "attrs: \"a\")]");
}

TEST(Quoting, Table) {
  struct Case {
    std::string text;
    std::string quoted;
  };
  // Quotes of both kinds and backslashes get a backslash, and control bytes with a short name use
  // it, ESC being \e. Other control bytes and DEL become \x with two upper-case hex digits, unlike
  // the lower-case digits in the unhandled error report.
  const Case cases[] = {
      {"", R"("")"},
      {"plain text", R"("plain text")"},
      {"say \"hi\"", R"("say \"hi\"")"},
      {"it's", R"("it\'s")"},
      {"back\\slash", R"("back\\slash")"},
      {"\t\r\n", R"("\t\r\n")"},
      {"\a\b\v\f\x1b", R"("\a\b\v\f\e")"},
      {"\0"s, R"("\x00")"},
      {"\x1f\x7f\x01\x0e", R"("\x1F\x7F\x01\x0E")"},
      // UTF-8 passes through whole.
      {"caf\xc3\xa9 \xe2\x82\xac", "\"caf\xc3\xa9 \xe2\x82\xac\""},
      {"~ !", R"("~ !")"},
  };
  for (const Case& c : cases) {
    // The "<" must survive, which shows that the quoted text is added behind existing content.
    std::string out = "<";
    addQuoted(out, c.text);
    EXPECT_EQ(out, "<" + c.quoted);
  }
}

TEST(AddInt, Table) {
  // The minimum is included because its magnitude does not fit in a signed 64-bit integer.
  const std::pair<std::int64_t, const char*> cases[] = {
      {0, "0"},
      {3, "3"},
      {-42, "-42"},
      {std::numeric_limits<std::int64_t>::min(), "-9223372036854775808"},
  };
  for (const auto& [n, text] : cases) {
    std::string out;
    addInt(out, n);
    EXPECT_EQ(out, text);
  }
}

}  // namespace
}  // namespace scraper
