// Pages nested past the call-depth limit, read by the real program on a
// 1 MB stack: the run must end with the call-depth report and status 1,
// never with a stack overflow. A page nested just below the limit is read
// and reported in full on the same stack.
#include <gtest/gtest.h>

#include <string>

#include "hostile_support.h"
#include "scraper/runtime/detail/call_frame.h"

namespace scraper::hostile {
namespace {

std::string repeat(std::string_view piece, int times) {
  std::string out;
  out.reserve(piece.size() * static_cast<std::size_t>(times));
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

// Serves `page` to one GET.
ScriptedServer pageServer(const std::string& page) {
  return ScriptedServer(
      [page](int socket, int) {
        if (readRequestHead(socket).empty()) return;
        sendBytes(socket, "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(page.size()) +
                              "\r\nConnection: close\r\n\r\n" + page);
      },
      1);
}

TEST(DeepNesting, PastTheLimitEndsWithTheCallDepthReportOnASmallStack) {
  struct Case {
    const char* name;
    std::string page;
  };
  const Case cases[] = {
      {"start tags", repeat("<div>", 5000)},
      {"start tags with attributes", repeat("<a href=x class='c'>", 5000)},
      {"alternating list and item", repeat("<ul><li>", 2500)},
      {"closed late", repeat("<span>", 3000) + repeat("</span>", 3000)},
  };
  const std::string limitLine = "Error: call depth limit reached in a debug build (" +
                                std::to_string(kMaxCallDepth) + " function calls). ";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedServer server = pageServer(c.page);
    ProgramRun run = runProgramOn(server.url(), 1024);
    EXPECT_FALSE(run.signalled()) << run.err.substr(0, 2000);
    EXPECT_TRUE(run.exitedWith(1)) << run.status;
    EXPECT_EQ(run.out, "URL:\ngiven url is: " + server.url() + "\n");
    // The chain is written as its 31 outermost frames, the omission line
    // and its 96 innermost frames, then the limit line.
    ASSERT_TRUE(run.err.starts_with("Traceback (most recent call last)\n")) << run.err;
    std::size_t limitAt = run.err.find(limitLine);
    ASSERT_NE(limitAt, std::string::npos) << run.err.substr(run.err.size() - 500);
    EXPECT_TRUE(run.err.ends_with("\n")) << run.err;
    std::string_view chain = std::string_view(run.err).substr(0, limitAt);
    EXPECT_EQ(count(chain, "\n"), 1u + 31u + 1u + 96u);
    EXPECT_EQ(count(chain, " calls omitted) ...\n"), 1u);
    // At least the innermost frames are the tree builder's recursion.
    EXPECT_GE(count(chain, "untilElementEnd\n") + count(chain, "parse\n"), 96u);
  }
}

TEST(DeepNesting, JustBelowTheLimitIsReadAndReportedOnASmallStack) {
  // Each level of nesting costs the tree builder two frames.
  const int depth = kMaxCallDepth / 2 - 100;
  std::string page = repeat("<div>", depth) + "<a href=\"/in\">deep</a>";
  ScriptedServer server = pageServer(page);
  ProgramRun run = runProgramOn(server.url(), 1024);
  ASSERT_TRUE(run.exitedWith(0)) << run.status << run.err.substr(0, 2000);
  EXPECT_EQ(run.err, "");
  // The outermost div is the root (the page's only top-level node), which
  // the context search does not consider; every other div is a context of
  // the three div descriptors and holds the a.
  EXPECT_EQ(count(run.out, "\n<a href=\"/in\">deep</a>\nfound key: href\n"),
            3u * static_cast<std::size_t>(depth - 1));
}

}  // namespace
}  // namespace scraper::hostile
