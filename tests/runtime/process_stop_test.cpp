#include "scraper/runtime/detail/process_stop.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <limits>
#include <new>
#include <string>
#include <thread>

#include "scraper/runtime/detail/call_frame.h"
#include "scraper/runtime/detail/raise.h"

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

// A frame name long enough that a chain of 40 makes a report of about
// 10 KB, more than the pipe below holds.
constexpr const char* kLongName =
    "reporting_with_a_long_operation_name_0123456789_0123456789_0123456789_0123456789_"
    "0123456789_0123456789_0123456789_0123456789_0123456789_0123456789_0123456789_0123456789";

[[noreturn]] void raiseUnder(int frames, int signal) {
  SCRAPER_FRAME(kLongName);
  if (frames > 1) raiseUnder(frames - 1, signal);
  ::raise(signal);
  std::_Exit(0);
}

std::size_t occurrences(const std::string& text, std::string_view piece) {
  std::size_t n = 0;
  for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
  return n;
}

TEST(SignalReport, SecondSignalDuringTheReportWaitsForItsEnd) {
  constexpr int kFrames = 40;
  // SIGILL, SIGFPE and SIGSEGV sent from outside are left out: an emulator
  // such as qemu-user takes them for faults of its own.
  const std::pair<int, int> cases[] = {{SIGABRT, SIGINT}, {SIGINT, SIGABRT}};
  for (auto [first, second] : cases) {
    SCOPED_TRACE(std::string(signalMessage(first)) + " then " + std::string(signalMessage(second)));
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    // One page: the handler's write blocks once it is full.
    ASSERT_GT(::fcntl(pipeEnds[0], F_SETPIPE_SZ, 4096), 0);
    const int capacity = ::fcntl(pipeEnds[0], F_GETPIPE_SZ);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::dup2(pipeEnds[1], STDERR_FILENO);
      ::close(pipeEnds[0]);
      ::close(pipeEnds[1]);
      rlimit noCore{0, 0};
      ::setrlimit(RLIMIT_CORE, &noCore);
      registerSignalHandler();
      raiseUnder(kFrames, first);
    }
    ::close(pipeEnds[1]);

    // Wait (at most ten seconds) until the report fills the pipe: the
    // handler is then inside its write.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    int buffered = 0;
    while (buffered < capacity && std::chrono::steady_clock::now() < deadline) {
      ::ioctl(pipeEnds[0], FIONREAD, &buffered);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(buffered, capacity) << "the report never filled the pipe";
    ::kill(child, second);
    // Time for the second signal to be delivered, if it is not blocked.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));

    std::string report;
    char block[4096];
    for (;;) {
      pollfd readable{pipeEnds[0], POLLIN, 0};
      if (::poll(&readable, 1, 10'000) <= 0) break;
      ssize_t n = ::read(pipeEnds[0], block, sizeof block);
      if (n <= 0) break;
      report.append(block, static_cast<std::size_t>(n));
    }
    ::close(pipeEnds[0]);
    int status = 0;
    ::kill(child, SIGKILL);  // only if it is still there after ten silent seconds
    ASSERT_EQ(::waitpid(child, &status, 0), child);

    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), first);
    EXPECT_EQ(occurrences(report, "Traceback (most recent call last)\n"), 1u) << report;
    EXPECT_EQ(occurrences(report, kLongName), static_cast<std::size_t>(kFrames));
    // The report ends with the first signal's message (an emulator may add
    // a line of its own about the signal after it).
    EXPECT_EQ(occurrences(report, std::string(kLongName) + "\n" +
                                      std::string(signalMessage(first)) + "\n"),
              1u)
        << report;
    EXPECT_EQ(occurrences(report, signalMessage(second)), 0u);
  }
}

TEST(SignalReport, SigpipeIsIgnored) {
  registerSignalHandler();
  struct sigaction current {};
  sigaction(SIGPIPE, nullptr, &current);
  EXPECT_EQ(current.sa_handler, SIG_IGN);
}

}  // namespace
}  // namespace scraper
