// Decimal integers in protocol text: port numbers and lengths.
#pragma once

#include <cstdint>
#include <string_view>

namespace scraper {

enum class DecimalParse : std::uint8_t {
  dpOk,
  dpNotInteger,  // not an optional sign followed by one or more ASCII digits
  dpOutOfRange,  // an integer, but it does not fit a signed 64-bit value
};

// Reads `text` whole as a decimal integer with an optional "+" or "-".
DecimalParse parseDecimal(std::string_view text, std::int64_t& value);

}  // namespace scraper
