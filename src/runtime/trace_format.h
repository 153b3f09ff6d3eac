// Trace formatting shared by the heap-based report and the signal handler.
// `Sink` needs one member: append(const char* bytes, std::size_t length).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "scraper/runtime/detail/call_frame.h"

namespace scraper::detail {

inline constexpr std::size_t kTraceColumn = 25;
inline constexpr std::size_t kWholeChainLimit = 128;
inline constexpr std::size_t kOutermostKept = 31;
inline constexpr std::size_t kInnermostKept = 96;

// Writes the decimal digits of `n` into the end of `digits` and returns the
// index of the first one; `digits` must hold 21 bytes.
inline std::size_t formatDecimal(std::int64_t n, char (&digits)[21]) {
  std::uint64_t magnitude = n < 0 ? 0 - static_cast<std::uint64_t>(n) : static_cast<std::uint64_t>(n);
  std::size_t at = sizeof digits;
  do {
    digits[--at] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (n < 0) digits[--at] = '-';
  return at;
}

template <typename Sink>
void appendDecimalTo(Sink& sink, std::int64_t n) {
  char digits[21];
  std::size_t first = formatDecimal(n, digits);
  sink.append(digits + first, sizeof digits - first);
}

template <typename Sink>
void appendTraceLineTo(Sink& sink, const char* file, std::size_t fileLength, std::int64_t line,
                       const char* operation, std::size_t operationLength) {
  std::size_t written = fileLength;
  sink.append(file, fileLength);
  if (line > 0) {
    char digits[21];
    std::size_t first = formatDecimal(line, digits);
    sink.append("(", 1);
    sink.append(digits + first, sizeof digits - first);
    sink.append(")", 1);
    written += 2 + (sizeof digits - first);
  }
  std::size_t blanks = written < kTraceColumn ? kTraceColumn - written : 1;
  static constexpr char kBlanks[kTraceColumn + 1] = "                         ";
  sink.append(kBlanks, blanks);
  sink.append(operation, operationLength);
  sink.append("\n", 1);
}

template <typename Sink>
void appendFrameLine(Sink& sink, const CallFrame* frame) {
  appendTraceLineTo(sink, frame->file(), std::strlen(frame->file()), frame->line(),
                    frame->operation(), std::strlen(frame->operation()));
}

// Appends the chain whose innermost frame is `innermost`. `scratch` must
// have room for kMaxCallDepth + 1 pointers; it keeps the chain in order.
template <typename Sink>
void appendChainTo(Sink& sink, const CallFrame* innermost, const CallFrame** scratch) {
  if (innermost == nullptr) {
    static constexpr char kNone[] = "No stack traceback available\n";
    sink.append(kNone, sizeof kNone - 1);
    return;
  }
  static constexpr char kHeader[] = "Traceback (most recent call last)\n";
  sink.append(kHeader, sizeof kHeader - 1);
  std::size_t count = 0;
  for (const CallFrame* f = innermost; f != nullptr && count <= kMaxCallDepth; f = f->caller()) {
    scratch[count++] = f;
  }
  // scratch holds innermost first; print outermost first.
  if (count <= kWholeChainLimit) {
    for (std::size_t i = count; i-- > 0;) appendFrameLine(sink, scratch[i]);
    return;
  }
  for (std::size_t i = count; i-- > count - kOutermostKept;) appendFrameLine(sink, scratch[i]);
  sink.append("(", 1);
  appendDecimalTo(sink, static_cast<std::int64_t>(count - (kWholeChainLimit - 1)));
  static constexpr char kOmitted[] = " calls omitted) ...\n";
  sink.append(kOmitted, sizeof kOmitted - 1);
  for (std::size_t i = kInnermostKept; i-- > 0;) appendFrameLine(sink, scratch[i]);
}

}  // namespace scraper::detail
