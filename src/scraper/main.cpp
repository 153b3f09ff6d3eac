#include <unistd.h>

#include "runtime/process_stop.h"
#include "scraper/console.h"
#include "scraper/flow.h"
#include "scraper/page_source.h"

int main() {
  scraper::registerSignalHandler();
  scraper::installOutOfMemoryHandler();
  scraper::FdLineWriter out(STDOUT_FILENO);
  return scraper::runScraper(stdin, out, scraper::makeHttpPageSource);
}
