/*
 * Checks how lines are read from a stdio stream, how lines are written whole to a descriptor or a
 * string, and what text an unhandled error turns into. The failures come from the system itself: a
 * full device, a closed descriptor, a pipe with no reader, a timer signal that breaks into a read.
 * The tests share process-wide state, namely signal actions, the interval timer, the standard
 * output lock and the count of thread-exit registrations. A test that changes one of the first
 * three puts it back before it ends, and the count is compared only as a difference.
 */
#include "scraper/console.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "scraper/runtime/detail/call_frame.h"

namespace {

// Thread-exit destructors registered with the C library, counted here and
// handed on to it. The library allocates for each registration and aborts
// the process when that allocation fails, so no output path may need one.
std::atomic<int> gThreadExitRegistrations{0};

}  // namespace

// Defined in the program itself, this symbol is found before the C library's own, so registrations
// made through the dynamic linker arrive here first.
extern "C" int __cxa_thread_atexit_impl(void (*destructor)(void*), void* object, void* dso) {
  using Register = int (*)(void (*)(void*), void*, void*);
  // RTLD_NEXT skips this definition and finds the following one; a plain lookup could return this
  // function and recurse without end.
  static const auto next = reinterpret_cast<Register>(dlsym(RTLD_NEXT, "__cxa_thread_atexit_impl"));
  ++gThreadExitRegistrations;
  return next(destructor, object, dso);
}

namespace scraper {
namespace {

using namespace std::string_literals;

// An input stream over `bytes` that the test closes at the end.
struct MemoryInput {
  // The stream reads straight from the member `text`, not from the argument, so the bytes stay
  // valid for as long as the stream is open. An empty text asks for 0 + 1 = 1 byte, since fmemopen
  // may refuse a size of zero.
  explicit MemoryInput(const std::string& bytes)
      : text(bytes), file(fmemopen(text.empty() ? nullptr : text.data(), text.size() + !text.size(), "r")) {
    if (text.empty()) std::fgetc(file);  // leave an empty stream at its end
  }
  ~MemoryInput() { std::fclose(file); }
  // Declared before `file` because members are initialized in this order and `file` is opened on
  // this string's buffer.
  std::string text;
  std::FILE* file;
};

TEST(ReadLine, LineEnds) {
  struct Case {
    std::string input;
    std::string line;
  };
  // Only the line feed and one carriage return directly before it are dropped: "abc\r\r\n" keeps
  // its first CR, and a CR inside the line or a final line without LF is left alone. The `s`
  // suffix keeps the bytes after a NUL.
  const Case cases[] = {
      {"abc\n", "abc"},
      {"abc\r\n", "abc"},
      {"abc\r\r\n", "abc\r"},
      {"a\rb\n", "a\rb"},
      {"abc", "abc"},
      {"\n", ""},
      {"\r\n", ""},
      {" spaced \n", " spaced "},
      {"nul\0inside\n"s, "nul\0inside"s},
      {"first\nsecond\n", "first"},
  };
  for (const Case& c : cases) {
    MemoryInput in(c.input);
    EXPECT_EQ(readLine(in.file), c.line);
  }
}

TEST(ReadLine, LongLineIsReadWhole) {
  std::string longLine(300000, 'x');
  MemoryInput in(longLine + "\n");
  EXPECT_EQ(readLine(in.file), longLine);
}

// An empty line and the end of input must stay distinguishable: "\n" returns "", while no bytes at
// all raises.
TEST(ReadLine, EndOfInputBeforeAnyByteIsEOFError) {
  MemoryInput in("");
  try {
    readLine(in.file);
    FAIL() << "no error";
  } catch (const Error& e) {
    EXPECT_EQ(e.kind(), ErrorKind::ekEOFError);
    EXPECT_EQ(e.message(), "EOF reached");
  }
}

TEST(ReadLine, ReadErrorIsIOErrorWithErrno) {
  // Reading a stream opened for writing only fails with EBADF, which is errno 9 on Linux.
  std::FILE* writeOnly = std::fopen("/dev/null", "w");
  ASSERT_NE(writeOnly, nullptr);
  try {
    readLine(writeOnly);
    FAIL() << "no error";
  } catch (const Error& e) {
    EXPECT_EQ(e.kind(), ErrorKind::ekIOError);
    EXPECT_EQ(e.message(), "errno: 9 `Bad file descriptor`");
  }
  std::fclose(writeOnly);
}

// Does nothing, but has to exist: SIGALRM's default action would end the process, and an ignored
// signal would not interrupt the read.
void noteAlarm(int) {}

TEST(ReadLine, InterruptedReadIsRetried) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  struct sigaction action {};
  action.sa_handler = noteAlarm;  // no SA_RESTART: the read fails with EINTR
  struct sigaction previous {};
  sigaction(SIGALRM, &action, &previous);
  // The line comes after 300 ms and the alarm fires every 50 ms, so about five alarms go off while
  // the pipe is still empty.
  std::thread writer([fd = fds[1]] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    (void)!write(fd, "late line\n", 10);
  });
  itimerval every50ms{{0, 50000}, {0, 50000}};
  setitimer(ITIMER_REAL, &every50ms, nullptr);
  std::FILE* in = fdopen(fds[0], "r");
  std::string line;
  // An error is turned into text instead of leaving the test, because unwinding past the unjoined
  // `writer` would terminate the process and leave the timer running.
  try {
    line = readLine(in);
  } catch (const Error& e) {
    line = "raised: " + e.message();
  }
  // The timer stops before the old action returns; in the other order a late alarm could meet the
  // default action and kill the process.
  itimerval off{};
  setitimer(ITIMER_REAL, &off, nullptr);
  sigaction(SIGALRM, &previous, nullptr);
  writer.join();
  EXPECT_EQ(line, "late line");
  std::fclose(in);
  close(fds[1]);
}

