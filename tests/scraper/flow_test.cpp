// The whole run, prompt to last report line, on canned pages.
#include "scraper/flow.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "scraper/runtime/detail/raise.h"
#include "scraper/runtime/error.h"
#include "support/program_output.h"

namespace scraper {
namespace {

using testing::descriptorHeader;

const std::string kListLine = testing::kDescriptorListLine;

// Serves one canned body, or fails like a fetch that cannot reach the page.
class CannedSource final : public PageSource {
 public:
  // The log is held by reference, so its entries can still be read after the run has finished with
  // the source.
  CannedSource(std::vector<std::string>& log, std::string body, bool fail)
      : log_(log), body_(std::move(body)), fail_(fail) {}
  std::string getContent(std::string_view address) override {
    // Logged before the possible raise, so a failed fetch still leaves its "get" entry.
    log_.push_back("get " + std::string(address));
    if (fail_) SCRAPER_RAISE(ekValueError, "No uri scheme supplied.");
    return body_;
  }
  void close() override { log_.push_back("close"); }

 private:
  std::vector<std::string>& log_;
  std::string body_;
  bool fail_;
};

struct FlowRun {
  int status;
  std::string out;
  std::vector<std::string> log;
};

// Keeps the lines it is given until line `failAt` (1 for the first), where
// it fails as a descriptor that cannot be written to does: the reader gone,
// or an error of the system.
class FailingWriter final : public LineWriter {
 public:
  FailingWriter(int failAt, bool readerGone) : failAt_(failAt), readerGone_(readerGone) {}
  void writeLine(std::string_view line) override {
    if (++lines_ == failAt_) {
      if (readerGone_) throw OutputClosed{};
      SCRAPER_RAISE(ekIOError, "errno: 28 `No space left on device`");
    }
    text_.append(line);
  }
  const std::string& text() const { return text_; }
  int lines() const { return lines_; }

 private:
  int failAt_;
  bool readerGone_;
  int lines_ = 0;
  std::string text_;
};

template <typename Writer>
FlowRun runWith(Writer& out, const std::string& input, const std::string& body, bool fail) {
  FlowRun run;
  std::string text = input;
  std::FILE* in = fmemopen(text.data(), text.size(), "r");
  run.status = runScraper(in, out, [&] {
    run.log.push_back("create");
    return std::make_unique<CannedSource>(run.log, body, fail);
  });
  std::fclose(in);
  run.out = out.text();
  return run;
}

FlowRun runOn(const std::string& input, const std::string& body, bool fail = false) {
  StringLineWriter out;
  return runWith(out, input, body, fail);
}

TEST(Flow, WorkedExamplePrintsTheWholeReport) {
  FlowRun run = runOn("http://example.test/\n", "<div><a href=\"/x\">Link</a></div>\n");
  EXPECT_EQ(run.status, 0);
  std::string expected = "URL:\ngiven url is: http://example.test/\n" + kListLine;
  for (int i = 0; i < 3; ++i)
    expected += descriptorHeader(i) + "<a href=\"/x\">Link</a>\nfound key: href\n";
  expected += descriptorHeader(3);
  EXPECT_EQ(run.out, expected);
  EXPECT_EQ(run.log, (std::vector<std::string>{"create", "get http://example.test/", "close"}));
}

// The seven lines are the prompt, the echoed address, the descriptor list and four descriptor
// headers.
TEST(Flow, PagesWithoutMatchesPrintSevenLines) {
  // Plain text; and the example without its final line feed, whose div
  // becomes the root and is never a candidate of its own search.
  for (const char* body : {"just text", "", "<div><a href=\"/x\">Link</a></div>"}) {
    FlowRun run = runOn("http://h/\n", body);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "URL:\ngiven url is: http://h/\n" + testing::emptyReport()) << body;
  }
}

TEST(Flow, FailedFetchClosesAndPrintsNoList) {
  FlowRun run = runOn("nowhere\n", "", /*fail=*/true);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "URL:\ngiven url is: nowhere\n");
  // The source is closed even though the fetch raised. The missing list line in the output shows
  // that the list is printed after a successful fetch.
  EXPECT_EQ(run.log, (std::vector<std::string>{"create", "get nowhere", "close"}));
}

TEST(Flow, EndOfInputNeverFetches) {
  FlowRun run = runOn("", "");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "URL:\n");
  // The source is created although no address ever arrives. Without an address there is neither a
  // fetch nor a close.
  EXPECT_EQ(run.log, (std::vector<std::string>{"create"}));
}

TEST(Flow, AddressReachesTheFetchUnchangedButIsEchoedMasked) {
  FlowRun run = runOn("http://me:s3cret@h/\n", "x");
  // The comparison stops where the list line starts, because this test concerns just the prompt
  // and the echo.
  EXPECT_EQ(run.out.substr(0, run.out.find(kListLine)), "URL:\ngiven url is: http://me:***@h/\n");
  // Entry 0 is "create", so entry 1 is the fetch. It must carry the password that the echo
  // replaces with ***, since masking the address itself would break the login.
  EXPECT_EQ(run.log[1], "get http://me:s3cret@h/");
}

TEST(Flow, OutputThatCannotBeWrittenEndsTheRun) {
  const std::string page = "<div><a href=\"/x\">Link</a></div>\n";
  const std::vector<std::string> fetched = {"create", "get http://h/", "close"};
  const std::vector<std::string> notFetched = {"create"};
  struct Case {
    int failAt;
    bool readerGone;
    int status;
    std::vector<std::string> log;
  };
  // The reader gone stops the run quietly at once; any other failed write
  // ends it with a report. Before the fetch nothing is fetched; after it the
  // client is closed.
  const Case cases[] = {
      {1, true, 0, notFetched},  {2, true, 0, notFetched}, {3, true, 0, fetched},
      {6, true, 0, fetched},     {1, false, 1, notFetched}, {3, false, 1, fetched},
      {6, false, 1, fetched},
  };
  for (const Case& c : cases) {
    FailingWriter out(c.failAt, c.readerGone);
    FlowRun run = runWith(out, "http://h/\n", page, false);
    EXPECT_EQ(run.status, c.status) << c.failAt << " " << c.readerGone;
    EXPECT_EQ(run.log, c.log) << c.failAt << " " << c.readerGone;
    // Every line before the failed one is kept, and nothing after it is tried.
    EXPECT_EQ(out.lines(), c.failAt);
    std::string whole = runOn("http://h/\n", page).out;
    std::size_t at = 0;
    for (int k = 1; k < c.failAt; ++k) at = whole.find('\n', at) + 1;
    EXPECT_EQ(run.out, whole.substr(0, at)) << c.failAt << " " << c.readerGone;
  }
}

}  // namespace
}  // namespace scraper
