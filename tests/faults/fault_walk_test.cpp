// Every failure point of a run, walked in turn.
//
// Each test takes one run of the real program (a typical page over http
// and over https, a redirect, a chunked body, an error status, a refused
// connection), counts the calls it makes of each kind with the fault shim
// (fault_shim.cpp), then runs it again once per failure point: every
// allocation and every read, write, recv, send, connect, socket,
// getaddrinfo, open and poll failed once, failed from that call on, and
// (for read, write, recv, send, poll and connect) interrupted once with
// EINTR. Each run is judged by what a user may rely on:
//
// - no death by a signal, no hang (each run is bounded), no status but 0
//   and 1;
// - status 0 only with the full report on standard output and nothing on
//   standard error;
// - status 1 only with a well-formed report on standard error (the
//   unhandled-error report, or the line "out of memory") and standard
//   output a prefix of the full output; an empty standard error only when
//   a write to it was itself made to fail;
// - an interruption changes nothing: the same status and the same bytes.
//
// Every point is walked. Should a run grow past the time allowed (see
// kMaxRuns), the points of each kind and way are sampled evenly instead,
// with a shift that changes from run to run so that repeated runs reach
// every point (the test's output says how many of how many, and the seed
// that repeats the sample); SCRAPER_FAULT_WALK_ALL=1 then walks them all. The program runs in a private
// mount namespace whose CA store holds the test CA; nginx serves the pages
// on loopback. The shim is set in the program's environment only, never
// in nginx's or the harness's.
//
// Left out, and why (see fault_shim.cpp): calls made before main (the
// program cannot answer an allocation that fails while it is being
// loaded); calls the C library makes to itself, such as its reading of
// standard input (readLine's retry after EINTR is tested on its own); and
// the allocations inside getaddrinfo, on some of whose failures the C
// library's resolver itself crashes; getaddrinfo's own failure is walked.
//
// Skipped under the sanitizers (their allocator and the shim's cannot both
// own the process), under emulation, and without nginx, the openssl command
// line, a private mount namespace or python3-doc's pages.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <map>
#include <mutex>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/loopback.h"
#include "support/nginx.h"
#include "support/private_etc.h"
#include "support/process.h"
#include "support/temp_dir.h"
#include "support/test_ca.h"

