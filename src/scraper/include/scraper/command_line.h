// The command line: the descriptors to run (-e), the page to read in place
// of a fetch (-p), the values alone (--values), and the informational
// options. A command line that asks for anything else, or asks wrongly, is
// a usage error, answered before the program reads or prints anything.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "scraper/descriptor.h"

namespace scraper {

// The exit status of a usage error.
inline constexpr int kUsageStatus = 2;

struct CommandLine {
  // --help (or -h): print the usage and exit, whatever else was given.
  bool help = false;
  // --version: print the version and exit.
  bool version = false;
  // The -e descriptors in the order given; empty for the compiled-in list.
  std::vector<Descriptor> descriptors;
  // The -p file ("-" for standard input); none to fetch the page.
  std::optional<std::string> page;
  // --values: print the attribute values alone.
  bool values = false;
  // Why the command line cannot run, as one line with no line feed (control
  // bytes escaped); empty when it can.
  std::string usageError;
};

// Reads argv[1] to argv[argc - 1].
CommandLine parseCommandLine(int argc, const char* const* argv);

// The descriptor that `-e argument` names: CONTEXT/ELEMENT or
// CONTEXT/ELEMENT@ATTRIBUTE, each part a name that the HTML reader can read
// (scraper/html/names.h), the element and context names ASCII-lower-cased
// as the reader stores them, the attribute name kept as written, the
// argument as written for its name. Nothing, with `problem` set, for any
// other argument.
std::optional<Descriptor> descriptorFromArgument(std::string_view argument, std::string& problem);

// The usage text printed for `--help`.
std::string_view helpText();

// The line printed for `--version`: the program name and its version.
std::string versionText();

// Writes `text` to standard output; 0 once it is all written, 1 otherwise.
int printInformation(std::string_view text);

// Writes "scraper: <error>; try 'scraper --help'" and a line feed to
// standard error; returns kUsageStatus.
int reportUsageError(std::string_view error);

}  // namespace scraper
