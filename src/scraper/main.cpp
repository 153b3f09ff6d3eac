#include <unistd.h>

#include <utility>

#include "scraper/command_line.h"
#include "scraper/console.h"
#include "scraper/fetch/tls.h"
#include "scraper/flow.h"
#include "scraper/page_source.h"
#include "scraper/runtime/detail/call_frame.h"
#include "scraper/runtime/detail/process_stop.h"

int main(int argc, char** argv) {
  scraper::CommandLine line = scraper::parseCommandLine(argc, argv);
  if (!line.usageError.empty()) return scraper::reportUsageError(line.usageError);
  if (line.help) return scraper::printInformation(scraper::helpText());
  if (line.version) return scraper::printInformation(scraper::versionText());
  scraper::registerSignalHandler();
  scraper::installOutOfMemoryHandler();
  scraper::setCallDepthStop(scraper::callDepthLimitReached);
  scraper::RunOptions options{std::move(line.descriptors), line.values};
  scraper::FdLineWriter out(STDOUT_FILENO);
  // A page from a file needs no TLS: its library is neither started nor
  // asked for the CA store.
  if (line.page) return scraper::runScraperOnFile(*line.page, out, options);
  try {
    scraper::startTls();
  } catch (const scraper::Error& error) {
    scraper::reportUnhandledError(error);
    return 1;
  }
  return scraper::runScraper(stdin, out, scraper::makeHttpPageSource, options);
}
