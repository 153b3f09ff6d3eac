// The examples of the libraries' reference and of the README, run as
// written.
//
// In those files an example is a fenced `cpp` block right after a line
// `<!-- example: NAME -->`; the next fenced block, of the info string
// `output`, holds what it prints on standard output. A block that begins
// with `#include` or holds `int main` is a whole source file; any other is a
// fragment: it becomes the body of `main`, after the standard headers it
// may use and the libraries' umbrella headers. Each example is compiled
// against the public headers with warnings as errors and linked with the
// libraries of this build, then run: it must end with status 0 and print
// exactly its output block. An example marked
// `<!-- example: NAME (compile only) -->` shows a mistake or a piece of a
// larger program (a plug-in's entry point) and is only compiled, to an
// object file. Every `cpp` block of the files must be an example.
//
// Examples that fetch ask "http://127.0.0.1:8080"; while they run, a
// small site (below) serves that address from a free loopback port, and
// the address in both the source and the output block is rewritten to it.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <future>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "support/temp_dir.h"

namespace {

struct Example {
  std::string file;
  int line = 0;  // of the marker
  std::string name;
  bool compileOnly = false;
  std::string code;
  std::string output;
};

std::vector<std::string> splitList(const std::string& text) {
  std::vector<std::string> items;
  std::stringstream in(text);
  for (std::string item; std::getline(in, item, '|');) {
    if (!item.empty()) items.push_back(item);
  }
  return items;
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// `line` without its indentation (fences and markers may be indented in
// a list item).
std::string_view unindented(std::string_view line) {
  std::size_t first = line.find_first_not_of(' ');
  return first == std::string_view::npos ? std::string_view{} : line.substr(first);
}

// Reads the fenced block that starts at line `i` (its opening fence) and
// moves `i` past its closing fence; the fence's indentation is removed from
// every line.
std::string readBlock(const std::vector<std::string>& lines, std::size_t& i) {
  const std::size_t indent = lines[i].size() - unindented(lines[i]).size();
  std::string block;
  for (++i; i < lines.size() && unindented(lines[i]) != "```"; ++i) {
    std::string_view line = lines[i];
    block += line.substr(std::min(indent, line.size() - unindented(line).size()));
    block += "\n";
  }
  ++i;
  return block;
}

struct Scan {
  std::vector<Example> examples;
  std::vector<std::string> problems;  // blocks that are not examples, and the like
};

Scan scanFile(const std::string& path) {
  Scan scan;
  std::vector<std::string> lines;
  std::stringstream in(readFile(path));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  const std::string marker = "<!-- example: ";
  std::string shortName = path.substr(path.rfind('/') + 1);
  for (std::size_t i = 0; i < lines.size();) {
    const std::string_view line = unindented(lines[i]);
    std::string where = shortName + ":" + std::to_string(i + 1);
    if (line.starts_with(marker) && line.ends_with(" -->")) {
      Example example;
      example.file = shortName;
      example.line = static_cast<int>(i + 1);
      example.name = line.substr(marker.size(), line.size() - marker.size() - 4);
      const std::string compileOnly = " (compile only)";
      if (example.name.ends_with(compileOnly)) {
        example.compileOnly = true;
        example.name.resize(example.name.size() - compileOnly.size());
      }
      ++i;
      if (i >= lines.size() || unindented(lines[i]) != "```cpp") {
        scan.problems.push_back(where + ": the marker is not followed by a cpp block");
        continue;
      }
      example.code = readBlock(lines, i);
      if (!example.compileOnly) {
        while (i < lines.size() && !unindented(lines[i]).starts_with("```") &&
               !unindented(lines[i]).starts_with(marker)) {
          ++i;
        }
        if (i >= lines.size() || unindented(lines[i]) != "```output") {
          scan.problems.push_back(where + ": example " + example.name + " has no output block");
          continue;
        }
        example.output = readBlock(lines, i);
      }
      scan.examples.push_back(std::move(example));
    } else if (line.starts_with("```cpp")) {
      scan.problems.push_back(where + ": a cpp block without an example marker");
      readBlock(lines, i);
    } else if (line.starts_with("```")) {
      readBlock(lines, i);
    } else {
      ++i;
    }
  }
  return scan;
}

Scan scanAll() {
  Scan all;
  for (const std::string& path : splitList(SCRAPER_DOC_FILES)) {
    Scan scan = scanFile(path);
    for (Example& e : scan.examples) all.examples.push_back(std::move(e));
    for (std::string& p : scan.problems) all.problems.push_back(std::move(p));
  }
  return all;
}

void replaceAll(std::string& text, const std::string& from, const std::string& to) {
  for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) {
    text.replace(at, from.size(), to);
  }
}

// The site that the fetching examples ask, on a free loopback port:
//   /page.html      a page with two links
//   /old            301 to /page.html
//   /hop/N          302 to /hop/N+1, without end
//   /slow           no answer; the connection stays open until the client goes
//   anything else   404 Not Found
// Every answer has a Content-Length and the connection is kept open, each
// on a thread of its own; every wait is bounded.
class Site {
 public:
  Site() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(listener_, 16) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      return;
    }
    port_ = ntohs(address.sin_port);
    acceptor_ = std::thread([this] { acceptLoop(); });
  }
  ~Site() {
    stopping_ = true;
    if (acceptor_.joinable()) acceptor_.join();
    for (std::thread& t : connections_) t.join();
    if (listener_ >= 0) ::close(listener_);
  }
  Site(const Site&) = delete;
  Site& operator=(const Site&) = delete;

  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
  bool up() const { return port_ != 0; }

 private:
  static std::string answer(const std::string& path) {
    auto reply = [](const std::string& status, const std::string& extra, const std::string& body) {
      return "HTTP/1.1 " + status + "\r\n" + extra +
             "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    };
    if (path == "/page.html") {
      return reply("200 OK", "Content-Type: text/html\r\n",
                   "<html><head><title>Two links</title></head><body>\n"
                   "<div><a href=\"/docs/\">Docs</a> <a href=\"guide.html\">Guide</a></div>\n"
                   "</body></html>\n");
    }
    if (path == "/old") return reply("301 Moved Permanently", "Location: /page.html\r\n", "");
    if (path.starts_with("/hop/")) {
      int n = std::atoi(path.c_str() + 5);
      return reply("302 Found", "Location: /hop/" + std::to_string(n + 1) + "\r\n",
                   "hop " + std::to_string(n) + "\n");
    }
    return reply("404 Not Found", "", "no such page\n");
  }

  bool waitReadable(int fd) {
    for (int waited = 0; waited < 10000 && !stopping_; waited += 100) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 100) > 0) return true;
    }
    return false;
  }

  void serve(int fd) {
    std::string pending;
    char chunk[4096];
    while (waitReadable(fd)) {
      ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
      if (got <= 0) break;
      pending.append(chunk, static_cast<std::size_t>(got));
      std::size_t end;
      while ((end = pending.find("\r\n\r\n")) != std::string::npos) {
        std::string head = pending.substr(0, end);
        pending.erase(0, end + 4);
        std::size_t space = head.find(' ');
        std::string path = head.substr(space + 1, head.find(' ', space + 1) - space - 1);
        if (path == "/slow") continue;
        std::string reply = answer(path);
        ::send(fd, reply.data(), reply.size(), MSG_NOSIGNAL);
      }
    }
    ::close(fd);
  }

  void acceptLoop() {
    while (waitReadable(listener_)) {
      int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      connections_.emplace_back([this, fd] { serve(fd); });
    }
  }

  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_ = false;
  std::thread acceptor_;
  std::vector<std::thread> connections_;  // touched by the acceptor only, until it is joined
};