TEST(EchoBinSafe, WritesPiecesAndOneLineFeed) {
  StringLineWriter out;
  // An empty piece adds nothing, and an empty list of pieces still writes its line feed.
  echoBinSafe(out, {"given url is: ", ""});
  echoBinSafe(out, {"a\0b"s, "c"});
  echoBinSafe(out, {});
  EXPECT_EQ(out.text(), "given url is: \na\0bc\n\n"s);
}

TEST(EchoBinSafe, OneWritePerLine) {
  // A packet socket keeps the boundary of every write.
  int fds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET, 0, fds), 0);
  FdLineWriter out(fds[1]);
  echoBinSafe(out, {"one ", "line"});
  echoBinSafe(out, {"two"});
  // Packets already queued stay readable after this close, and a missing one shows up as end of
  // file instead of a read that blocks.
  close(fds[1]);
  char buffer[64];
  ssize_t first = read(fds[0], buffer, sizeof buffer);
  EXPECT_EQ(std::string(buffer, static_cast<std::size_t>(first)), "one line\n");
  ssize_t second = read(fds[0], buffer, sizeof buffer);
  EXPECT_EQ(std::string(buffer, static_cast<std::size_t>(second)), "two\n");
  close(fds[0]);
}

// A thread's first lines register nothing to run at its exit; a per-thread
// std::string does (the check that the count is seen at all).
TEST(EchoBinSafe, RegistersNoThreadExitDestructor) {
  int seenByProbe = 0;
  int seenByLines = 0;
  // A fresh thread is needed because a thread_local registers its destructor once per thread, so
  // an earlier line on the main thread could hide a registration.
  std::thread([&] {
    int before = gThreadExitRegistrations;
    thread_local std::string probe;
    probe = "registered";
    seenByProbe = gThreadExitRegistrations - before;
    before = gThreadExitRegistrations;
    StringLineWriter out;
    echoBinSafe(out, {"given url is: ", "http://example.test/"});
    echoBinSafeLine(out, "line\n");
    seenByLines = gThreadExitRegistrations - before;
  }).join();
  EXPECT_EQ(seenByProbe, 1);
  EXPECT_EQ(seenByLines, 0);
}

TEST(FdLineWriter, FailedWriteRaisesIOErrorWithTheErrorNumber) {
  int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(full, 0);
  // Leaves a descriptor number that was valid a moment ago and is now closed, so writing to it
  // gives EBADF.
  int closed = dup(full);
  close(closed);
  struct Case {
    int fd;
    std::string message;
  };
  const Case cases[] = {
      {full, "errno: 28 `"s + strerror(ENOSPC) + "`"},
      {closed, "errno: 9 `"s + strerror(EBADF) + "`"},
  };
  for (const Case& c : cases) {
    FdLineWriter out(c.fd);
    try {
      echoBinSafe(out, {"URL:"});
      // Unlike FAIL, this does not return, so the remaining case still runs and `full` is closed.
      ADD_FAILURE() << "no error for " << c.message;
    } catch (const Error& e) {
      EXPECT_EQ(e.kind(), ErrorKind::ekIOError);
      EXPECT_EQ(e.message(), c.message);
    }
  }
  close(full);
}

TEST(FdLineWriter, ReaderGoneIsOutputClosed) {
  struct sigaction ignore{}, previous{};
  // With SIGPIPE ignored, writing to a pipe without a reader fails with EPIPE instead of ending
  // the process.
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, &previous);
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  close(fds[0]);
  FdLineWriter out(fds[1]);
  EXPECT_THROW(echoBinSafe(out, {"line"}), OutputClosed);
  close(fds[1]);
  sigaction(SIGPIPE, &previous, nullptr);
}

