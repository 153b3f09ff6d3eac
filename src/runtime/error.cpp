/*
 * Builds the errors the libraries throw and fills in their traces. The raising functions other
 * than reraise create an Error, let recordTrace copy the thread's CallFrame chain into it, and
 * only then throw, because unwinding destroys the frames. raiseAt first moves the innermost frame
 * to the raise position, while raise leaves its line as it stands.
 */
#include "scraper/runtime/error.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "scraper/runtime/detail/call_frame.h"
#include "scraper/runtime/detail/raise.h"

namespace scraper {

namespace {

void appendChain(std::vector<TraceEntry>& trace) {
  // Marks where this section starts, so that the reversal leaves earlier entries alone: with two
  // entries and an opening marker present, first is 3.
  std::size_t first = trace.size();
  for (const CallFrame* f = CallFrame::current(); f != nullptr; f = f->caller()) {
    trace.push_back(TraceEntry{f->operation(), f->line(), f->file()});
  }
  // The chain is walked innermost first; traces are kept outermost first.
  std::reverse(trace.begin() + static_cast<std::ptrdiff_t>(first), trace.end());
}

}  // namespace

std::string_view kindName(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::ekValueError: return "ValueError";
    case ErrorKind::ekIOError: return "IOError";
    case ErrorKind::ekEOFError: return "EOFError";
    case ErrorKind::ekOSError: return "OSError";
    case ErrorKind::ekProtocolError: return "ProtocolError";
    case ErrorKind::ekHttpRequestError: return "HttpRequestError";
    case ErrorKind::ekSslError: return "SslError";
    case ErrorKind::ekLibraryError: return "LibraryError";
    case ErrorKind::ekAssertionDefect: return "AssertionDefect";
    case ErrorKind::ekIndexDefect: return "IndexDefect";
    case ErrorKind::ekTimeoutError: return "TimeoutError";
    case ErrorKind::ekCallDepthError: return "CallDepthError";
  }
  return "Error";
}

Error::Error(ErrorKind kind, std::string message) : kind_(kind), message_(std::move(message)) {}

void Error::recordTrace() {
  // An empty trace counts as a first raise, so an error first raised with no active frame gets no
  // markers the next time either.
  if (trace_.empty()) {
    appendChain(trace_);
    return;
  }
  if (CallFrame::current() == nullptr) return;
  trace_.push_back(TraceEntry{"", kReraiseOpenLine, ""});
  appendChain(trace_);
  trace_.push_back(TraceEntry{"", kReraiseCloseLine, ""});
}

void raise(ErrorKind kind, std::string message) {
  Error error(kind, std::move(message));
  error.recordTrace();
  throw error;
}

void markRaisePosition(const char* file, int line) {
  CallFrame* innermost = CallFrame::current();
  // The text is compared because equal file names may be separate literals. A frame from another
  // file keeps its line, as this one would not belong to it.
  if (innermost != nullptr && std::strcmp(innermost->file(), file) == 0) innermost->setLine(line);
}

void raiseAt(const char* file, int line, ErrorKind kind, std::string message) {
  raiseErrorAt(file, line, Error(kind, std::move(message)));
}

void reraise(Error& error) {
  error.recordTrace();
  // A bare throw continues the exception being handled, so the section added through the reference
  // travels with it; outside a handler it calls std::terminate.
  throw;
}

std::string osErrorMessage(int errorNumber, std::string_view info) {
  std::string message;
  if (errorNumber != 0) {
    char buffer[256];
    // The GNU strerror_r returns the text, which may not be in `buffer`.
    message = strerror_r(errorNumber, buffer, sizeof buffer);
  }
  if (!info.empty()) {
    // With errorNumber 0 the message is still empty here, so info "x" gives "Additional info: x"
    // without a leading line feed.
    if (!message.empty() && message.back() != '\n') message += '\n';
    message += "Additional info: ";
    message += info;
  }
  if (message.empty()) message = "unknown OS error";
  return message;
}

void raiseOSError(int errorNumber, std::string_view info) {
  raise(ErrorKind::ekOSError, osErrorMessage(errorNumber, info));
}

std::string assertionMessage(const char* file, int line, std::string_view condition,
                             std::string_view detail) {
  std::string message = file;
  message += '(';
  message += std::to_string(line);
  message += ") ";
  message += condition;
  if (!detail.empty()) {
    message += ' ';
    message += detail;
  }
  return message;
}

void raiseAssertion(const char* file, int line, std::string_view condition,
                    std::string_view detail) {
  raiseAt(file, line, ErrorKind::ekAssertionDefect,
          assertionMessage(file, line, condition, detail));
}

}  // namespace scraper
