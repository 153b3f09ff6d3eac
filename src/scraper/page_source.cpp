#include "scraper/page_source.h"

#include <utility>

#include "scraper/fetch/http_client.h"
#include "scraper/fetch/tls.h"

namespace scraper {

namespace {

// The one client of the run: default user agent, five redirects, the
// default TLS context and an empty default header table.
class HttpPageSource final : public PageSource {
 public:
  explicit HttpPageSource(TlsContext& tls)
      : client_(
            newHttpClient(defaultUserAgent(), kDefaultMaxRedirects, &tls, newHttpHeaders(false))) {}

  std::string getContent(std::string_view address) override { return client_.getContent(address); }
  void close() override { client_.close(); }

 private:
  FetchClient client_;
};

}  // namespace

std::unique_ptr<PageSource> makeHttpPageSource() {
  TlsContext& tls = getDefaultSSL();
  return std::make_unique<HttpPageSource>(tls);
}

}  // namespace scraper