namespace scraper {
namespace {

using namespace scraper::testing;

// The typical page: a real page of about 100 KB.
const char* const kTypicalPage = "/usr/share/doc/python3-doc/html/library/json.html";

const char* const kKinds[] = {"alloc",   "read",   "write",       "recv", "send",
                              "connect", "socket", "getaddrinfo", "open", "poll"};
// The calls that a signal can interrupt.
const char* const kInterruptible[] = {"read", "write", "recv", "send", "poll", "connect"};

const std::chrono::seconds kRunLimit(20);

// ---------------------------------------------------------------------------
// The worker: runs inside the private mount namespace and walks one run.

struct Point {
  std::string kind;
  std::string mode;  // once, from, eintr
  unsigned long at;
};

struct Reference {
  int status = -1;
  std::string out;
  std::string err;
};

ProcessResult runProgram(const std::string& program, const std::string& shim,
                         const std::string& url, const std::string& plan,
                         const std::string& logPath) {
  return runProcess({program}, url + "\n",
                    {"LD_PRELOAD=" + shim, "SCRAPER_FAULT_PLAN=" + plan,
                     "SCRAPER_FAULT_LOG=" + logPath},
                    kRunLimit);
}

// Whether `text` is a report the program writes when it fails: "out of
// memory", or trace lines and the unhandled-error line with a known kind.
bool isFailureReport(const std::string& text) {
  if (text == "out of memory\n") return true;
  static const std::regex kReport(
      "((Traceback \\(most recent call last\\)|No stack traceback available|\\[\\[reraised "
      "from:|\\]\\]|\\([0-9]+ calls omitted\\) \\.\\.\\.|[^ \\n]+ +[A-Za-z_][A-Za-z0-9_]*)\\n)*"
      "Error: unhandled exception: [\\s\\S]*"
      " \\[(ValueError|IOError|EOFError|OSError|ProtocolError|HttpRequestError|SslError|"
      "LibraryError|AssertionDefect|TimeoutError)\\]\\n");
  return std::regex_match(text, kReport);
}

std::string excerpt(const std::string& text) {
  std::string shown = text.size() > 300 ? "..." + text.substr(text.size() - 300) : text;
  return "\"" + shown + "\"";
}

// What is wrong with a run at `point`, or nothing.
std::string judge(const Point& point, const Reference& ref, const ProcessResult& r,
                  const std::string& log) {
  if (r.timedOut) return "no end within " + std::to_string(kRunLimit.count()) + " s";
  if (r.signal != 0) return "killed by signal " + std::to_string(r.signal) + ", stderr " + excerpt(r.err);
  if (r.exitStatus != 0 && r.exitStatus != 1) return "status " + std::to_string(r.exitStatus);
  if (point.mode == "eintr") {
    if (r.exitStatus != ref.status || r.out != ref.out || r.err != ref.err) {
      return "an interruption changed the run: status " + std::to_string(r.exitStatus) +
             ", stderr " + excerpt(r.err);
    }
    return {};
  }
  if (r.exitStatus == 0) {
    if (ref.status != 0) return "status 0 for a run that fails";
    if (r.out != ref.out) return "status 0 without the full report";
    if (!r.err.empty()) return "status 0 with stderr " + excerpt(r.err);
    return {};
  }
  if (!ref.out.starts_with(r.out)) return "stdout is not a prefix of the full output";
  bool stderrFailed = log.find("write ") != std::string::npos && log.find(" fd=2\n") != std::string::npos;
  if (r.err.empty() && stderrFailed) return {};
  if (!isFailureReport(r.err)) return "status 1 without a well-formed report: " + excerpt(r.err);
  return {};
}

std::map<std::string, unsigned long> parseCounts(const std::string& log) {
  std::map<std::string, unsigned long> counts;
  std::istringstream lines(log);
  std::string kind;
  unsigned long count = 0;
  while (lines >> kind >> count) counts[kind] = count;
  return counts;
}

// `take` of the points 1..count, evenly spread and shifted by `offset`
// (0 to 999, thousandths of the step between two chosen points); all of
// them when take >= count.
std::vector<unsigned long> evenly(unsigned long count, unsigned long take, unsigned offset) {
  std::vector<unsigned long> chosen;
  if (take >= count) {
    for (unsigned long n = 1; n <= count; ++n) chosen.push_back(n);
    return chosen;
  }
  for (unsigned long i = 0; i < take; ++i) {
    chosen.push_back(1 + (i * 1000 + offset) * count / (take * 1000));
  }
  return chosen;
}

// The points of every kind and way, with at most `budget` runs in all:
// small groups whole, the larger ones sampled evenly to one common size.
// Which points a walk takes: all, the allocations only, or the other calls.
enum class Share { sAll, sAllocations, sCalls };

std::vector<Point> choosePoints(const std::map<std::string, unsigned long>& counts, Share share,
                                unsigned long budget, unsigned offset, std::string& plan) {
  struct Group {
    std::string kind, mode;
    unsigned long size;
  };
  std::vector<Group> groups;
  for (const char* kind : kKinds) {
    bool allocation = std::string(kind) == "alloc";
    if ((share == Share::sAllocations && !allocation) || (share == Share::sCalls && allocation)) {
      continue;
    }
    unsigned long size = counts.count(kind) ? counts.at(kind) : 0;
    groups.push_back({kind, "once", size});
    groups.push_back({kind, "from", size});
    if (std::find(std::begin(kInterruptible), std::end(kInterruptible), std::string(kind)) !=
        std::end(kInterruptible)) {
      groups.push_back({kind, "eintr", size});
    }
  }
  unsigned long cap = 0;
  auto total = [&](unsigned long c) {
    unsigned long sum = 0;
    for (const Group& g : groups) sum += std::min(g.size, c);
    return sum;
  };
  unsigned long largest = 0;
  for (const Group& g : groups) largest = std::max(largest, g.size);
  if (budget == 0 || total(largest) <= budget) {
    cap = largest;
  } else {
    while (total(cap + 1) <= budget) ++cap;
  }
  std::vector<Point> points;
  std::ostringstream text;
  for (const Group& g : groups) {
    std::vector<unsigned long> chosen = evenly(g.size, cap, offset);
    for (unsigned long n : chosen) points.push_back({g.kind, g.mode, n});
    if (g.size == 0) continue;
    text << "  " << g.kind << " " << g.mode << ": " << chosen.size() << " of " << g.size
         << (chosen.size() < g.size ? " (sampled evenly)" : "") << "\n";
  }
  plan = text.str();
  return points;
}

int walkWorker(const std::string& program, const std::string& shim, const std::string& url,
               Share share, unsigned long budget, int jobs) {
  TempDir dir;
  auto started = std::chrono::steady_clock::now();
  // The full run, counted; then the same run without the shim, which must
  // give the same bytes.
  std::string countLog = dir.at("counts");
  ProcessResult counted = runProgram(program, shim, url, "count", countLog);
  ProcessResult plain = runProcess({program}, url + "\n", {}, kRunLimit);
  Reference ref{plain.exitStatus, plain.out, plain.err};
  if (counted.exitStatus != plain.exitStatus || counted.out != plain.out || counted.err != plain.err) {
    std::cout << "the shim changes the run: status " << counted.exitStatus << " against "
              << plain.exitStatus << ", stderr " << excerpt(counted.err) << "\n";
    return 1;
  }
  if (plain.timedOut || plain.signal != 0 || (plain.exitStatus != 0 && plain.exitStatus != 1)) {
    std::cout << "the full run itself failed: status " << plain.exitStatus << ", stderr "
              << excerpt(plain.err) << "\n";
    return 1;
  }
  std::map<std::string, unsigned long> counts = parseCounts(readFile(countLog));
  std::cout << "full run: status " << ref.status << ", " << ref.out.size() << " bytes out, "
            << ref.err.size() << " bytes of report\ncalls from main on:";
  for (const char* kind : kKinds) std::cout << " " << kind << " " << counts[kind];
  std::cout << "\nallocations inside getaddrinfo, left alone (the C library's resolver crashes on "
               "some failures): "
            << counts["resolver-alloc"] << "\n";
  // Where points are sampled, which ones changes from run to run, so that
  // repeated runs reach all of them; the seed repeats a sample.
  unsigned long seed = static_cast<unsigned long>(std::time(nullptr));
  if (const char* given = std::getenv("SCRAPER_FAULT_WALK_SEED")) seed = std::stoul(given);
  std::string plan;
  std::vector<Point> points =
      choosePoints(counts, share, budget, static_cast<unsigned>(seed % 1000), plan);
  std::string allPlan;
  unsigned long all = choosePoints(counts, share, 0, 0, allPlan).size();
  std::cout << "points walked (" << points.size() << " runs of " << all << ", " << jobs
            << " at a time";
  if (points.size() < all) {
    std::cout << "; at most " << budget << ", sampled with SCRAPER_FAULT_WALK_SEED=" << seed
              << ", all with SCRAPER_FAULT_WALK_ALL=1";
  }
  std::cout << "):\n" << plan;

  std::atomic<std::size_t> next{0};
  std::mutex lock;
  std::vector<std::string> failures;
  std::map<std::string, int> outcomes;  // "status 0", "status 1", ...
  auto work = [&](int worker) {
    for (;;) {
      std::size_t i = next++;
      if (i >= points.size()) return;
      const Point& p = points[i];
      std::string logPath = dir.at("log-" + std::to_string(worker));
      std::filesystem::remove(logPath);
      ProcessResult r =
          runProgram(program, shim, url, p.kind + ":" + p.mode + ":" + std::to_string(p.at), logPath);
      std::string log = readFile(logPath);
      std::string problem = judge(p, ref, r, log);
      std::string outcome = r.timedOut ? "hang" : r.signal != 0 ? "signal" : "status " + std::to_string(r.exitStatus);
      if (log.empty()) outcome += " (point not reached)";
      std::lock_guard<std::mutex> hold(lock);
      ++outcomes[outcome];
      if (!problem.empty()) {
        failures.push_back(p.kind + " " + p.mode + " at call " + std::to_string(p.at) + ": " + problem);
      }
    }
  };
  std::vector<std::thread> threads;
  for (int w = 0; w < jobs; ++w) threads.emplace_back(work, w);
  for (std::thread& t : threads) t.join();

  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::cout << "outcomes:";
  for (const auto& [outcome, n] : outcomes) std::cout << " " << outcome << ": " << n << ";";
  std::cout << "\n" << failures.size() << " of " << points.size() << " runs broke the contract ("
            << static_cast<int>(seconds) << " s)\n";
  std::sort(failures.begin(), failures.end());
  for (std::size_t i = 0; i < failures.size() && i < 40; ++i) std::cout << "  " << failures[i] << "\n";
  return failures.empty() ? 0 : 1;
}

// ---------------------------------------------------------------------------
// The tests: nginx and the test CA, then one worker per walk.

class FaultWalk : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
#if defined(SCRAPER_SANITIZED) || defined(SCRAPER_TEST_EMULATOR)
    return;
#endif
    if (NginxServer::binary().empty() || !opensslAvailable()) return;
    if (!std::filesystem::exists(kTypicalPage)) return;
    dir = new TempDir;
    ca = new TestCa(*dir, "ca", "Scraper Fault Walk CA");
    IssuedCert cert = ca->issue({"good", "good.test", {"DNS:good.test"}});
    dir->write("site/library/json.html", readFile(kTypicalPage));
    const std::string small =
        "<html><body><div><a href=\"/one\">one</a> <a>two</a></div>"
        "<div><p><a href=\"three\">three &amp; more</a></p></div></body></html>\n";
    dir->write("site/small.html", small);
    dir->write("site/chunked/page.html", small);
    ports = freeLoopbackPorts(3);
    // A socket bound and never listening: connections to it are refused,
    // and no other server can take its port meanwhile.
    closedPort = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(ports[2]));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(closedPort, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      ::close(closedPort);
      closedPort = -1;
    }
    const std::string site = " root " + dir->at("site") + ";\n" +
                             " location = /moved { return 302 /small.html; }\n" +
                             // Server-side includes leave the length open: chunked.
                             " location /chunked/ { ssi on; }\n";
    std::string servers = "server {\n listen 127.0.0.1:" + std::to_string(ports[0]) + ";\n" +
                          site + "}\nserver {\n listen 127.0.0.1:" + std::to_string(ports[1]) +
                          " ssl;\n ssl_certificate " + cert.certPath +
                          ";\n ssl_certificate_key " + cert.keyPath + ";\n" + site + "}\n";
    nginx = new NginxServer(*dir, servers, {ports[0], ports[1]});
  }
  static void TearDownTestSuite() {
    delete nginx;
    delete ca;
    delete dir;
    if (closedPort >= 0) ::close(closedPort);
  }

  void SetUp() override {
#if defined(SCRAPER_SANITIZED)
    GTEST_SKIP() << "the sanitizers' allocator and the fault shim cannot both own the process";
#elif defined(SCRAPER_TEST_EMULATOR)
    GTEST_SKIP() << "not walked under emulation";
#endif
    if (NginxServer::binary().empty() || !opensslAvailable())
      GTEST_SKIP() << "nginx or the openssl command line is not installed";
    if (!std::filesystem::exists(kTypicalPage)) GTEST_SKIP() << "python3-doc is not installed";
    if (!PrivateEtc::unshareCommand()) GTEST_SKIP() << "no private mount namespace available";
    ASSERT_TRUE(nginx->started()) << nginx->log();
    ASSERT_GE(closedPort, 0);
    const char* binary = std::getenv("SCRAPER_BINARY");
    ASSERT_NE(binary, nullptr) << "SCRAPER_BINARY is not set";
    program = binary;
  }

  static std::string url(const std::string& scheme, int port, const std::string& path) {
    return scheme + "://good.test:" + std::to_string(port) + path;
  }

  // Walks the `share` of the points of the run of `address`, with at most
  // `budget` faulty runs.
  void walk(const std::string& address, const std::string& share, unsigned long budget) {
    if (const char* all = std::getenv("SCRAPER_FAULT_WALK_ALL"); all != nullptr && std::string(all) == "1") {
      budget = 0;
    }
    // As many at a time as CTest counts this test's processors; the
    // environment may say otherwise.
    int jobs = SCRAPER_FAULT_WALK_JOBS;
    if (const char* given = std::getenv("SCRAPER_FAULT_WALK_JOBS")) jobs = std::max(1, std::atoi(given));
    PrivateEtc etc("127.0.0.1 localhost good.test\n::1 localhost\n");
    etc.place("/etc/ssl/certs/ca-certificates.crt", ca->certPath());
    char self[4096];
    ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(length, 0);
    ProcessResult result =
        etc.run({std::string(self, static_cast<std::size_t>(length)), "--walk-worker", program,
                 SCRAPER_FAULT_SHIM, address, share, std::to_string(budget), std::to_string(jobs)},
                "", {}, std::chrono::minutes(9));
    ASSERT_FALSE(etc.setUpFailed()) << result.err;
    std::cout << address << "\n" << result.out << result.err;
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitStatus, 0) << "the walk found runs that broke the contract (above)";
  }

  static inline TempDir* dir = nullptr;
  static inline TestCa* ca = nullptr;
  static inline NginxServer* nginx = nullptr;
  static inline std::vector<int> ports;
  static inline int closedPort = -1;
  std::string program;
};

