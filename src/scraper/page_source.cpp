#include "scraper/page_source.h"

#include "runtime/error.h"

namespace scraper {

namespace {

// Stands in until the HTTP client is built: every fetch fails openly.
class UnavailablePageSource final : public PageSource {
 public:
  std::string getContent(std::string_view) override {
    SCRAPER_RAISE(ekLibraryError, "fetching pages is not available in this build yet");
  }
  void close() override {}
};

}  // namespace

std::unique_ptr<PageSource> makeHttpPageSource() {
  return std::make_unique<UnavailablePageSource>();
}

}  // namespace scraper
