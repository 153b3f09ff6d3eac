// The program's run: prompt, read one address, fetch the page, read it as
// HTML, print the descriptor list and the extraction report; or the same on
// a page read from a file, or the attribute values alone.
//
// The run is a function of its input, its output and where pages come from,
// so that tests can drive it whole on canned pages.
#pragma once

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "scraper/console.h"
#include "scraper/descriptor.h"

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

// What a run extracts and how it prints it: the command line's choice.
struct RunOptions {
  // The descriptors to run, in order; empty runs the compiled-in list. The
  // contexts of these are searched for in the page's root element too; those
  // of the compiled-in list only below it.
  std::vector<Descriptor> descriptors;
  // Print only the attribute values (getValuesFromHtml): no prompt, no
  // address line, no descriptor list and no report.
  bool valuesOnly = false;
};

// Runs the program once and returns its exit status. Failures are reported
// on standard error; once the reader of `out` has gone (OutputClosed) the
// run stops at once with status 0.
int runScraper(std::FILE* in, LineWriter& out, const PageSourceFactory& makeSource,
               const RunOptions& options = {});

// Runs the program once on the page in the file at `path` (kStandardInputName
// for standard input) in place of a fetch: no prompt and no address line.
// Returns the exit status as runScraper does; a file that cannot be read
// ends the run with an IOError report and status 1.
int runScraperOnFile(std::string_view path, LineWriter& out, const RunOptions& options = {});

}  // namespace scraper
