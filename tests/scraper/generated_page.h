// Pages generated from a seed, for comparing the reader's output between
// builds: nested known and unknown tags in mixed case, elements with many
// attributes (repeated names among them), character references, comments,
// CDATA, raw-text elements, stray end tags and line breaks of every kind.
#pragma once

#include <cstdint>
#include <string>

namespace scraper::testing {

// The page of `seed`: the same bytes on every machine and every run.
std::string generatedPage(std::uint32_t seed);

}  // namespace scraper::testing
