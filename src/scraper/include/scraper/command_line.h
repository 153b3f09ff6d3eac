// The program's two informational options. `--help` and `--version` count
// only when given alone; any other command line is ignored and the program
// runs as usual.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace scraper {

// The text to print instead of running when the command line is exactly
// `--help` or `--version`; nothing for any other command line.
std::optional<std::string> informationRequested(int argc, const char* const* argv);

// The usage text printed for `--help`.
std::string_view helpText();

// The line printed for `--version`: the program name and its version.
std::string versionText();

// Writes `text` to standard output; 0 once it is all written, 1 otherwise.
int printInformation(std::string_view text);

}  // namespace scraper
