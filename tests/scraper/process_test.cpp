// The real program, end to end on its console: prompt, echo, failure
// reports and signals.
#include <gtest/gtest.h>
#include <signal.h>

#include <regex>
#include <string>

#include "run_program.h"

namespace scraper {
namespace {

using testing::ProgramResult;
using testing::programPath;
using testing::runProgram;

// A trace line: a relative source path, an optional line, the operation.
const std::regex kTraceLine(R"((src/[a-z_/]+\.(cpp|h)(\(\d+\))? +\w+\n)+)");

TEST(Program, EmptyInputPromptsThenReportsEOF) {
  ProgramResult r = runProgram({programPath()}, "");
  EXPECT_EQ(r.out, "URL:\n");
  const std::string tail = "Error: unhandled exception: EOF reached [EOFError]\n";
  ASSERT_TRUE(r.err.ends_with(tail)) << r.err;
  std::string trace = r.err.substr(0, r.err.size() - tail.size());
  EXPECT_TRUE(std::regex_match(trace, kTraceLine)) << trace;
  EXPECT_NE(trace.find("readLine"), std::string::npos) << trace;
  ASSERT_TRUE(r.exited());
  EXPECT_EQ(r.exitCode(), 1);
}

TEST(Program, AddressLineIsEchoedAsRead) {
  struct Case {
    std::string input;
    std::string echoed;
    std::string error;  // how the fetch of that address fails
  };
  const std::string noScheme = "No uri scheme supplied. [ValueError]\n";
  const Case cases[] = {
      {"noscheme", "noscheme", noScheme},                  // no line end: taken whole
      {"noscheme\r\n", "noscheme", noScheme},              // CR LF removed
      {"  spaced  \n", "  spaced  ", noScheme},            // nothing trimmed
      {"\n", "", noScheme},                                // the empty address
      {"first\nsecond\n", "first", noScheme},              // one line only
      // A CR elsewhere stays and reaches the fetch, which refuses it.
      {"http://h/\rx\n", "http://h/\rx",
       "url shouldn't contain any newline characters [AssertionDefect]\n"},
  };
  for (const Case& c : cases) {
    ProgramResult r = runProgram({programPath()}, c.input);
    EXPECT_EQ(r.out, "URL:\ngiven url is: " + c.echoed + "\n") << c.input;
    EXPECT_NE(r.err.find("\nError: unhandled exception: "), std::string::npos) << r.err;
    EXPECT_TRUE(r.err.ends_with(c.error)) << r.err;
    EXPECT_TRUE(r.exited() && r.exitCode() == 1);
  }
}

TEST(Program, PasswordIsNotEchoed) {
  ProgramResult r = runProgram({programPath()}, "ftp://user:hunter2@127.0.0.1:1/x\n");
  EXPECT_EQ(r.out.substr(0, r.out.find('\n', 5) + 1),
            "URL:\ngiven url is: ftp://user:***@127.0.0.1:1/x\n");
  EXPECT_EQ(r.out.find("hunter2"), std::string::npos);
  EXPECT_EQ(r.err.find("hunter2"), std::string::npos);
}

TEST(Program, CtrlCAtThePromptReportsAndDiesBySigint) {
  ProgramResult r = runProgram(
      {programPath()}, "", "URL:\n", [](pid_t pid) { kill(pid, SIGINT); }, /*closeInput=*/false);
  EXPECT_EQ(r.out, "URL:\n");
  ASSERT_TRUE(r.signalled()) << r.err;
  EXPECT_EQ(r.signal(), SIGINT);
  const std::string tail = "SIGINT: Interrupted by Ctrl-C.\n";
  ASSERT_TRUE(r.err.starts_with("Traceback (most recent call last)\n")) << r.err;
  ASSERT_TRUE(r.err.ends_with(tail)) << r.err;
  std::string chain = r.err.substr(34, r.err.size() - 34 - tail.size());
  EXPECT_TRUE(std::regex_match(chain, kTraceLine)) << chain;
}

}  // namespace
}  // namespace scraper