const char* const kPrelude =
    "#include <cstddef>\n#include <cstdint>\n#include <iostream>\n#include <map>\n"
    "#include <optional>\n#include <string>\n#include <string_view>\n#include <vector>\n\n"
    "#include \"scraper/fetch.h\"\n#include \"scraper/html.h\"\n\n";

struct Result {
  std::string failure;  // empty when the example passed
};

int run(const std::string& command) {
  return std::system(command.c_str());
}

Result check(const Example& example, const std::string& dir, const std::string& site) {
  const std::string stem = dir + "/" + example.name;
  std::string code = example.code;
  std::string expected = example.output;
  replaceAll(code, "http://127.0.0.1:8080", site);
  replaceAll(expected, "http://127.0.0.1:8080", site);
  {
    std::ofstream source(stem + ".cpp", std::ios::binary);
    if (code.starts_with("#include") || code.find("int main(") != std::string::npos) {
      source << code;
    } else {
      source << kPrelude << "int main() {\n" << code << "}\n";
    }
  }
  std::string compile = std::string(SCRAPER_DOC_CXX) + " " + SCRAPER_DOC_COMPILE + " '" + stem +
                        ".cpp' -o '" + stem + "' " +
                        (example.compileOnly ? std::string("-c") : std::string(SCRAPER_DOC_LINK)) +
                        " > '" + stem + ".build' 2>&1";
  if (run(compile) != 0) return {"does not compile:\n" + readFile(stem + ".build")};
  if (example.compileOnly) return {};
  int status = run("'" + stem + "' > '" + stem + ".out' 2> '" + stem + ".err'");
  std::string output = readFile(stem + ".out");
  if (status != 0) {
    return {"ends with status " + std::to_string(status) + "; standard error:\n" +
            readFile(stem + ".err") + "standard output:\n" + output};
  }
  if (output != expected) return {"prints\n" + output + "instead of\n" + expected};
  return {};
}

TEST(DocExamples, EveryCppBlockIsAnExampleWithItsOutput) {
  Scan scan = scanAll();
  EXPECT_FALSE(scan.examples.empty());
  for (const std::string& problem : scan.problems) ADD_FAILURE() << problem;
  std::map<std::string, std::string> seen;
  for (const Example& e : scan.examples) {
    std::string where = e.file + ":" + std::to_string(e.line);
    auto [it, fresh] = seen.emplace(e.name, where);
    EXPECT_TRUE(fresh) << "example name " << e.name << " at " << where << " is also at "
                       << it->second;
    EXPECT_EQ(e.name.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789-"), std::string::npos)
        << where << ": name the example with lower-case letters, digits and dashes";
  }
}

TEST(DocExamples, EachRunsAndPrintsItsOutput) {
  Scan scan = scanAll();
  Site site;
  ASSERT_TRUE(site.up());
  scraper::testing::TempDir dir;
  // A few compilers at a time: the machine is shared.
  constexpr std::size_t kAtOnce = 4;
  std::vector<Result> results(scan.examples.size());
  std::atomic<std::size_t> next = 0;
  std::vector<std::thread> workers;
  for (std::size_t w = 0; w < kAtOnce; ++w) {
    workers.emplace_back([&] {
      for (std::size_t i; (i = next++) < scan.examples.size();) {
        results[i] = check(scan.examples[i], dir.path(), site.base());
      }
    });
  }
  for (std::thread& t : workers) t.join();
  for (std::size_t i = 0; i < scan.examples.size(); ++i) {
    const Example& e = scan.examples[i];
    EXPECT_EQ(results[i].failure, "") << e.file << ":" << e.line << ": example " << e.name;
  }
}

}  // namespace
