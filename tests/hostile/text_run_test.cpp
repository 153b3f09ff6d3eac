// One text run far longer than the character buffer and without a refill
// character: the buffer grows by doubling and the run comes out whole.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <iostream>
#include <string>

#include "hostile_support.h"
#include "scraper/html/tree_builder.h"
#include "scraper/tree/xmltree.h"

namespace scraper::hostile {
namespace {

constexpr std::size_t kMiB = 1024 * 1024;

long peakRssKb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

TEST(TextRun, HundredMegabytesWithoutRefillCharacterComeOutWhole) {
  const std::size_t size = kSanitized ? 16 * kMiB : 100 * kMiB;
  // Letters, digits, blanks, "<"-free punctuation and UTF-8 bytes; no LF,
  // CR or "/".
  const std::string pattern = "Lorem ipsum, dolor: sit amet; \xC3\xA9t\xC3\xA9 = 42! ";
  std::string run;
  run.reserve(size);
  while (run.size() + pattern.size() <= size) run += pattern;
  run.append(size - run.size(), 'z');
  const std::string page = "<p>" + run + "</p>";
  const long before = peakRssKb();

  XmlNode root = parseHtml(page);
  ASSERT_EQ(kind(root), NodeKind::xnElement);
  EXPECT_EQ(tag(root), "p");
  ASSERT_EQ(len(root), 1);
  ASSERT_EQ(kind(root[0]), NodeKind::xnText);
  EXPECT_EQ(text(root[0]).size(), run.size());
  EXPECT_TRUE(text(root[0]) == run) << "the run came out changed";

  // The buffer (the run rounded up to a power of two, once more while it
  // grows), the tokenizer's text and the tree's copy of it.
  const long grownKb = peakRssKb() - before;
  std::cout << "memory grown while reading a " << size / kMiB << " MiB run: " << grownKb / 1024
            << " MiB\n";
  EXPECT_LE(grownKb, static_cast<long>((kSanitized ? 10 : 6) * size / 1024));
}

}  // namespace
}  // namespace scraper::hostile
