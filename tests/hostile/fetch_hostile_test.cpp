// Hostile servers against the real program: header floods, chunk sizes and
// lengths near the integer limits, a redirect loop and a server that
// trickles its answer one byte at a time. Each run must end with the exact
// report (or the exact page), with memory in proportion to what arrived.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "hostile_support.h"

namespace scraper::hostile {
namespace {

const std::string kPage = "<div><a href=\"/x\">Link</a></div>\n";

// Answers one GET with `response`, then closes.
ProgramRun runAgainst(const std::string& response) {
  ScriptedServer server(
      [&response](int socket, int) {
        if (readRequestHead(socket).empty()) return;
        sendBytes(socket, response);
      },
      1);
  return runProgramOn(server.url());
}

std::string okHead(std::string_view headers) {
  return "HTTP/1.1 200 OK\r\n" + std::string(headers) + "\r\n";
}

std::string lengthBody(std::string_view body) {
  return "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + std::string(body);
}

// The peak memory of a run on a small page, to compare floods with.
long baselineRssKb() {
  static const long baseline = runAgainst(okHead(lengthBody(kPage))).peakRssKb;
  return baseline;
}

TEST(HostileServer, HeaderFloodsAreCountedByDistinctName) {
  // Content-Length is one of the names.
  struct Case {
    const char* name;
    int floodNames;  // distinct names besides Content-Length
    int repeats;     // lines per name
    bool accepted;
  };
  const Case cases[] = {
      {"10,000 distinct names are accepted", 9'999, 1, true},
      {"10,001 distinct names are too many", 10'000, 1, false},
      {"one name 20,000 times counts once", 1, 20'000, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string headers;
    for (int i = 0; i < c.floodNames; ++i) {
      for (int r = 0; r < c.repeats; ++r) headers += "X-Flood-" + std::to_string(i) + ": v\r\n";
    }
    ProgramRun run = runAgainst("HTTP/1.1 200 OK\r\n" + headers + lengthBody(kPage));
    if (c.accepted) {
      EXPECT_TRUE(run.exitedWith(0)) << run.status << run.err;
      EXPECT_EQ(count(run.out, "\n<a href=\"/x\">Link</a>\nfound key: href\n"), 3u);
    } else {
      EXPECT_TRUE(run.exitedWith(1)) << run.status;
      EXPECT_TRUE(run.err.ends_with(unhandledLine("too many headers", "ProtocolError"))) << run.err;
      EXPECT_EQ(count(run.out, "descriptor "), 0u);
    }
  }
}

TEST(HostileServer, EndlessRepeatedHeaderEndsAtTheByteLimit) {
  // One short header repeated for as long as the client reads: up to
  // 256 MiB, in 64 KiB writes, stopping when the client has gone.
  std::atomic<std::size_t> sent = 0;
  ScriptedServer server(
      [&sent](int socket, int) {
        if (readRequestHead(socket).empty()) return;
        if (!sendBytes(socket, "HTTP/1.1 200 OK\r\n")) return;
        std::string block;
        while (block.size() < 64 * 1024) block += "X: a\r\n";
        for (int i = 0; i < 4096 && sendBytes(socket, block); ++i) sent += block.size();
      },
      1);
  ProgramRun run = runProgramOn(server.url());
  EXPECT_TRUE(run.exitedWith(1)) << run.status;
  EXPECT_TRUE(run.err.ends_with(unhandledLine("too many headers", "ProtocolError"))) << run.err;
  EXPECT_EQ(count(run.out, "descriptor "), 0u);
  // The client stops after 1 MiB; what the server got out before it saw
  // the close is at most what the socket buffers hold.
  EXPECT_LT(sent.load(), std::size_t{64} << 20);
  RecordProperty("peak_rss_kb", std::to_string(run.peakRssKb));
  RecordProperty("baseline_rss_kb", std::to_string(baselineRssKb()));
  RecordProperty("bytes_sent", std::to_string(sent.load()));
  if (kSanitized) {
    EXPECT_LE(run.peakRssKb, baselineRssKb() + 16 * 1024) << "baseline " << baselineRssKb() << " kB";
  } else {
    // Under 16 MiB; under an emulator, whose own memory is in the figure,
    // at most 4 MiB over a run on a small page.
    EXPECT_LT(run.peakRssKb, std::max(16 * 1024L, baselineRssKb() + 4 * 1024))
        << "baseline " << baselineRssKb() << " kB";
  }
}

TEST(HostileServer, ControlBytesInTheStatusTextReachTheReportEscaped) {
  // Would set the terminal's title and clear its screen.
  ProgramRun run = runAgainst("HTTP/1.1 404 \x1b]0;owned\x07\x1b[2J\r\nContent-Length: 0\r\n\r\n");
  EXPECT_TRUE(run.exitedWith(1)) << run.status;
  EXPECT_TRUE(run.err.ends_with(
      unhandledLine("404 \\x1b]0;owned\\x07\\x1b[2J", "HttpRequestError")))
      << run.err;
  EXPECT_EQ(run.err.find_first_of("\x1b\x07"), std::string::npos);
}

TEST(HostileServer, PageTextWithControlBytesIsPrintedByteForByte) {
  const std::string page = "<div><a href=\"/\x1b[2J\">\x1b]0;t\x07</a></div>\n";
  ProgramRun run = runAgainst(okHead(lengthBody(page)));
  EXPECT_TRUE(run.exitedWith(0)) << run.status << run.err;
  EXPECT_EQ(count(run.out, "<a href=\"/\x1b[2J\">\x1b]0;t\x07</a>\n"), 3u) << run.out;
}

TEST(HostileServer, ExtremeLengthsFailWithoutAllocatingAhead) {
  struct Case {
    const char* name;
    std::string response;
    std::string message;
  };
  const std::string chunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
  const Case cases[] = {
      {"chunk size of the largest signed 64-bit value", chunked + "7fffffffffffffff\r\nhello",
       "Server terminated connection prematurely"},
      {"chunk size of the largest unsigned 64-bit value", chunked + "ffffffffffffffff\r\nhello",
       "Invalid chunk size: ffffffffffffffff"},
      {"chunk size that wraps to 5 in 64 bits", chunked + "10000000000000005\r\nhello\r\n0\r\n\r\n",
       "Invalid chunk size: 10000000000000005"},
      {"length of 10^15 with a short body",
       okHead("Content-Length: 1000000000000000\r\n") + "hello",
       "Received length doesn't match expected length. Wanted 1000000000000000 got: 5"},
      {"length of 10^15 with no body", okHead("Content-Length: 1000000000000000\r\n"),
       "Got disconnected while trying to read body."},
  };
  const long baseline = baselineRssKb();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProgramRun run = runAgainst(c.response);
    EXPECT_TRUE(run.exitedWith(1)) << run.status;
    EXPECT_TRUE(run.err.ends_with(unhandledLine(c.message, "ProtocolError"))) << run.err;
    EXPECT_EQ(count(run.out, "descriptor "), 0u) << "nothing of the body was reported";
    EXPECT_LE(run.peakRssKb, baseline + 16 * 1024) << "baseline " << baseline << " kB";
  }
}

TEST(HostileServer, RedirectLoopStopsAfterFiveFollowUps) {
  std::atomic<int> requests = 0;
  // Every answer is a redirect to the same place; its body names the hop.
  ScriptedServer server(
      [&requests](int socket, int) {
        for (int hop = 1; hop <= 10; ++hop) {
          if (readRequestHead(socket).empty()) return;
          ++requests;
          std::string body = "<div><a href=\"/hop" + std::to_string(hop) + "\">hop</a></div>\n";
          sendBytes(socket, "HTTP/1.1 302 Found\r\nLocation: /loop\r\n" + lengthBody(body));
        }
      },
      1);
  ProgramRun run = runProgramOn(server.url("/loop"));
  EXPECT_TRUE(run.exitedWith(0)) << run.status << run.err;
  EXPECT_EQ(requests.load(), 6);
  // The body of the sixth answer, itself a redirect, is the page.
  EXPECT_EQ(count(run.out, "\n<a href=\"/hop6\">hop</a>\nfound key: href\n"), 3u);
  EXPECT_EQ(count(run.out, "\n<a href=\"/hop"), 3u);
}

TEST(HostileServer, TricklingServerGivesTheSamePageAsAFastOne) {
  std::string page;
  for (int i = 0; i < 12; ++i) {
    page += "<div class=\"d" + std::to_string(i) + "\"><a href=\"/s" + std::to_string(i) +
            "\">slow &amp; steady</a></div>\n";
  }
  // Chunked, so that the chunk-size lines arrive byte by byte too.
  std::string response = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
  for (std::size_t at = 0; at < page.size(); at += 100) {
    std::string piece = page.substr(at, 100);
    char size[32];
    std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
    response += size + piece + "\r\n";
  }
  response += "0\r\n\r\n";

  ProgramRun fast = runAgainst(response);
  ASSERT_TRUE(fast.exitedWith(0)) << fast.err;
  ASSERT_EQ(count(fast.out, "found key: href\n"), 3u * 12u);

  ScriptedServer server(
      [&response](int socket, int) {
        if (readRequestHead(socket).empty()) return;
        for (char byte : response) {
          if (!sendBytes(socket, std::string_view(&byte, 1))) return;
          std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
      },
      1);
  ProgramRun slow = runProgramOn(server.url());
  ASSERT_TRUE(slow.exitedWith(0)) << slow.err;
  // The echoed address names another port; everything after it is equal.
  auto afterEcho = [](const std::string& out) { return out.substr(out.find('\n', 5)); };
  EXPECT_EQ(afterEcho(slow.out), afterEcho(fast.out));
}

}  // namespace
}  // namespace scraper::hostile
