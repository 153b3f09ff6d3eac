// Not part of the API (our own libraries' seam, may change): raising errors
// with the trace of the call chain, and the assertions of preconditions.
#pragma once

#include <string>
#include <string_view>

#include "scraper/runtime/error.h"

namespace scraper {

// Raises a new error: records the chain and throws.
[[noreturn]] void raise(ErrorKind kind, std::string message);

// Raises a new error from a source position: the innermost frame, when it
// belongs to the same file, is moved to that line first.
[[noreturn]] void raiseAt(const char* file, int line, ErrorKind kind, std::string message);

// Raises `error`, an `Error` or an object of a class derived from it, from
// a source position as `raiseAt` does; the thrown object keeps its class.
template <class E>
[[noreturn]] void raiseErrorAt(const char* file, int line, E error);

// Moves the innermost frame to `line` when it belongs to `file`: what a
// raise does before it records the trace.
void markRaisePosition(const char* file, int line);

// Raises an error that was caught again. Must be called from the handler
// that caught `error`; the same object continues to unwind.
[[noreturn]] void reraise(Error& error);

// Builds an OSError message: the system text for `errorNumber` (when not 0),
// then "Additional info: " and `info` (when not empty) on a line of its own.
std::string osErrorMessage(int errorNumber, std::string_view info = {});

// Raises OSError with the message of `osErrorMessage`.
[[noreturn]] void raiseOSError(int errorNumber, std::string_view info = {});

template <class E>
void raiseErrorAt(const char* file, int line, E error) {
  markRaisePosition(file, line);
  error.recordTrace();
  throw error;
}

}  // namespace scraper

// Raises an error of the given kind at this source line.
#define SCRAPER_RAISE(kind, message) \
  ::scraper::raiseAt(__FILE__, __LINE__, ::scraper::ErrorKind::kind, (message))

// Ends the run with an AssertionDefect naming the failed condition; the
// message is "file(line) " followed by `conditionText` and, when given, a
// blank and `detail`. The report is built out of line: a function holding
// an assertion keeps no string of its own, and so no stack guard or larger
// frame on every call.
#define SCRAPER_ASSERT_TEXT(condition, conditionText, detail)                          \
  do {                                                                                 \
    if (!(condition)) [[unlikely]]                                                     \
      ::scraper::raiseAssertion(__FILE__, __LINE__, (conditionText), (detail));        \
  } while (false)

// The same with the condition's own source text.
#define SCRAPER_ASSERT(condition, detail) SCRAPER_ASSERT_TEXT(condition, #condition, detail)

namespace scraper {
// The message of a failed assertion: "file(line) condition detail".
std::string assertionMessage(const char* file, int line, std::string_view condition,
                             std::string_view detail);
// Raises the AssertionDefect of a failed condition at `file`(`line`), with
// the message of `assertionMessage`.
[[noreturn, gnu::cold]] void raiseAssertion(const char* file, int line, std::string_view condition,
                                            std::string_view detail);
}  // namespace scraper
