#include "scraper/command_line.h"

#include <unistd.h>

#include "scraper/runtime/detail/fd_write.h"

#ifndef SCRAPER_VERSION
#error "SCRAPER_VERSION is set by the build from the project version"
#endif

namespace scraper {

namespace {

constexpr std::string_view kHelp =
    "Usage: scraper\n"
    "       scraper --help | --version\n"
    "\n"
    "Prints \"URL:\", reads one web address from standard input, fetches that page\n"
    "(http or https, up to five redirects) and prints what its four built-in\n"
    "descriptors find: the a elements inside div elements, each in an indented\n"
    "markup form, with \"found key: href\" after each one that has an href.\n"
    "\n"
    "  echo https://www.debian.org/ | scraper\n"
    "\n"
    "One page per run. There is no time limit; use timeout(1) to set one.\n"
    "\n"
    "Exit status: 0 after a complete run; 1 after a failure, which is reported\n"
    "on standard error; after Ctrl-C or another fatal signal the program ends\n"
    "by that signal, with a report on standard error.\n"
    "\n"
    "  --help      print this text and exit\n"
    "  --version   print the version and exit\n"
    "\n"
    "Other arguments, and these two given with anything else, are ignored.\n"
    "Manual page: man scraper (doc/scraper.1 in the sources).\n";

}  // namespace

std::optional<std::string> informationRequested(int argc, const char* const* argv) {
  if (argc != 2) return std::nullopt;
  std::string_view option = argv[1];
  if (option == "--help") return std::string(helpText());
  if (option == "--version") return versionText();
  return std::nullopt;
}

std::string_view helpText() {
  return kHelp;
}

std::string versionText() {
  return std::string("scraper ") + SCRAPER_VERSION + "\n";
}

int printInformation(std::string_view text) {
  return writeAll(STDOUT_FILENO, text) ? 0 : 1;
}

}  // namespace scraper
