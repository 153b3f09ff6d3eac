#include "stop_bytes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

namespace scraper {
namespace {

using Stops = StopBytes<'\0', '<', '&', '\r', '\n', '/'>;

// The first stop byte from `p` on, by the definition.
std::int64_t firstStop(const std::string& b, std::int64_t p) {
  while (!in(Stops::table, b[static_cast<std::size_t>(p)])) ++p;
  return p;
}

// Windows as the tokenizer has them: plain bytes (high bytes included) with
// stop bytes at random distances, from none for 40 bytes to every byte, and
// a stop byte as the last one, the sentinel. Both scans must find the same
// byte from every start, whatever the alignment, on both sides of a
// sixteen-byte step and right before the sentinel.
TEST(StopBytes, TheWideAndTheScalarScanFindTheFirstStopByte) {
  std::mt19937 random(7);
  const std::string stops = std::string("<&\r\n/") + '\0';
  for (int round = 0; round < 200; ++round) {
    const std::size_t size = 1 + random() % 200;
    const unsigned density = 1 + random() % 40;
    std::string window(size, 'a');
    for (char& c : window) {
      c = random() % density == 0 ? stops[random() % stops.size()]
                                  : static_cast<char>("ab;>=\"' \t\x80\xff"[random() % 12]);
    }
    window.back() = "/\n\r"[random() % 3];
    const auto last = static_cast<std::int64_t>(size - 1);
    for (std::int64_t p = 0; p <= last; ++p) {
      const std::int64_t expected = firstStop(window, p);
      ASSERT_EQ(Stops::findScalar(window.data(), p), expected) << "round " << round << " p " << p;
      ASSERT_EQ(Stops::find(window.data(), p, last), expected) << "round " << round << " p " << p;
    }
  }
}

TEST(StopBytes, AClassHoldsExactlyItsBytes) {
  for (int b = 0; b < 256; ++b) {
    const char c = static_cast<char>(b);
    const bool listed = c == '\0' || c == '<' || c == '&' || c == '\r' || c == '\n' || c == '/';
    EXPECT_EQ(in(Stops::table, c), listed) << b;
  }
}

}  // namespace
}  // namespace scraper
