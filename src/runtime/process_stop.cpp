#include "scraper/runtime/detail/process_stop.h"

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>

#include "scraper/runtime/detail/call_frame.h"
#include "scraper/runtime/detail/fd_write.h"
#include "scraper/runtime/detail/raise.h"
#include "scraper/runtime/detail/stack_trace.h"
#include "trace_format.h"

#define SCRAPER_STRINGIFY_INNER(x) #x
#define SCRAPER_STRINGIFY(x) SCRAPER_STRINGIFY_INNER(x)

namespace scraper {

namespace {

// Storage owned by the signal handler alone: the interrupted code may be
// inside the allocator, so the report cannot use the heap.
struct FixedText {
  static constexpr std::size_t kCapacity = 64 * 1024;
  char bytes[kCapacity];
  std::size_t length = 0;
  void append(const char* data, std::size_t n) {
    for (std::size_t i = 0; i < n && length < kCapacity; ++i) bytes[length++] = data[i];
  }
};

FixedText gSignalText;
const CallFrame* gSignalScratch[static_cast<std::size_t>(kMaxCallDepth) + 1];
alignas(16) char gSignalStack[256 * 1024];

void newHandler() { outOfMemory(); }

}  // namespace

void callDepthLimitReached() {
  std::string text;
  rawWriteStackTrace(text);
  text +=
      "Error: call depth limit reached in a debug build (" SCRAPER_STRINGIFY(
          SCRAPER_MAX_CALL_DEPTH) " function calls). You can change it with "
                                  "-DSCRAPER_MAX_CALL_DEPTH=<int> but really try to avoid deep "
                                  "recursions instead.\n";
  showErrorMessage(text);
  std::fflush(nullptr);
  std::_Exit(1);
}

void outOfMemory() {
  static constexpr char kMessage[] = "out of memory\n";
  writeAll(STDERR_FILENO, {kMessage, sizeof kMessage - 1});
  std::_Exit(1);
}

void installOutOfMemoryHandler() { std::set_new_handler(newHandler); }

std::string_view signalMessage(int signal) {
  switch (signal) {
    case SIGINT: return "SIGINT: Interrupted by Ctrl-C.";
    case SIGSEGV: return "SIGSEGV: Illegal storage access. (Attempt to read from nil?)";
    case SIGABRT: return "SIGABRT: Abnormal termination.";
    case SIGFPE: return "SIGFPE: Arithmetic error.";
    case SIGILL: return "SIGILL: Illegal operation.";
    case SIGPIPE: return "SIGPIPE: Pipe closed.";
    default: return "unknown signal";
  }
}

// The handler runs with every reported signal blocked (see
// registerSignalHandler), so nothing else resets gSignalText while the report
// is built and written.
void signalHandler(int signal) {
  gSignalText.length = 0;
  detail::appendChainTo(gSignalText, CallFrame::current(), gSignalScratch);
  std::string_view message = signalMessage(signal);
  gSignalText.append(message.data(), message.size());
  gSignalText.append("\n", 1);
  writeAll(STDERR_FILENO, {gSignalText.bytes, gSignalText.length});
  // Raised while blocked, the signal waits; unblocking it alone delivers it
  // with the default action at once, before any other signal that arrived
  // during the report could run this handler again.
  ::signal(signal, SIG_DFL);
  ::raise(signal);
  sigset_t own;
  sigemptyset(&own);
  sigaddset(&own, signal);
  ::sigprocmask(SIG_UNBLOCK, &own, nullptr);
}

void registerSignalHandler() {
  stack_t alternate{};
  alternate.ss_sp = gSignalStack;
  alternate.ss_size = sizeof gSignalStack;
  ::sigaltstack(&alternate, nullptr);

  constexpr int kReported[] = {SIGINT, SIGSEGV, SIGABRT, SIGFPE, SIGILL};
  struct sigaction action {};
  action.sa_handler = signalHandler;
  sigemptyset(&action.sa_mask);
  for (int s : kReported) sigaddset(&action.sa_mask, s);
  action.sa_flags = SA_ONSTACK;
  for (int s : kReported) ::sigaction(s, &action, nullptr);
  ::signal(SIGPIPE, SIG_IGN);
}

}  // namespace scraper
