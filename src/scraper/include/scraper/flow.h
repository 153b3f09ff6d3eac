// The program's run: prompt, read one address, fetch the page, read it as
// HTML, print the descriptor list and the extraction report.
//
// The run is a function of its input, its output and where pages come from,
// so that tests can drive it whole on canned pages.
#pragma once

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "scraper/console.h"

namespace scraper {

// Fetches pages for one run.
class PageSource {
 public:
  virtual ~PageSource() = default;
  // The body of the page at `address`, as received.
  virtual std::string getContent(std::string_view address) = 0;
  // Closes whatever connection is open.
  virtual void close() = 0;
};

// Makes the run's page source; called before the prompt.
using PageSourceFactory = std::function<std::unique_ptr<PageSource>()>;

// Runs the program once and returns its exit status. Failures are reported
// on standard error; once the reader of `out` has gone (OutputClosed) the
// run stops at once with status 0.
int runScraper(std::FILE* in, LineWriter& out, const PageSourceFactory& makeSource);

}  // namespace scraper
