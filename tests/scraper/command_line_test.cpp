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

CommandLine parsed(std::vector<const char*> args) {
  args.insert(args.begin(), "scraper");
  return parseCommandLine(static_cast<int>(args.size()), args.data());
}

TEST(CommandLine, HelpAndVersionWinOverTheRestOfAValidLine) {
  struct Case {
    std::vector<const char*> args;
    bool help, version;
  };
  const Case cases[] = {
      {{}, false, false},
      {{"--help"}, true, false},
      {{"-h"}, true, false},
      {{"--version"}, false, true},
      {{"--version", "--help"}, true, true},
      {{"-e", "div/a@href", "-p", "x", "--values", "--help"}, true, false},
  };
  for (const Case& c : cases) {
    CommandLine line = parsed(c.args);
    EXPECT_EQ(line.usageError, "") << c.args.size();
    EXPECT_EQ(line.help, c.help) << c.args.size();
    EXPECT_EQ(line.version, c.version) << c.args.size();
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
  // Every option, and an example run of each that takes part in a run.
  for (std::string_view needed :
       {"Usage: scraper", "standard input", "Exit status: 0", " 1 ", "2 for a wrong command line",
        "signal", "timeout(1)", "--version", "man scraper", "-e, --extract", "-p, --page",
        "--values", "-h, --help", "scraper -p page.html -e div/a@href -e ul/li",
        "| scraper -p - -e li/a@href", "--values | sort -u"}) {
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
}

}  // namespace
}  // namespace scraper
