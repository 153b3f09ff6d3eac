// The error type of every scraper library.
//
// Every failure is raised as a `scraper::Error` (a std::exception): a kind,
// a message and a trace of the operations that were active when it was first
// raised. The trace is captured before the stack unwinds; raising the same
// error again from a handler appends a re-raise section bounded by the two
// marker lines. Out of memory is std::bad_alloc instead. No library ends
// its caller's process: past the call-depth limit they raise
// CallDepthError.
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
  ekTimeoutError,  // a network wait outlasted the fetch client's time limit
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

}  // namespace scraper
