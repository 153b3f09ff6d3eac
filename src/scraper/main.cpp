#include <unistd.h>

#include "scraper/command_line.h"
#include "scraper/console.h"
#include "scraper/fetch/tls.h"
#include "scraper/flow.h"
#include "scraper/page_source.h"
#include "scraper/runtime/detail/call_frame.h"
#include "scraper/runtime/detail/process_stop.h"

int main(int argc, char** argv) {
  if (auto text = scraper::informationRequested(argc, argv)) {
    return scraper::printInformation(*text);
  }
  scraper::registerSignalHandler();
  scraper::installOutOfMemoryHandler();
  scraper::setCallDepthStop(scraper::callDepthLimitReached);
  try {
    scraper::startTls();
  } catch (const scraper::Error& error) {
    scraper::reportUnhandledError(error);
    return 1;
  }
  scraper::FdLineWriter out(STDOUT_FILENO);
  return scraper::runScraper(stdin, out, scraper::makeHttpPageSource);
}
