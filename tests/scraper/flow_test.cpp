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
  CannedSource(std::vector<std::string>& log, std::string body, bool fail)
      : log_(log), body_(std::move(body)), fail_(fail) {}
  std::string getContent(std::string_view address) override {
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

FlowRun runOn(const std::string& input, const std::string& body, bool fail = false) {
  FlowRun run;
  std::string text = input;
  std::FILE* in = fmemopen(text.data(), text.size(), "r");
  StringLineWriter out;
  run.status = runScraper(in, out, [&] {
    run.log.push_back("create");
    return std::make_unique<CannedSource>(run.log, body, fail);
  });
  std::fclose(in);
  run.out = out.text();
  return run;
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
  EXPECT_EQ(run.log, (std::vector<std::string>{"create", "get nowhere", "close"}));
}

TEST(Flow, EndOfInputNeverFetches) {
  FlowRun run = runOn("", "");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "URL:\n");
  EXPECT_EQ(run.log, (std::vector<std::string>{"create"}));
}

TEST(Flow, AddressReachesTheFetchUnchangedButIsEchoedMasked) {
  FlowRun run = runOn("http://me:s3cret@h/\n", "x");
  EXPECT_EQ(run.out.substr(0, run.out.find(kListLine)), "URL:\ngiven url is: http://me:***@h/\n");
  EXPECT_EQ(run.log[1], "get http://me:s3cret@h/");
}

}  // namespace
}  // namespace scraper
