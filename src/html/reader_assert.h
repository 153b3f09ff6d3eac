// Assertions on the reader's hot paths. SCRAPER_ASSERT builds its report
// string inline, and a function holding that string gets a stack guard and
// a larger frame on every call; here the report is built out of line, with
// the same message, file and line.
#pragma once

namespace scraper {

// Ends the run with the AssertionDefect of `condition` at `file`(`line`).
[[noreturn]] void readerDefect(const char* file, int line, const char* condition);

}  // namespace scraper

#define SCRAPER_READER_ASSERT(condition)                              \
  do {                                                                \
    if (!(condition)) [[unlikely]]                                    \
      ::scraper::readerDefect(__FILE__, __LINE__, #condition);        \
  } while (false)
