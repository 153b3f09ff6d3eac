/*
 * Turns argv into a CommandLine and supplies the texts and statuses for the informational options
 * and usage errors. parseCommandLine walks the arguments once: optionOf splits off an attached
 * value, and descriptorFromArgument turns a -e value into a Descriptor once nameProblem has
 * accepted its parts. Parsing prints nothing; the first problem stops it and comes back in
 * usageError, ready for reportUsageError.
 */
#include "scraper/command_line.h"

#include <unistd.h>

#include <utility>

#include "scraper/console.h"
#include "scraper/html/names.h"
#include "scraper/runtime/detail/ascii.h"
#include "scraper/runtime/detail/fd_write.h"

#ifndef SCRAPER_VERSION
#error "SCRAPER_VERSION is set by the build from the project version"
#endif

namespace scraper {

namespace {

constexpr std::string_view kHelp =
    "Usage: scraper [-e CONTEXT/ELEMENT[@ATTRIBUTE]]... [-p FILE] [--values]\n"
    "       scraper --help | --version\n"
    "\n"
    "Prints \"URL:\", reads one web address from standard input, fetches that page\n"
    "(http or https, up to five redirects) and prints what its descriptors find,\n"
    "by default the a elements inside div elements:\n"
    "  echo https://www.debian.org/ | scraper\n"
    "\n"
    "  -e, --extract CONTEXT/ELEMENT[@ATTRIBUTE]\n"
    "        run this descriptor in place of the built-in ones (repeatable, in\n"
    "        order): every ELEMENT inside a CONTEXT, and whether it has ATTRIBUTE\n"
    "          scraper -p page.html -e div/a@href -e ul/li\n"
    "  -p, --page FILE\n"
    "        read the page from FILE (- for standard input): no address, no fetch\n"
    "          curl -s https://www.debian.org/ | scraper -p - -e li/a@href\n"
    "  --values\n"
    "        print only the values of ATTRIBUTE found, one per line\n"
    "          scraper -p page.html -e div/a@href --values | sort -u\n"
    "  -h, --help   print this text and exit    --version   print the version\n"
    "\n"
    "Exit status: 0 after a complete run; 1 after a failure, which is reported\n"
    "on standard error; 2 for a wrong command line. After Ctrl-C or another fatal\n"
    "signal it ends by that signal. No time limit: use timeout(1). man scraper\n";

// "'<text>'", its control bytes escaped, for a usage error.
std::string quoted(std::string_view text) {
  // Keeping no control byte holds the message to one line: a line feed in the argument shows as
  // \x0a.
  std::string s = "'";
  appendEscapingControls(s, text, KeptControls::kcNone);
  s += '\'';
  return s;
}

// What is wrong with `name` as the `part` of a -e argument; empty when the
// reader can read it as a name.
std::string nameProblem(std::string_view name, std::string_view part) {
  // Tested first because a readable length of 0 would equal the size of an empty name and pass as
  // good below.
  if (name.empty()) return "the " + std::string(part) + " name is empty";
  const std::size_t good = readableNameLength(name);
  if (good == name.size()) return {};
  // `good` is less than the size here, so it indexes the first byte the reader would not take as
  // part of the name.
  const std::string byte = quoted(name.substr(good, 1));
  if (good == 0) return "no " + std::string(part) + " name can begin with " + byte;
  return byte + " cannot be part of the " + std::string(part) + " name";
}

// The option an argument names: its spelling, and its value when the
// argument carries one ("--page=x", "-px").
struct Option {
  std::string_view name;
  // Engaged but empty for "--page=", which is not the same as absent: the parser then leaves the
  // next argument alone.
  std::optional<std::string_view> attached;
};

// A long option is cut at its first '=', so "--page=a=b" gives "--page" and "a=b". A short one is
// cut after two bytes with no '=' removed, so "-p=x" carries the value "=x". The views point into
// `arg`.
Option optionOf(std::string_view arg) {
  if (arg.starts_with("--")) {
    const std::size_t eq = arg.find('=');
    if (eq == std::string_view::npos) return {arg, std::nullopt};
    return {arg.substr(0, eq), arg.substr(eq + 1)};
  }
  if (arg.size() > 2) return {arg.substr(0, 2), arg.substr(2)};
  return {arg, std::nullopt};
}

}  // namespace

std::optional<Descriptor> descriptorFromArgument(std::string_view argument, std::string& problem) {
  // The first '/' ends the context and the first '@' after it ends the element: "div/a@href" gives
  // "div", "a" and "href". Later separators stay inside a part, for nameProblem to judge.
  const std::size_t slash = argument.find('/');
  if (slash == std::string_view::npos) {
    problem = "no '/' between CONTEXT and ELEMENT";
    return std::nullopt;
  }
  const std::string_view context = argument.substr(0, slash);
  std::string_view element = argument.substr(slash + 1);
  // Keeps "div/a", which has no attribute, apart from "div/a@", whose empty attribute name is an
  // error.
  std::optional<std::string_view> attribute;
  if (const std::size_t at = element.find('@'); at != std::string_view::npos) {
    attribute = element.substr(at + 1);
    element = element.substr(0, at);
  }
  // Assigning here also clears any text the caller left in `problem`. The first bad part is the
  // one reported.
  problem = nameProblem(context, "context");
  if (problem.empty()) problem = nameProblem(element, "element");
  if (problem.empty() && attribute) problem = nameProblem(*attribute, "attribute");
  if (!problem.empty()) return std::nullopt;
  // An absent attribute is stored as "", which the extraction code and the --values check below
  // both read as no attribute.
  return Descriptor{std::string(argument), toLowerAscii(element), toLowerAscii(context), "",
                    std::string(attribute.value_or(""))};
}

CommandLine parseCommandLine(int argc, const char* const* argv) {
  CommandLine line;
  // Returns a copy of `line`, so whatever earlier arguments set is still there beside the error.
  auto fail = [&line](std::string error) {
    line.usageError = std::move(error);
    return line;
  };
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--") {
      // No operands exist, so "--" is accepted only as the last argument.
      if (i + 1 < argc) return fail("unexpected argument " + quoted(argv[i + 1]));
      break;
    }
    // The size test guards arg[0] against an empty argument and also refuses a lone "-". That
    // spelling works only as the value of -p, which is consumed further down without coming
    // through here.
    if (arg.size() < 2 || arg[0] != '-') {
      const bool address = arg.find("://") != std::string_view::npos;
      return fail("unexpected argument " + quoted(arg) +
                  (address ? " (the address is read from standard input)" : ""));
    }
    const Option option = optionOf(arg);
    const bool takesValue = option.name == "-e" || option.name == "--extract" ||
                            option.name == "-p" || option.name == "--page";
    if (!takesValue) {
      // Only these long flags get the specific message; "--foo=1" falls through to the
      // unknown-option error.
      if (option.attached &&
          (option.name == "--help" || option.name == "--version" || option.name == "--values")) {
        return fail("option " + quoted(option.name) + " takes no value");
      }
      // Compares the whole argument, not option.name, so "-hx" is refused rather than read as -h.
      if (arg == "--help" || arg == "-h") {
        line.help = true;
      } else if (arg == "--version") {
        line.version = true;
      } else if (arg == "--values") {
        line.values = true;
      } else {
        return fail("unknown option " + quoted(arg));
      }
      continue;
    }
    const bool extract = option.name == "-e" || option.name == "--extract";
    std::string_view value;
    if (option.attached) {
      value = *option.attached;
    } else if (i + 1 < argc) {
      // Takes the next argument whatever it looks like: "-p -" selects standard input, while "-e
      // --values" fails for lack of a '/'.
      value = argv[++i];
    } else {
      return fail("option " + quoted(option.name) + " needs " +
                  (extract ? "CONTEXT/ELEMENT[@ATTRIBUTE]" : "a FILE"));
    }
    if (extract) {
      std::string problem;
      std::optional<Descriptor> d = descriptorFromArgument(value, problem);
      if (!d) return fail(std::string(option.name) + " " + quoted(value) + ": " + problem);
      line.descriptors.push_back(std::move(*d));
    } else if (line.page) {
      return fail("one page per run: " + std::string(option.name) + " " + quoted(value) +
                  " after " + quoted(*line.page));
    } else if (value.empty()) {
      // Reached by "--page=" as well as by an empty next argument, so a page that is set is never
      // the empty string.
      return fail("option " + quoted(option.name) + " needs a FILE, not ''");
    } else {
      line.page = std::string(value);
    }
  }
  // Waits until all arguments are read, since --values may stand before or after the -e options it
  // constrains. With no -e the loop has nothing to check, and each compiled-in descriptor names an
  // attribute.
  if (line.values) {
    for (const Descriptor& d : line.descriptors) {
      if (d.attrs.empty()) {
        return fail("--values prints attribute values, but " + quoted(d.name) +
                    " names no @ATTRIBUTE");
      }
    }
  }
  return line;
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

int reportUsageError(std::string_view error) {
  std::string line = "scraper: ";
  line += error;
  line += "; try 'scraper --help'\n";
  // The write's result is ignored: the status is that of a usage error whether or not the message
  // got out.
  writeAll(STDERR_FILENO, line);
  return kUsageStatus;
}

}  // namespace scraper