// Every point of these runs is walked: about 150,000 runs, some 1,000 CPU
// seconds (the program's start-up alone makes some 8,000 allocations, most
// of them the TLS library's error strings), a minute and a half of the
// test command on 15 idle cores. The two typical pages walk their
// allocations and their other calls as two tests, which CTest runs side by
// side. A run that grows past kMaxRuns points is sampled.
constexpr unsigned long kMaxRuns = 50'000;

TEST_F(FaultWalk, TypicalPageOverHttpAllocations) {
  walk(url("http", ports[0], "/library/json.html"), "allocations", kMaxRuns);
}

TEST_F(FaultWalk, TypicalPageOverHttpCalls) {
  walk(url("http", ports[0], "/library/json.html"), "calls", kMaxRuns);
}

TEST_F(FaultWalk, TypicalPageOverHttpsAllocations) {
  walk(url("https", ports[1], "/library/json.html"), "allocations", kMaxRuns);
}

TEST_F(FaultWalk, TypicalPageOverHttpsCalls) {
  walk(url("https", ports[1], "/library/json.html"), "calls", kMaxRuns);
}

TEST_F(FaultWalk, Redirect) { walk(url("http", ports[0], "/moved"), "all", kMaxRuns); }

TEST_F(FaultWalk, ChunkedBodyOverHttps) {
  walk(url("https", ports[1], "/chunked/page.html"), "all", kMaxRuns);
}

TEST_F(FaultWalk, ErrorStatus) { walk(url("http", ports[0], "/missing"), "all", kMaxRuns); }

TEST_F(FaultWalk, RefusedConnection) { walk(url("http", ports[2], "/"), "all", kMaxRuns); }

}  // namespace
}  // namespace scraper

int main(int argc, char** argv) {
  if (argc == 8 && std::string(argv[1]) == "--walk-worker") {
    std::string share = argv[5];
    using scraper::Share;
    return scraper::walkWorker(argv[2], argv[3], argv[4],
                               share == "allocations" ? Share::sAllocations
                               : share == "calls"     ? Share::sCalls
                                                      : Share::sAll,
                               std::stoul(argv[6]), std::stoi(argv[7]));
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
