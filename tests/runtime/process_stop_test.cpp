#include "scraper/runtime/process_stop.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <limits>
#include <new>

#include "scraper/runtime/call_frame.h"

namespace scraper {
namespace {

#if defined(__SANITIZE_ADDRESS__)
#define SCRAPER_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SCRAPER_UNDER_ASAN 1
#endif
#endif

TEST(SignalMessage, Table) {
  EXPECT_EQ(signalMessage(SIGINT), "SIGINT: Interrupted by Ctrl-C.");
  EXPECT_EQ(signalMessage(SIGSEGV), "SIGSEGV: Illegal storage access. (Attempt to read from nil?)");
  EXPECT_EQ(signalMessage(SIGABRT), "SIGABRT: Abnormal termination.");
  EXPECT_EQ(signalMessage(SIGFPE), "SIGFPE: Arithmetic error.");
  EXPECT_EQ(signalMessage(SIGILL), "SIGILL: Illegal operation.");
  EXPECT_EQ(signalMessage(SIGPIPE), "SIGPIPE: Pipe closed.");
  EXPECT_EQ(signalMessage(SIGUSR1), "unknown signal");
}

TEST(SignalReportDeathTest, AbortWritesTheChainAndDiesBySignal) {
  EXPECT_EXIT(
      {
        registerSignalHandler();
        SCRAPER_NAMED_FRAME(frame, "aborting");
        frame.setLine(5);
        std::abort();
      },
      testing::KilledBySignal(SIGABRT),
      "Traceback \\(most recent call last\\)\n"
      "tests/runtime/process_stop_test.cpp\\(5\\) +aborting\n"
      "SIGABRT: Abnormal termination\\.\n");
}

#if !defined(SCRAPER_UNDER_ASAN)
// Runs off the stack when `limit` is larger than the stack can hold; not a
// tail call.
int overflow(volatile int* depth, int limit) {
  volatile char pad[512];
  pad[0] = static_cast<char>(*depth);
  *depth = *depth + 1;
  if (*depth >= limit) return pad[0];
  return overflow(depth, limit) + pad[0];
}

TEST(SignalReportDeathTest, StackOverflowIsReportedFromTheAlternateStack) {
  EXPECT_EXIT(
      {
        registerSignalHandler();
        SCRAPER_FRAME("overflowing");
        volatile int depth = 0;
        overflow(&depth, 1 << 30);
      },
      testing::KilledBySignal(SIGSEGV),
      "overflowing\nSIGSEGV: Illegal storage access\\. \\(Attempt to read from nil\\?\\)\n");
}

// Keeps the failing allocation observable, so no compiler may drop it.
void* volatile gAllocation;
// Half the address space plus one byte, which malloc never grants, on
// 32-bit machines as well. Read at run time, so no compiler warns about
// the size.
volatile std::size_t gImpossibleSize = std::numeric_limits<std::size_t>::max() / 2 + 1;

TEST(OutOfMemoryDeathTest, FailedAllocationEndsWithStatus1) {
  EXPECT_EXIT(
      {
        installOutOfMemoryHandler();
        gAllocation = ::operator new(gImpossibleSize);
      },
      testing::ExitedWithCode(1), "^out of memory\n$");
}
#endif

TEST(SignalReport, SigpipeIsIgnored) {
  registerSignalHandler();
  struct sigaction current {};
  sigaction(SIGPIPE, nullptr, &current);
  EXPECT_EQ(current.sa_handler, SIG_IGN);
}

}  // namespace
}  // namespace scraper
