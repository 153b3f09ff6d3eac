#include "scraper/runtime/detail/stack_trace.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>

#include "scraper/runtime/detail/call_frame.h"
#include "scraper/runtime/detail/process_stop.h"
#include "scraper/runtime/detail/raise.h"
#include "scraper/runtime/error.h"

namespace scraper {
namespace {

TEST(Decimal, Table) {
  struct Case {
    std::int64_t n;
    const char* text;
  };
  // The smallest 64-bit value has no positive counterpart, so a conversion that negated its input
  // first would overflow on the last row.
  const Case cases[] = {
      {0, "0"},
      {7, "7"},
      {-1, "-1"},
      {1234567890123, "1234567890123"},
      {std::numeric_limits<std::int64_t>::max(), "9223372036854775807"},
      {std::numeric_limits<std::int64_t>::min(), "-9223372036854775808"},
  };
  for (const Case& c : cases) {
    // The leading "x" proves that the digits are appended and that text already in the string
    // survives.
    std::string out = "x";
    appendDecimal(out, c.n);
    EXPECT_EQ(out, std::string("x") + c.text) << c.n;
  }
}

TEST(TraceLine, OperationStartsInColumn26UnlessTheFilePartIsTooLong) {
  struct Case {
    const char* file;
    std::int64_t line;
    const char* expected;
  };
  const Case cases[] = {
      // 10 characters of file and line: 15 blanks.
      {"ab.cpp", 12, "ab.cpp(12)               op\n"},
      // No line part for lines of 0 or less.
      {"ab.cpp", 0, "ab.cpp                   op\n"},
      {"ab.cpp", -3, "ab.cpp                   op\n"},
      // 24 characters: one blank.
      {"src/aaaaaaaaaaa.cpp", 123, "src/aaaaaaaaaaa.cpp(123) op\n"},
      // 25 characters or more: still exactly one blank.
      {"src/aaaaaaaaaaaa.cpp", 123, "src/aaaaaaaaaaaa.cpp(123) op\n"},
      {"src/a/very/long/path/name.cpp", 9, "src/a/very/long/path/name.cpp(9) op\n"},
  };
  for (const Case& c : cases) {
    std::string out;
    appendTraceLine(out, c.file, c.line, "op");
    EXPECT_EQ(out, c.expected);
  }
}

TEST(StackTrace, EmptyChainSaysSo) {
  std::string out;
  rawWriteStackTrace(out);
  EXPECT_EQ(out, "No stack traceback available\n");
}

// The lines given to setLine are the ones that must appear, not the lines where the frames were
// opened.
TEST(StackTrace, ChainIsWrittenOutermostFirstWithCurrentLines) {
  SCRAPER_NAMED_FRAME(outer, "outer");
  outer.setLine(10);
  SCRAPER_NAMED_FRAME(inner, "inner");
  inner.setLine(20);
  std::string out;
  rawWriteStackTrace(out);
  EXPECT_EQ(out,
            "Traceback (most recent call last)\n"
            "tests/runtime/stack_trace_test.cpp(10) outer\n"
            "tests/runtime/stack_trace_test.cpp(20) inner\n");
}

// Builds a chain of `depth` frames named f1 (outermost) to f<depth> and
// returns the trace text written at the innermost one.
std::string traceAtDepth(int depth, int level = 1) {
  // The names sit in one static string, each ended by a NUL, so the pointers handed to the frames
  // stay valid however deep the recursion goes. There are 200 of them, which makes 200 the largest
  // usable depth: further on, the search below runs out of terminators.
  static const std::string kNames = [] {
    std::string names;
    for (int i = 1; i <= 200; ++i) names += "f" + std::to_string(i) + '\0';
    return names;
  }();
  std::size_t at = 0;
  // Steps over one terminator per outer level. Level 3 skips "f1" and "f2" with their NULs and
  // lands at offset 6, the start of "f3".
  for (int i = 1; i < level; ++i) at = kNames.find('\0', at) + 1;
  // The frame is a local of this activation, so it is still open when the innermost call writes
  // the trace. Passing the level as the line number makes frame 5 print as t.cpp(5) with name f5,
  // the pairing frameLine reproduces.
  CallFrame frame(kNames.c_str() + at, "t.cpp", level);
  if (level < depth) return traceAtDepth(depth, level + 1);
  std::string out;
  rawWriteStackTrace(out);
  return out;
}

std::string frameLine(int i) {
  std::string line;
  appendTraceLine(line, "t.cpp", i, "f" + std::to_string(i));
  return line;
}

TEST(StackTrace, ChainOf128FramesIsWrittenWhole) {
  std::string expected = "Traceback (most recent call last)\n";
  for (int i = 1; i <= 128; ++i) expected += frameLine(i);
  EXPECT_EQ(traceAtDepth(128), expected);
}

// A shortened trace still has 128 frame or note lines: 31 outermost, the note, and 96 innermost.
// The 127 kept frames explain the count, so depth 129 omits 2 (frames 32 and 33, resuming at 129 -
// 95 = 34) and depth 200 omits 73.
TEST(StackTrace, LongerChainKeepsOutermost31AndInnermost96) {
  for (int depth : {129, 200}) {
    std::string expected = "Traceback (most recent call last)\n";
    for (int i = 1; i <= 31; ++i) expected += frameLine(i);
    expected += "(" + std::to_string(depth - 127) + " calls omitted) ...\n";
    for (int i = depth - 95; i <= depth; ++i) expected += frameLine(i);
    EXPECT_EQ(traceAtDepth(depth), expected) << depth;
  }
}

TEST(ErrorTrace, RaiseRecordsTheChainAndTheRaisingLine) {
  SCRAPER_NAMED_FRAME(frame, "operation");
  // The offset counts source lines down to the raise, so nothing may be inserted between this line
  // and that one without changing the 2.
  const int raiseLine = __LINE__ + 2;
  try {
    SCRAPER_RAISE(ekValueError, "bad value");
  } catch (const Error& e) {
    EXPECT_EQ(e.kind(), ErrorKind::ekValueError);
    EXPECT_EQ(e.kindName(), "ValueError");
    EXPECT_EQ(e.message(), "bad value");
    ASSERT_EQ(e.trace().size(), 1u);
    EXPECT_EQ(e.trace()[0].operation, "operation");
    EXPECT_EQ(e.trace()[0].file, "tests/runtime/stack_trace_test.cpp");
    EXPECT_EQ(e.trace()[0].line, raiseLine);
    return;
  }
  FAIL() << "nothing was raised";
}

// Callers that catch std::exception read the message as what().
TEST(ErrorTrace, WhatIsTheMessage) {
  try {
    SCRAPER_RAISE(ekIOError, "cannot read page.html");
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "cannot read page.html");
    return;
  }
  FAIL() << "nothing was raised";
}

void raiseInside() {
  SCRAPER_FRAME("raiseInside");
  SCRAPER_RAISE(ekOSError, "first");
}

// The five entries are the two frames open at the raise, an opening marker, the chain at the
// reraise, and a closing marker. By then raiseInside has been unwound, so the second section holds
// just "outer". The markers are recognised by their special line values.
TEST(ErrorTrace, ReraiseAppendsAMarkedSection) {
  SCRAPER_FRAME("outer");
  try {
    try {
      raiseInside();
    } catch (Error& e) {
      reraise(e);
    }
  } catch (const Error& e) {
    ASSERT_EQ(e.trace().size(), 5u);
    EXPECT_EQ(e.trace()[0].operation, "outer");
    EXPECT_EQ(e.trace()[1].operation, "raiseInside");
    EXPECT_EQ(e.trace()[2].line, kReraiseOpenLine);
    EXPECT_EQ(e.trace()[3].operation, "outer");
    EXPECT_EQ(e.trace()[4].line, kReraiseCloseLine);
    return;
  }
  FAIL() << "nothing was raised";
}

TEST(OsErrorMessage, Table) {
  struct Case {
    int number;
    const char* info;
    const char* message;
  };
  // Number 0 gives the "unknown" text when there is no detail, but with a detail that text is
  // dropped and the detail stands alone. A known number keeps its system text and puts the detail
  // on a second line.
  const Case cases[] = {
      {0, "", "unknown OS error"},
      {0, "Could not send all data.", "Additional info: Could not send all data."},
      {ECONNREFUSED, "", "Connection refused"},
      {ECONNREFUSED, "x", "Connection refused\nAdditional info: x"},
  };
  for (const Case& c : cases) EXPECT_EQ(osErrorMessage(c.number, c.info), c.message);
}

TEST(AssertionMessage, NamesTheConditionAndTheDetail) {
  try {
    int kind = 0;
    // The message quotes the text passed as the second argument, not the expression that was
    // evaluated. The line number between the parentheses is left unchecked, so moving this code
    // does not break the test.
    SCRAPER_ASSERT_TEXT(kind == 2, "n.k == xnElement", "Got xnText");
  } catch (const Error& e) {
    EXPECT_EQ(e.kind(), ErrorKind::ekAssertionDefect);
    EXPECT_TRUE(e.message().starts_with("tests/runtime/stack_trace_test.cpp("));
    EXPECT_TRUE(e.message().ends_with(") n.k == xnElement Got xnText")) << e.message();
    return;
  }
  FAIL() << "nothing was raised";
}

// A call with n opens n + 1 frames, because the call with 0 opens one as well.
void recurse(int n) {
  SCRAPER_FRAME("recurse");
  if (n > 0) recurse(n - 1);
}

TEST(CallDepthDeathTest, LimitEndsTheProcessWithStatus1AndTheReport) {
  // The test's frame is at depth 0, so the frame that would be at depth
  // 2000 is the 2001st: 2001 - 127 frames are left out of the report.
  EXPECT_EXIT(
      {
        setCallDepthStop(callDepthLimitReached);
        SCRAPER_FRAME("test");
        recurse(kMaxCallDepth);
      },
      testing::ExitedWithCode(1),
      "\\(1874 calls omitted\\) \\.\\.\\..*Error: call depth limit reached in a debug build "
      "\\(2000 function calls\\)\\. ");
}

// A frame that throws on entry at depth `throwAt` (counting from the
// caller's), after which the limit is reached further down.
void recurseThrowingAt(int n, int throwAt) {
  SCRAPER_FRAME("recurse");
  if (n == throwAt) throw std::runtime_error("own failure");
  if (n > 0) recurseThrowingAt(n - 1, throwAt);
}

TEST(CallDepth, PastTheLimitRaisesCallDepthErrorAndRestoresTheChain) {
  SCRAPER_FRAME("test");
  const CallFrame* const outer = CallFrame::current();
  for (int round = 0; round < 2; ++round) {
    try {
      recurse(kMaxCallDepth);
      ADD_FAILURE() << "no error";
    } catch (const Error& e) {
      EXPECT_EQ(e.kind(), ErrorKind::ekCallDepthError);
      EXPECT_EQ(e.kindName(), "CallDepthError");
      // Outermost first: this test, then one recurse per depth up to and
      // including the frame that was refused.
      ASSERT_EQ(e.trace().size(), static_cast<std::size_t>(kMaxCallDepth) + 1);
      EXPECT_EQ(e.trace().front().operation, "test");
      EXPECT_EQ(e.trace().back().operation, "recurse");
    }
    // The refused frame never completed its constructor: nothing of it is
    // left in the chain, so the next frames link to this test's again.
    EXPECT_EQ(CallFrame::current(), outer);
    recurse(10);
    EXPECT_EQ(CallFrame::current(), outer);
  }
  // Errors of the operations themselves unwind the chain as before.
  EXPECT_THROW(recurseThrowingAt(100, 50), std::runtime_error);
  EXPECT_EQ(CallFrame::current(), outer);
}

TEST(CallDepth, OneBelowTheLimitRuns) {
  SCRAPER_FRAME("test");
  // This opens 1999 frames on top of the test's own, 2000 together. The deepest is at depth 1999,
  // one short of the limit of 2000.
  recurse(kMaxCallDepth - 2);
  SUCCEED();
}

}  // namespace
}  // namespace scraper