// A non-blocking pipe that fills: the writer waits for room and drops
// nothing, for lines that fit in the pipe and for lines longer than it,
// which it takes in parts.
TEST(FdLineWriter, FullNonBlockingPipeIsWaitedFor) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  ASSERT_EQ(fcntl(fds[1], F_SETFL, O_NONBLOCK), 0);
  fcntl(fds[1], F_SETPIPE_SZ, 4096);
  std::vector<std::string> lines;
  for (int i = 0; i < 300; ++i) {
    // Nine lines in ten take 1000 bytes with their line feed and the tenth takes 20001, well over
    // the 4096 bytes asked for the pipe. In all 270 * 1000 + 30 * 20001 = 870030 bytes pass
    // through.
    std::size_t length = i % 10 == 9 ? 20000 : 999;
    lines.push_back(std::string(length, static_cast<char>('a' + i % 26)) + "\n");
  }
  std::string expected;
  for (const std::string& line : lines) expected += line;
  std::string received;
  std::thread reader([&] {
    char buffer[1024];
    for (;;) {
      // The pause, with at most 1024 bytes taken per read, keeps the reader slower than the writer
      // so that the pipe really fills.
      std::this_thread::sleep_for(std::chrono::microseconds(200));
      ssize_t n = read(fds[0], buffer, sizeof buffer);
      if (n <= 0) break;
      received.append(buffer, static_cast<std::size_t>(n));
    }
  });
  FdLineWriter out(fds[1]);
  for (const std::string& line : lines) echoBinSafeLine(out, line);
  // Closing the write end gives the reader its end of file; without it the join below would wait
  // forever.
  close(fds[1]);
  reader.join();
  close(fds[0]);
  EXPECT_EQ(received.size(), expected.size());
  // Compared as a bool so that a mismatch does not print both long strings.
  EXPECT_TRUE(received == expected);
}

// With another thread in the process, a line waits for the standard output
// lock that thread holds.
TEST(EchoBinSafe, WaitsForTheStandardOutputLock) {
  // Ignores the text and records whether the lock holder had already set its flag when the line
  // was written.
  struct Watcher final : LineWriter {
    std::atomic<bool>* released;
    bool releasedAtWrite = false;
    void writeLine(std::string_view) override { releasedAtWrite = released->load(); }
  };
  std::atomic<bool> locked{false};
  std::atomic<bool> released{false};
  // The lock is held by a second thread because a stdio lock is recursive: the thread that owns it
  // can take it again without waiting.
  std::thread holder([&] {
    flockfile(stdout);
    locked = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // Set before the unlock, so a writer that waited must see true, while one that did not wait
    // would write during the 100 ms and see false.
    released = true;
    funlockfile(stdout);
  });
  while (!locked) std::this_thread::yield();
  Watcher out;
  out.released = &released;
  echoBinSafe(out, {"line"});
  holder.join();
  EXPECT_TRUE(out.releasedAtWrite);
}

TEST(UnhandledErrorReport, TraceThenErrorLine) {
  Error error(ErrorKind::ekValueError, "");
  {
    // The frame lives only in this block, so the report below has to come from the trace recorded
    // in the error.
    SCRAPER_NAMED_FRAME(frame, "outer");
    frame.setLine(7);
    error.recordTrace();
    error.recordTrace();  // raised again: a marked section
  }
  // The empty message leaves two spaces in "exception:  [ValueError]", one from each side of it.
  EXPECT_EQ(unhandledErrorReport(error),
            "tests/scraper/console_test.cpp(7) outer\n"
            "[[reraised from:\n"
            "tests/scraper/console_test.cpp(7) outer\n"
            "]]\n"
            "Error: unhandled exception:  [ValueError]\n");
}

TEST(UnhandledErrorReport, EmptyTraceUsesTheCurrentChain) {
  Error error(ErrorKind::ekEOFError, "EOF reached");
  EXPECT_EQ(unhandledErrorReport(error),
            "No stack traceback available\n"
            "Error: unhandled exception: EOF reached [EOFError]\n");
}

TEST(UnhandledErrorReport, ControlBytesOfTheMessageAreEscaped) {
  struct Case {
    const char* name;
    std::string message;
    std::string shown;
  };
  // An escaped byte becomes four characters, so 0x1b is shown as \x1b. The NUL case gives its
  // length, 5, because the literal would otherwise end at the NUL.
  const Case cases[] = {
      {"terminal title and clear screen", "404 \x1b]0;owned\x07\x1b[2J",
       "404 \\x1b]0;owned\\x07\\x1b[2J"},
      {"NUL, the last control byte and DEL", std::string("a\0b\x1f\x7f", 5), "a\\x00b\\x1f\\x7f"},
      {"TAB, CR and LF stay", "Invalid chunk size: \r\n\t", "Invalid chunk size: \r\n\t"},
      {"blank, printable and high bytes stay", " ~\x80\x9b\xff\xc3\xa9", " ~\x80\x9b\xff\xc3\xa9"},
      {"a backslash is not doubled", "\\x1b", "\\x1b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Error error(ErrorKind::ekHttpRequestError, c.message);
    EXPECT_EQ(unhandledErrorReport(error), "No stack traceback available\n"
                                           "Error: unhandled exception: " +
                                               c.shown + " [HttpRequestError]\n");
  }
}

}  // namespace
}  // namespace scraper
