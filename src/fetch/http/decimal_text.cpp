#include "http/decimal_text.h"

#include <limits>

namespace scraper {

DecimalParse parseDecimal(std::string_view text, std::int64_t& value) {
  std::size_t at = 0;
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    at = 1;
  }
  if (at == text.size()) return DecimalParse::dpNotInteger;
  // Accumulated as a negative number so that the lowest value fits too.
  constexpr std::int64_t lowest = std::numeric_limits<std::int64_t>::min();
  std::int64_t accumulated = 0;
  bool overflow = false;
  for (; at < text.size(); ++at) {
    char c = text[at];
    if (c < '0' || c > '9') return DecimalParse::dpNotInteger;
    int digit = c - '0';
    if (accumulated < (lowest + digit) / 10) overflow = true;
    if (!overflow) accumulated = accumulated * 10 - digit;
  }
  if (overflow) return DecimalParse::dpOutOfRange;
  if (!negative) {
    if (accumulated == lowest) return DecimalParse::dpOutOfRange;
    accumulated = -accumulated;
  }
  value = accumulated;
  return DecimalParse::dpOk;
}

}  // namespace scraper
