// The real program's options: descriptors from the command line, the page
// from a file or standard input, the values alone, and the usage errors
// that stop a command line before anything is read or printed.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <regex>
#include <utility>
#include <string>
#include <vector>

#include "run_program.h"
#include "support/loopback.h"
#include "support/program_output.h"
#include "support/temp_dir.h"

namespace scraper {
namespace {

using testing::ProgramResult;
using testing::programPath;
using testing::runProgram;

// One or more trace lines, as a failure report begins.
const std::regex kTrace(R"((src/[a-z_/]+\.(cpp|h)(\(\d+\))? +\w+\n)+)");

// The descriptor list line and the header line of a descriptor given as `-e name`.
std::string header(int i, const std::string& name, const std::string& context,
                   const std::string& element, const std::string& attribute) {
  return "descriptor " + std::to_string(i) + " content: (name: \"" + name +
         "\", html_tag: \"" + element + "\", html_context_tag: \"" + context +
         "\", contains_string: \"\", attrs: \"" + attribute + "\")\n";
}
std::string listLine(const std::vector<std::string>& headers) {
  std::string line = "(desc: @[";
  for (std::size_t i = 0; i < headers.size(); ++i) {
    const std::string& h = headers[i];
    const std::size_t open = h.find('(');
    line += (i == 0 ? "" : ", ") + h.substr(open, h.size() - open - 1);
  }
  return line + "])\n";
}

const char* const kPage =
    "<div class=\"nav\"><a href=\"/docs/\">Docs</a> <a name=\"top\">Top</a></div>\n"
    "<ul><li><a href=\"/one\">One</a></li><li class=\"x\">Two</li></ul>\n"
    "<div><p><img src=\"i.png\"><a href=\"\">empty</a></p></div>\n";
// A single div and nothing after it: the div is the root of the tree.
const char* const kFragment = "<div><div><a href=\"/y\">Y</a></div></div>";

// Attribute values with control bytes, a NUL among them, and UTF-8.
const char kControlPageBytes[] =
    "<div><a href=\"\xC3\xA9\x1B\x7F&#10;x&#13;\">x</a><a href=\"n\0l\">y</a></div>\n";
const std::string kControlPage(kControlPageBytes, sizeof kControlPageBytes - 1);

class Options : public ::testing::Test {
 protected:
  testing::TempDir dir;
  std::string page = dir.write("page.html", kPage);
  std::string fragment = dir.write("fragment.html", kFragment);
};

struct Case {
  std::vector<std::string> args;  // PAGE, FRAGMENT and DIR stand for the test's files
  std::string input;
  std::string out;
  int status = 0;
  std::string errLast = "";  // the last line of standard error, after a trace
};

void expectRun(const Case& c, const std::string& page, const std::string& fragment,
               const std::string& dir) {
  std::vector<std::string> argv = {programPath()};
  std::string shown;
  for (std::string a : c.args) {
    shown += " " + a;
    for (auto [name, path] : {std::pair{"PAGE", page}, {"FRAGMENT", fragment}, {"DIR", dir}}) {
      if (auto at = a.find(name); at != std::string::npos) a.replace(at, strlen(name), path);
    }
    argv.push_back(a);
  }
  ProgramResult r = runProgram(argv, c.input);
  EXPECT_EQ(r.out, c.out) << shown;
  ASSERT_TRUE(r.exited()) << shown;
  EXPECT_EQ(r.exitCode(), c.status) << shown << "\n" << r.err;
  if (c.errLast.empty()) {
    EXPECT_EQ(r.err, "") << shown;
  } else {
    ASSERT_TRUE(r.err.ends_with(c.errLast)) << shown << "\n" << r.err;
    const std::string trace = r.err.substr(0, r.err.size() - c.errLast.size());
    EXPECT_TRUE(std::regex_match(trace, kTrace)) << shown << "\n" << r.err;
  }
}

TEST_F(Options, DescriptorsAndPages) {
  const std::string li = header(0, "ul/li", "ul", "li", "");
  const std::string a1 = header(1, "div/a@href", "div", "a", "href");
  const std::string img = header(2, "DIV/IMG@src", "div", "img", "src");
  const std::string divLinks =
      "<a href=\"/docs/\">Docs</a>\nfound key: href\n<a name=\"top\">Top</a>\n"
      "<a href=\"\">empty</a>\nfound key: href\n";
  const std::string threeKinds = listLine({li, a1, img}) + li +
                                 "<li>\n  <a href=\"/one\">One</a>\n</li>\n<li class=\"x\">Two</li>\n" +
                                 a1 + divLinks + img + "<img src=\"i.png\" />\nfound key: src\n";
  std::string defaultReport = testing::kDescriptorListLine;
  for (int i = 0; i < 3; ++i) defaultReport += testing::descriptorHeader(i) + divLinks;
  defaultReport += testing::descriptorHeader(3);
  const std::string a0 = header(0, "div/a@href", "div", "a", "href");
  const std::string y = "<a href=\"/y\">Y</a>\nfound key: href\n";
  std::string defaultOnFragment = testing::kDescriptorListLine;
  for (int i = 0; i < 3; ++i) defaultOnFragment += testing::descriptorHeader(i) + y;
  defaultOnFragment += testing::descriptorHeader(3);
  const std::string noSuch = testing::reportLine(
      "cannot open " + dir.at("none.html") + ": errno: 2 `No such file or directory`", "IOError");
  const std::string isDir = testing::reportLine(
      "cannot read " + dir.path() + ": errno: 21 `Is a directory`", "IOError");

  const Case cases[] = {
      // Repeated -e, in order, in each spelling; names lower-cased, the
      // argument as written for the name, no attribute test without '@'.
      {{"-e", "ul/li", "-e", "div/a@href", "-e", "DIV/IMG@src", "-p", "PAGE"}, "", threeKinds},
      {{"--extract", "ul/li", "--extract=div/a@href", "-eDIV/IMG@src", "--page=PAGE"}, "",
       threeKinds},
      // The compiled-in descriptors on a page from a file: no prompt, no address.
      {{"-p", "PAGE"}, "ignored\n", defaultReport},
      // From standard input.
      {{"-p", "-", "-e", "div/a@href"}, kPage, listLine({a0}) + a0 + divLinks},
      {{"-p", "-"}, "", testing::emptyReport()},
      // The root element is a context for -e descriptors (the outer div
      // and the inner one: the link twice); the compiled-in ones keep to
      // the elements below it (the inner div only).
      {{"-p", "FRAGMENT", "-e", "div/a@href"}, "", listLine({a0}) + a0 + y + y},
      {{"-pFRAGMENT"}, "", defaultOnFragment},
      // The wrapper of a page's top-level nodes is no element of the page.
      {{"-p", "-", "-e", "document/a@href"}, "<a href=\"/t\">t</a>\n<p></p>\n",
       listLine({header(0, "document/a@href", "document", "a", "href")}) +
           header(0, "document/a@href", "document", "a", "href")},
      // An attribute name is matched as the page writes it.
      {{"-p", "-", "-e", "div/a@HREF"}, "<div><a HREF=\"/u\">U</a><a href=\"/l\">L</a></div>\n",
       listLine({header(0, "div/a@HREF", "div", "a", "HREF")}) +
           header(0, "div/a@HREF", "div", "a", "HREF") +
           "<a HREF=\"/u\">U</a>\nfound key: HREF\n<a href=\"/l\">L</a>\n"},
      // Files that cannot be read: the IOError report, nothing on standard output.
      {{"-p", "DIR"}, "", "", 1, isDir},
      {{"-p", dir.at("none.html"), "-e", "div/a"}, "", "", 1, noSuch},
  };
  for (const Case& c : cases) expectRun(c, page, fragment, dir.path());
}

TEST_F(Options, Values) {
  const Case cases[] = {
      // One line per found element that has the attribute, an empty value
      // as an empty line; in report order, contexts again in each.
      {{"-p", "PAGE", "-e", "div/a@href", "--values"}, "", "/docs/\n\n"},
      {{"--values", "-p", "FRAGMENT", "-e", "div/a@href", "-e", "div/a@name"}, "", "/y\n/y\n"},
      // The compiled-in descriptors: three times each link, none for the fourth.
      {{"-p", "PAGE", "--values"}, "", "/docs/\n\n/docs/\n\n/docs/\n\n"},
      // No element carries it.
      {{"-p", "PAGE", "-e", "ul/li@id", "--values"}, "", ""},
      // Bytes from 0x80 up as they are, every control byte escaped: one
      // value, one line (references give the line feed and the CR).
      {{"-p", "-", "-e", "div/a@href", "--values"},
       kControlPage,
       "\xC3\xA9\\x1b\\x7f\\x0ax\\x0d\nn\\x00l\n"},
  };
  for (const Case& c : cases) expectRun(c, page, fragment, dir.path());
}

TEST(Program, UsageErrorsStopBeforeThePrompt) {
  struct Usage {
    std::vector<std::string> args;
    std::string error;  // between "scraper: " and "; try 'scraper --help'"
  };
  const Usage cases[] = {
      {{"x"}, "unexpected argument 'x'"},
      {{"http://h/"}, "unexpected argument 'http://h/' (the address is read from standard input)"},
      {{"-"}, "unexpected argument '-'"},
      {{"--", "-e"}, "unexpected argument '-e'"},
      {{"--help", "more"}, "unexpected argument 'more'"},
      {{"-x"}, "unknown option '-x'"},
      {{"-v"}, "unknown option '-v'"},
      {{"--HELP"}, "unknown option '--HELP'"},
      {{"--ext=div/a"}, "unknown option '--ext=div/a'"},
      {{"-hv"}, "unknown option '-hv'"},
      {{"--help="}, "option '--help' takes no value"},
      {{"--values=1"}, "option '--values' takes no value"},
      {{"-e"}, "option '-e' needs CONTEXT/ELEMENT[@ATTRIBUTE]"},
      {{"--page"}, "option '--page' needs a FILE"},
      {{"--page="}, "option '--page' needs a FILE, not ''"},
      {{"-p", "a", "-p", "b"}, "one page per run: -p 'b' after 'a'"},
      {{"-e", "div"}, "-e 'div': no '/' between CONTEXT and ELEMENT"},
      {{"--extract="}, "--extract '': no '/' between CONTEXT and ELEMENT"},
      {{"-e", "/a"}, "-e '/a': the context name is empty"},
      {{"-e", "div/"}, "-e 'div/': the element name is empty"},
      {{"-e", "div/@href"}, "-e 'div/@href': the element name is empty"},
      {{"-e", "div/a@"}, "-e 'div/a@': the attribute name is empty"},
      {{"-e", "div/a/b"}, "-e 'div/a/b': '/' cannot be part of the element name"},
      {{"-e", "div@id/a"}, "-e 'div@id/a': '@' cannot be part of the context name"},
      {{"-e", "div/a@x@y"}, "-e 'div/a@x@y': '@' cannot be part of the attribute name"},
      {{"-e", "div /a"}, "-e 'div /a': ' ' cannot be part of the context name"},
      {{"-e", "div/a[1]"}, "-e 'div/a[1]': '[' cannot be part of the element name"},
      {{"-e", "div/h1@data=x"}, "-e 'div/h1@data=x': '=' cannot be part of the attribute name"},
      {{"-e", "div/1a"}, "-e 'div/1a': no element name can begin with '1'"},
      {{"-e", "-x/a"}, "-e '-x/a': no context name can begin with '-'"},
      {{"-e", "div/a\x1b[2J"}, "-e 'div/a\\x1b[2J': '\\x1b' cannot be part of the element name"},
      {{"-e", "ul/li", "--values"},
       "--values prints attribute values, but 'ul/li' names no @ATTRIBUTE"},
  };
  for (const Usage& c : cases) {
    std::vector<std::string> argv = {programPath()};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    ProgramResult r = runProgram(argv, "http://127.0.0.1:1/\n");
    EXPECT_EQ(r.out, "") << c.error;
    EXPECT_EQ(r.err, "scraper: " + c.error + "; try 'scraper --help'\n");
    ASSERT_TRUE(r.exited()) << c.error;
    EXPECT_EQ(r.exitCode(), 2) << c.error;
  }
}

TEST(Program, NamesTheReaderCanReadAreAccepted) {
  // Digits, '.', '-', '_', ':' and bytes from 0x80 up inside a name; a
  // name may begin with '_', ':' or such a byte.
  const std::string arg = "svg:g/_x.y-1@data-\xC3\xA9";
  ProgramResult r = runProgram({programPath(), "-p", "-", "-e", arg},
                               "<svg:G><_X.Y-1 data-\xC3\xA9=\"v\">t</_X.Y-1></svg:G>\n");
  const std::string h = header(0, arg, "svg:g", "_x.y-1", "data-\xC3\xA9");
  EXPECT_EQ(r.out, listLine({h}) + h + "<_x.y-1 data-\xC3\xA9=\"v\">t</_x.y-1>\nfound key: data-\xC3\xA9\n");
  EXPECT_EQ(r.err, "");
}

// The options on the fetch path: a page served on loopback.
TEST(Program, FetchedPageWithOptions) {
  const std::string body = "<div><a href=\"/x\">X</a></div>";
  const std::string response = "HTTP/1.1 200 OK\r\nContent-Length: " +
                               std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
  struct Fetch {
    std::vector<std::string> args;
    std::string out;  // with URL standing for the address
  };
  const std::string h = header(0, "div/a@href", "div", "a", "href");
  const Fetch cases[] = {
      {{"-e", "div/a@href"},
       "URL:\ngiven url is: URL\n" + listLine({h}) + h + "<a href=\"/x\">X</a>\nfound key: href\n"},
      // Only the values: no prompt and no address line either.
      {{"--values", "-e", "div/a@href"}, "/x\n"},
  };
  for (const Fetch& c : cases) {
    testing::LoopbackPeer peer([&](int s) {
      char buffer[4096];
      std::string head;
      while (head.find("\r\n\r\n") == std::string::npos) {
        ssize_t n = read(s, buffer, sizeof buffer);
        if (n <= 0) break;
        head.append(buffer, static_cast<std::size_t>(n));
      }
      (void)!write(s, response.data(), response.size());
      close(s);
    });
    const std::string url = "http://127.0.0.1:" + std::to_string(peer.port()) + "/";
    std::vector<std::string> argv = {programPath()};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    ProgramResult r = runProgram(argv, url + "\n");
    std::string expected = c.out;
    if (auto at = expected.find("URL\n"); at != std::string::npos) expected.replace(at, 3, url);
    EXPECT_EQ(r.out, expected);
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(r.exited() && r.exitCode() == 0);
  }
}

}  // namespace
}  // namespace scraper
