#include "scraper/fetch/response.h"

#include <cstdint>
#include <string>
#include <string_view>

#include "http/decimal_text.h"
#include "scraper/runtime/detail/raise.h"
#include "scraper/runtime/error.h"

namespace scraper {

int code(const FetchResponse& response) {
  std::string_view status = response.status;
  if (status.size() < 3) {
    SCRAPER_RAISE(ekProtocolError,
                  "status code missing in status line `" + response.statusLine + "`");
  }
  std::string_view digits = status.substr(0, 3);
  std::int64_t value = 0;
  if (parseDecimal(digits, value) != DecimalParse::dpOk) {
    SCRAPER_RAISE(ekValueError, "invalid integer: " + std::string(digits));
  }
  if (value < 0 || value > 599) {
    SCRAPER_RAISE(ekProtocolError,
                  "status code out of range in status line `" + response.statusLine + "`");
  }
  return static_cast<int>(value);
}

}  // namespace scraper
