// Text of call chains and traces.
//
// A trace line is the file name, "(line)" when the line is positive, blanks
// up to column 26 (at least one) and the operation name. A chain longer than
// 128 frames is shortened to its 31 outermost and 96 innermost frames.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace scraper {

// Appends the decimal form of `n` ("-" and the magnitude when negative).
void appendDecimal(std::string& out, std::int64_t n);

// Appends one trace line, with its line feed.
void appendTraceLine(std::string& out, std::string_view file, std::int64_t line,
                     std::string_view operation);

// Appends the text of the current chain with its header line.
void rawWriteStackTrace(std::string& out);

// Writes `text` to standard error, whole, and flushes it.
void showErrorMessage(std::string_view text);

}  // namespace scraper
