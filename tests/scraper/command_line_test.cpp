// The informational options: which command lines ask for them, and what the
// installed program prints for them.
#include "scraper/command_line.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "run_program.h"

namespace scraper {
namespace {

std::optional<std::string> requested(std::vector<const char*> args) {
  args.insert(args.begin(), "scraper");
  return informationRequested(static_cast<int>(args.size()), args.data());
}

TEST(CommandLine, OnlyALoneOptionIsAnswered) {
  EXPECT_EQ(requested({"--help"}), std::string(helpText()));
  EXPECT_EQ(requested({"--version"}), versionText());
  // Everything else runs the program, its arguments ignored as before.
  const std::vector<std::vector<const char*>> runs = {
      {},
      {"--help", "--version"},
      {"--version", "x"},
      {"x", "--help"},
      {"-h"},
      {"-v"},
      {"--HELP"},
      {"--help="},
      {"help"},
      {""},
  };
  for (const auto& args : runs) {
    EXPECT_EQ(requested(args), std::nullopt) << args.size() << (args.empty() ? "" : args[0]);
  }
}

TEST(CommandLine, VersionIsTheProjectsAndMatchesTheManualPage) {
  EXPECT_EQ(versionText(), "scraper " SCRAPER_TEST_PROJECT_VERSION "\n");
  std::ifstream manual(SCRAPER_TEST_SOURCE_DIR "/doc/scraper.1");
  ASSERT_TRUE(manual) << "doc/scraper.1 not found";
  std::string header;
  std::getline(manual, header);
  EXPECT_NE(header.find("\"scraper " SCRAPER_TEST_PROJECT_VERSION "\""), std::string::npos)
      << header;
}

// The Debian packages take their version from debian/changelog's first line.
TEST(CommandLine, VersionMatchesTheDebianChangelog) {
  std::ifstream changelog(SCRAPER_TEST_SOURCE_DIR "/debian/changelog");
  ASSERT_TRUE(changelog) << "debian/changelog not found";
  std::string top;
  std::getline(changelog, top);
  EXPECT_EQ(top.substr(0, top.find(')') + 1), "scraper (" SCRAPER_TEST_PROJECT_VERSION ")") << top;
}

TEST(CommandLine, HelpNamesWhatAUserNeeds) {
  std::string_view help = helpText();
  for (std::string_view needed : {"Usage: scraper", "standard input", "Exit status: 0", " 1 ",
                                  "signal", "timeout(1)", "--version", "man scraper"}) {
    EXPECT_NE(help.find(needed), std::string_view::npos) << needed;
  }
  // Short enough for one screen, and no line wider than a terminal.
  std::istringstream lines{std::string(help)};
  int count = 0;
  for (std::string line; std::getline(lines, line); ++count) {
    EXPECT_LE(line.size(), 79u) << line;
  }
  EXPECT_LE(count, 24);
}

TEST(Program, HelpAndVersionPrintAndExitWithoutReadingTheAddress) {
  using testing::programPath;
  using testing::runProgram;
  struct Case {
    const char* option;
    std::string out;
  };
  const Case cases[] = {{"--help", std::string(helpText())}, {"--version", versionText()}};
  for (const Case& c : cases) {
    // An address on standard input stays unread: no prompt, no fetch.
    testing::ProgramResult r = runProgram({programPath(), c.option}, "http://127.0.0.1:1/\n");
    EXPECT_EQ(r.out, c.out) << c.option;
    EXPECT_EQ(r.err, "") << c.option;
    ASSERT_TRUE(r.exited()) << c.option;
    EXPECT_EQ(r.exitCode(), 0) << c.option;
  }
  // With anything beside it the option is an ignored argument, as any other.
  testing::ProgramResult r = runProgram({programPath(), "--help", "more"}, "");
  EXPECT_EQ(r.out, "URL:\n");
  EXPECT_TRUE(r.err.ends_with("Error: unhandled exception: EOF reached [EOFError]\n")) << r.err;
  EXPECT_TRUE(r.exited() && r.exitCode() == 1);
}

}  // namespace
}  // namespace scraper
