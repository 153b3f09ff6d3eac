// A very large page through the real program: every byte is read, the
// report is exact, and the peak memory stays in proportion to the page.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <iostream>
#include <string>

#include "hostile_support.h"

namespace scraper::hostile {
namespace {

constexpr std::size_t kMiB = 1024 * 1024;

// About `size` bytes of paragraphs, then one div with one link at the end.
std::string largePage(std::size_t size) {
  std::string paragraph = "<p class=\"filler\">";
  while (paragraph.size() < 4000) paragraph += "Lorem ipsum dolor sit amet, consectetur. ";
  paragraph += "</p>\n";
  const std::string tail = "<div><a href=\"/end\">Last</a></div>\n</body>\n</html>\n";
  std::string page = "<html>\n<body>\n";
  page.reserve(size + paragraph.size() + tail.size());
  while (page.size() + paragraph.size() + tail.size() <= size) page += paragraph;
  page += tail;
  return page;
}

TEST(LargePage, TwoHundredFiftySixMegabytesAreReadWholeInProportionateMemory) {
  // The sanitizer build reads a smaller page: the same paths at a tenth of
  // the time.
  const std::size_t size = kSanitized ? 32 * kMiB : 256 * kMiB;
  const std::string page = largePage(size);
  ScriptedServer server(
      [&page](int socket, int) {
        if (readRequestHead(socket).empty()) return;
        sendBytes(socket,
                  "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(page.size()) + "\r\n\r\n");
        sendBytes(socket, page);
      },
      1);
  ProgramRun run = runProgramOn(server.url(), 0, std::chrono::seconds(120));
  ASSERT_TRUE(run.exitedWith(0)) << run.status << run.err.substr(0, 2000);
  EXPECT_EQ(count(run.out, "\n<a href=\"/end\">Last</a>\nfound key: href\n"), 3u);
  EXPECT_EQ(count(run.out, "content: (name: "), 4u);
  EXPECT_EQ(count(run.out, "\n"), 3u + 4u + 3u * 2u);

  // The body, the tree's copy of the page's text and the program itself;
  // the sanitizer's shadow memory and quarantine come on top there.
  const long pageKb = static_cast<long>(page.size() / 1024);
  const long allowedKb = (kSanitized ? 8 : 4) * pageKb + 64 * 1024;
  std::cout << "peak resident set for a " << page.size() / kMiB
            << " MiB page: " << run.peakRssKb / 1024 << " MiB\n";
  RecordProperty("peak_rss_kb", std::to_string(run.peakRssKb));
  EXPECT_LE(run.peakRssKb, allowedKb);
}

// The same page read from a file: the same report without the prompt and
// the address line, and no more memory than the fetch, since the file is
// handed to the reader as it reads and never held whole.
TEST(LargePage, FromAFileTheSameReportInProportionateMemory) {
  const std::size_t size = kSanitized ? 32 * kMiB : 256 * kMiB;
  const std::string page = largePage(size);
  char path[] = "/tmp/scraper-large-XXXXXX";
  const int fd = ::mkstemp(path);
  ASSERT_GE(fd, 0);
  std::size_t written = 0;
  while (written < page.size()) {
    const ssize_t n = ::write(fd, page.data() + written, page.size() - written);
    if (n <= 0) break;
    written += static_cast<std::size_t>(n);
  }
  ::close(fd);
  ASSERT_EQ(written, page.size());
  ProgramRun run = runProgramOn("", 0, std::chrono::seconds(120), {"-p", path});
  ::unlink(path);
  ASSERT_TRUE(run.exitedWith(0)) << run.status << run.err.substr(0, 2000);
  EXPECT_TRUE(run.out.starts_with("(desc: @[")) << run.out.substr(0, 200);
  EXPECT_EQ(count(run.out, "\n<a href=\"/end\">Last</a>\nfound key: href\n"), 3u);
  EXPECT_EQ(count(run.out, "\n"), 1u + 4u + 3u * 2u);

  const long pageKb = static_cast<long>(page.size() / 1024);
  const long allowedKb = (kSanitized ? 6 : 2) * pageKb + 64 * 1024;
  std::cout << "peak resident set for a " << page.size() / kMiB
            << " MiB page from a file: " << run.peakRssKb / 1024 << " MiB\n";
  RecordProperty("peak_rss_kb", std::to_string(run.peakRssKb));
  EXPECT_LE(run.peakRssKb, allowedKb);
}

}  // namespace
}  // namespace scraper::hostile
