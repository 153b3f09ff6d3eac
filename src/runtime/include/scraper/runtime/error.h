// Typed error values.
//
// Every failure of the program is raised as an `Error`: a kind, a message and
// a trace of the call frames that were active when it was first raised. The
// trace is captured before the stack unwinds; raising the same error again
// from a handler appends a re-raise section bounded by the two marker lines.
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

namespace scraper {

// The kinds of failure; their names are what the failure report prints.
enum class ErrorKind : std::uint8_t {
  ekValueError,
  ekIOError,
  ekEOFError,
  ekOSError,
  ekProtocolError,
  ekHttpRequestError,
  ekSslError,
  ekLibraryError,
  ekAssertionDefect,
  ekIndexDefect,
  ekCallDepthError,
};

// The printed name of a kind, e.g. "ValueError".
std::string_view kindName(ErrorKind kind);

// One line of a trace: an operation, the line it was at, its source file.
struct TraceEntry {
  std::string operation;
  std::int64_t line = 0;
  std::string file;
};

// Trace lines with these values open and close a re-raise section.
inline constexpr std::int64_t kReraiseOpenLine = -10;
inline constexpr std::int64_t kReraiseCloseLine = -100;

class Error : public std::exception {
 public:
  // An error not yet raised: its trace is empty.
  Error(ErrorKind kind, std::string message);

  ErrorKind kind() const { return kind_; }
  std::string_view kindName() const { return scraper::kindName(kind_); }
  const std::string& message() const { return message_; }
  const std::vector<TraceEntry>& trace() const { return trace_; }
  const char* what() const noexcept override { return message_.c_str(); }

  // Records the active call chain: the whole trace on the first raise, a
  // marked re-raise section on every later one.
  void recordTrace();

 private:
  ErrorKind kind_;
  std::string message_;
  std::vector<TraceEntry> trace_;
};

// Raises a new error: records the chain and throws.
[[noreturn]] void raise(ErrorKind kind, std::string message);

// Raises a new error from a source position: the innermost frame, when it
// belongs to the same file, is moved to that line first.
[[noreturn]] void raiseAt(const char* file, int line, ErrorKind kind, std::string message);

// Raises an error that was caught again. Must be called from the handler
// that caught `error`; the same object continues to unwind.
[[noreturn]] void reraise(Error& error);

// Builds an OSError message: the system text for `errorNumber` (when not 0),
// then "Additional info: " and `info` (when not empty) on a line of its own.
std::string osErrorMessage(int errorNumber, std::string_view info = {});

// Raises OSError with the message of `osErrorMessage`.
[[noreturn]] void raiseOSError(int errorNumber, std::string_view info = {});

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
