/*
 * Renders call chains and trace lines into strings by handing a sink to the shared formatting
 * functions, and writes finished text to standard error.
 */
#include "scraper/runtime/detail/stack_trace.h"

#include <unistd.h>

#include <cstdio>
#include <vector>

#include "scraper/runtime/detail/fd_write.h"
#include "trace_format.h"

namespace scraper {

namespace {

struct StringSink {
  std::string& out;
  void append(const char* bytes, std::size_t length) { out.append(bytes, length); }
};

}  // namespace

void appendDecimal(std::string& out, std::int64_t n) {
  StringSink sink{out};
  detail::appendDecimalTo(sink, n);
}

void appendTraceLine(std::string& out, std::string_view file, std::int64_t line,
                     std::string_view operation) {
  StringSink sink{out};
  detail::appendTraceLineTo(sink, file.data(), file.size(), line, operation.data(),
                            operation.size());
}

void rawWriteStackTrace(std::string& out) {
  StringSink sink{out};
  // Depths run from 0 to kMaxCallDepth, the last one linked while the depth stop runs, hence one
  // slot more than the limit.
  std::vector<const CallFrame*> scratch(static_cast<std::size_t>(kMaxCallDepth) + 1);
  detail::appendChainTo(sink, CallFrame::current(), scratch.data());
}

void showErrorMessage(std::string_view text) {
  // Text still buffered in stderr has to come out before the direct write.
  std::fflush(stderr);
  writeAll(STDERR_FILENO, text);
}

}  // namespace scraper
