#include "char_buffer.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "scraper/runtime/error.h"

namespace scraper {
namespace {

const RefillChars kRefill = bytesOf("\n\r/");

// Reads the whole input through the buffer as a scanner must: every refill
// character through its handler, every other byte by one step. Line breaks
// come out as one LF.
std::string scanAll(CharBuffer& cb) {
  std::string out;
  std::int64_t p = cb.readPos();
  for (int guard = 0; guard < 10'000'000; ++guard) {
    const char c = cb.window()[p];
    if (cb.atEnd(p)) return out;
    if (c == '\r') {
      out.push_back('\n');
      p = cb.handleCR(p);
    } else if (c == '\n') {
      out.push_back('\n');
      p = cb.handleLF(p);
    } else if (c == '/') {
      out.push_back('/');
      p = cb.handleRefillChar(p);
    } else {
      out.push_back(c);
      ++p;
    }
  }
  ADD_FAILURE() << "scan did not end";
  return out;
}

// A handler called at a byte that is not its own is a programming error:
// it raises the AssertionDefect that names the handler's condition at its
// source line, and moves nothing.
TEST(CharBuffer, AHandlerAtAnotherByteRaisesItsAssertion) {
  const std::string text = "ab\ncd/e\rf";
  struct Case {
    const char* handler;
    std::function<std::int64_t(CharBuffer&)> call;
    const char* file;
    const char* condition;
  };
  const Case cases[] = {
      {"handleCR", [](CharBuffer& cb) { return cb.handleCR(0); }, "src/html/char_buffer.cpp(",
       "buf_[p] == '\\r'"},
      {"handleLF", [](CharBuffer& cb) { return cb.handleLF(1); }, "src/html/char_buffer.h(",
       "buf_[p] == '\\n'"},
      {"handleRefillChar", [](CharBuffer& cb) { return cb.handleRefillChar(3); },
       "src/html/char_buffer.h(", "isRefill(buf_[p])"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.handler);
    StringStream s(text);
    CharBuffer cb;
    cb.open(s, 8192, kRefill);
    try {
      c.call(cb);
      ADD_FAILURE() << "no error raised";
    } catch (const Error& e) {
      EXPECT_EQ(e.kind(), ErrorKind::ekAssertionDefect);
      EXPECT_TRUE(e.message().starts_with(c.file)) << e.message();
      EXPECT_TRUE(e.message().ends_with(std::string(") ") + c.condition)) << e.message();
    }
    EXPECT_EQ(cb.currentLine(), 1);
    EXPECT_EQ(scanAll(cb), "ab\ncd/e\nf");
  }
}

TEST(CharBuffer, EmptyInputIsTheEndMarkerAtIndexZero) {
  StringStream s{std::string_view{}};
  CharBuffer cb;
  cb.open(s, 8192, kRefill);
  EXPECT_EQ(cb.sentinel(), 0);
  EXPECT_EQ(cb.window()[0], '\0');
  EXPECT_TRUE(cb.atEnd(cb.readPos()));
}

TEST(CharBuffer, RunOfExactlyTheBufferSizeGrowsOnce) {
  const std::string text(8192, 'a');
  StringStream s(text);
  CharBuffer cb;
  cb.open(s, 8192, kRefill);
  EXPECT_EQ(cb.window().size(), 16384u);
  EXPECT_EQ(cb.sentinel(), 8192);
  EXPECT_EQ(cb.window()[8192], '\0');
  EXPECT_EQ(scanAll(cb), text);
}

TEST(CharBuffer, LongRunsWithoutRefillCharacterComeOutWhole) {
  // Runs longer than the buffer, between refill characters and at the end.
  std::string text = "x/";
  for (int i = 0; i < 40000; ++i) text.push_back(static_cast<char>('a' + i % 26));
  text += "/tail\n";
  for (int i = 0; i < 70000; ++i) text.push_back(static_cast<char>('A' + i % 26));
  StringStream s(text);
  CharBuffer cb;
  cb.open(s, 8192, kRefill);
  EXPECT_EQ(scanAll(cb), text);
  EXPECT_GE(cb.window().size(), 65536u);
  EXPECT_EQ(cb.currentLine(), 2);
}

TEST(CharBuffer, CrLfSplitBySentinelIsOneLineBreak) {
  // The CR is the last byte of the first fill and so the sentinel; its LF
  // starts the next fill.
  std::string text(8191, 'a');
  text += "\r\nbb\rcc\n";
  StringStream s(text);
  CharBuffer cb;
  cb.open(s, 8192, kRefill);
  ASSERT_EQ(cb.sentinel(), 8191);
  ASSERT_EQ(cb.window()[8191], '\r');
  const std::int64_t afterBreak = cb.handleCR(8191);
  EXPECT_EQ(cb.window()[afterBreak], 'b');
  EXPECT_EQ(cb.currentLine(), 2);
  EXPECT_EQ(cb.lineBegin(), afterBreak);
  EXPECT_EQ(cb.absolutePos(afterBreak), 8193);
  EXPECT_EQ(cb.getColNumber(afterBreak + 1), 1);
}

TEST(CharBuffer, ManyRefillsKeepBytesLinesAndOffsets) {
  std::string text;
  for (int i = 0; i < 5000; ++i) text += "line/" + std::to_string(i) + (i % 2 ? "\r\n" : "\r");
  StringStream s(text);
  CharBuffer cb;
  cb.open(s, 8192, kRefill);
  std::string expected = text;
  std::string collapsed;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    if (expected[i] == '\r') {
      collapsed.push_back('\n');
      if (i + 1 < expected.size() && expected[i + 1] == '\n') ++i;
    } else {
      collapsed.push_back(expected[i]);
    }
  }
  EXPECT_EQ(scanAll(cb), collapsed);
  EXPECT_EQ(cb.currentLine(), 5001);
  EXPECT_EQ(cb.absolutePos(cb.sentinel()), static_cast<std::int64_t>(text.size()));
}

TEST(CharBuffer, ByteOrderMarkSkippedOnlyAtTheStart) {
  const std::string text = "\xEF\xBB\xBFgo\xEF\xBB\xBF";
  StringStream s(text);
  CharBuffer cb;
  cb.open(s, 8192, kRefill);
  EXPECT_EQ(cb.readPos(), 3);
  EXPECT_EQ(cb.getColNumber(cb.readPos()), 0);
  EXPECT_EQ(scanAll(cb), "go\xEF\xBB\xBF");
}

TEST(CharBuffer, NulInsideTheInputIsNotTheEnd) {
  const std::string text("a\0b", 3);
  StringStream s(text);
  CharBuffer cb;
  cb.open(s, 8192, kRefill);
  EXPECT_EQ(scanAll(cb), text);
}

// The number of resident pages among the whole pages of [begin, begin + size).
std::size_t residentPages(const char* begin, std::size_t size) {
  const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  const auto from = (reinterpret_cast<std::uintptr_t>(begin) + page - 1) & ~(page - 1);
  const auto to = (reinterpret_cast<std::uintptr_t>(begin) + size) & ~(page - 1);
  if (to <= from) return 0;
  std::vector<unsigned char> flags((to - from) / page);
  if (mincore(reinterpret_cast<void*>(from), to - from, flags.data()) != 0) return 0;
  std::size_t resident = 0;
  for (unsigned char f : flags) resident += f & 1;
  return resident;
}

TEST(ConsumingStringStream, ReadsEveryByteAndHandsBackWhatWasRead) {
  constexpr std::size_t kSize = 16u << 20;
  auto makeText = [] {
    std::string text(kSize, '\0');
    for (std::size_t i = 0; i < text.size(); ++i) text[i] = "ab/c\ndefg\r\nhij\0"[i % 16];
    return text;
  };
  std::string text = makeText();
  const char* bytes = text.data();
  ConsumingStringStream consuming(std::move(text));  // a move keeps the heap buffer
  const std::size_t pageSize = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  const std::size_t halfPages = (kSize / 2) / pageSize;
  ASSERT_GE(residentPages(bytes, kSize / 2), halfPages - 1);

  // Half the text read in 64 KiB pieces: the pages of that half are handed
  // back (all but those read since the last 2 MiB step), the rest stays.
  std::string read(kSize + 1, 'x');
  for (std::size_t at = 0; at < kSize / 2; at += 65536) {
    ASSERT_EQ(consuming.readDataStr(read.data() + at, 65536), 65536u);
  }
  EXPECT_LE(residentPages(bytes, kSize / 2), (std::size_t{2} << 20) / pageSize + 1);
  EXPECT_GE(residentPages(bytes + kSize / 2, kSize / 2), halfPages - 1);

  // Every byte comes out unchanged, and nothing after the end.
  EXPECT_EQ(consuming.readDataStr(read.data() + kSize / 2, kSize / 2 + 1), kSize / 2);
  read.resize(kSize);
  EXPECT_TRUE(read == makeText());
  consuming.close();
  char byte;
  EXPECT_EQ(consuming.readDataStr(&byte, 1), 0u);
}

}  // namespace
}  // namespace scraper
