// The response reader on responses served from memory: every response is
// read whole and again one byte per receive.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "fetch/http/http_memory_connection.h"
#include "http/body_receiver.h"
#include "http/connection_buffer.h"
#include "http/decimal_text.h"
#include "http/response_reader.h"
#include "scraper/fetch/header_table.h"
#include "scraper/runtime/error.h"

namespace scraper {
namespace {

using testing::kByteByByte;
using testing::kWhole;
using testing::MemoryConnection;

// Each test that loops over these must pass with both, so a result may not depend on where a
// receive happens to end.
constexpr std::size_t kSteps[] = {kWhole, kByteByByte};

// Only tells the two entries of kSteps apart; a step other than kWhole is also called "byte by
// byte". Tests with more step sizes print the number instead.
std::string stepName(std::size_t step) {
  return step == kWhole ? "whole" : "byte by byte";
}

// The values of a list as owning strings, to compare with.
std::vector<std::string> listOf(const HeaderValues& values) {
  return {values.begin(), values.end()};
}

// Bytes that differ from their neighbours, so that a misplaced one shows.
std::string patternedBytes(std::size_t size) {
  std::string bytes(size, '\0');
  // The product alone would repeat every 256 bytes, since 131 * 256 is a multiple of 256, and a
  // block shifted by that distance would go unnoticed. The second term moves the pattern by one
  // every 4001 bytes: byte 4001 is 100 where the product alone gives 99.
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 131 + i / 4001);
  return bytes;
}

// The error a read raises, if any.
std::optional<Error> readError(std::string_view bytes, std::size_t step, bool readBody = true) {
  MemoryConnection connection(std::string(bytes), step);
  ConnectionBuffer buffer(connection);
  try {
    parseResponse(buffer, readBody);
  } catch (const Error& e) {
    return e;
  }
  return std::nullopt;
}

TEST(RecvLine, LineEndsAndClosedConnection) {
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<std::string> lines;  // then the empty result of a closed connection
  };
  // An empty line comes back as CR LF whatever its end was, because the empty string is reserved
  // for the closed connection. LF CR counts as two ends, so in "d\n\re" an empty line stands
  // between "d" and "e". The NUL case passes its length because a plain literal would stop at the
  // NUL.
  const Case cases[] = {
      {"CR LF", "ab\r\ncd\r\n", {"ab", "cd"}},
      {"lone LF", "ab\ncd\n", {"ab", "cd"}},
      {"lone CR", "ab\rcd\r", {"ab", "cd"}},
      {"mixed ends", "a\rb\nc\r\nd\n\re\r", {"a", "b", "c", "d", "\r\n", "e"}},
      {"empty lines", "\r\n\n\r", {"\r\n", "\r\n", "\r\n"}},
      {"CR CR is two ends", "a\r\rb\r\n", {"a", "\r\n", "b"}},
      {"partial line dropped", "ab\r\ncd", {"ab"}},
      {"NUL kept", std::string("a\0b\n", 4), {std::string("a\0b", 3)}},
      {"nothing", "", {}},
  };
  for (const Case& c : cases) {
    for (std::size_t step : kSteps) {
      SCOPED_TRACE(std::string(c.name) + ", " + stepName(step));
      MemoryConnection connection(c.bytes, step);
      ConnectionBuffer buffer(connection);
      for (const std::string& line : c.lines) EXPECT_EQ(recvLine(buffer), line);
      // "cd" without a line end also gives the empty result, not the partial text. The second call
      // checks that the end state lasts.
      EXPECT_EQ(recvLine(buffer), "");
      EXPECT_EQ(recvLine(buffer), "");
    }
  }
}

TEST(RecvLine, LoneCrDoesNotWaitForTheNextByte) {
  // After a CR the reader must not ask for more bytes only to look for an
  // LF: the server may be waiting for the next request.
  MemoryConnection connection("HTTP/1.1 204 No Content\r\r");
  ConnectionBuffer buffer(connection);
  EXPECT_EQ(recvLine(buffer), "HTTP/1.1 204 No Content");
  EXPECT_EQ(recvLine(buffer), "\r\n");
  // The last CR is the final byte of the first receive, so looking for an LF behind it would make
  // this count 2.
  EXPECT_EQ(connection.receives, 1u);
}

// A line is cut once it is one byte over the limit, and the remainder stays in the buffer as the
// start of the next line. Of kMaxLineLength + 5 bytes the first call returns kMaxLineLength + 1,
// which leaves four bytes and the line end for the second.
TEST(RecvLine, LongLineIsCutAfterTheLimit) {
  std::string bytes(kMaxLineLength + 5, 'x');
  bytes += "\r\n";
  MemoryConnection connection(bytes);
  ConnectionBuffer buffer(connection);
  EXPECT_EQ(recvLine(buffer), std::string(kMaxLineLength + 1, 'x'));
  EXPECT_EQ(recvLine(buffer), "xxxx");

  // A line of exactly the limit is still returned whole, which pins the cut to the first byte
  // beyond it.
  std::string exact(kMaxLineLength, 'y');
  MemoryConnection exactConnection(exact + "\n");
  ConnectionBuffer exactBuffer(exactConnection);
  EXPECT_EQ(recvLine(exactBuffer), exact);
}

// A block comes either from what is buffered or from one new receive, never from both. The
// arithmetic below needs a buffer size between 3334 and 5000 bytes, so that two full receives fit
// into 10,000 and the remainder fits into a third.
TEST(ConnectionBuffer, ReadsAtMostItsSizePerReceive) {
  std::string bytes(10'000, 'b');
  MemoryConnection connection(bytes);
  ConnectionBuffer buffer(connection);
  EXPECT_EQ(buffer.takeBlock(100'000).size(), kConnectionBufferSize);
  EXPECT_EQ(buffer.takeBlock(10).size(), 10u);
  // The second receive left the buffer size less 10 bytes, and the call returns just those
  // although far more was asked for and the connection still has bytes.
  EXPECT_EQ(buffer.takeBlock(100'000).size(), kConnectionBufferSize - 10);
  EXPECT_EQ(buffer.takeBlock(100'000).size(), 10'000 - 2 * kConnectionBufferSize);
  EXPECT_TRUE(buffer.atEnd());
  EXPECT_EQ(buffer.takeByte(), -1);
  EXPECT_EQ(buffer.received(), 10'000u);
}

TEST(ConnectionBuffer, TakeIntoLargeStorageReceivesStraightIntoIt) {
  // Buffered bytes come first; then storage of at least the buffer's size
  // is filled by one receive of the buffer's size, and smaller storage goes
  // through the buffer.
  std::string bytes = patternedBytes(20'000);
  MemoryConnection connection(bytes);
  ConnectionBuffer buffer(connection);
  std::string storage(20'000, '\0');
  // Taking one byte triggers the first receive and leaves the rest of it buffered, which sets up
  // the call below.
  storage[0] = static_cast<char>(buffer.takeByte());
  std::size_t at = 1;
  // The storage is large enough for a direct receive, but the buffered bytes are older and have to
  // go out first, or the body would be out of order. The call stops there and does not receive
  // again.
  EXPECT_EQ(buffer.takeInto(storage.data() + at, 10'000), kConnectionBufferSize - 1);
  at += kConnectionBufferSize - 1;
  EXPECT_EQ(connection.receives, 1u);
  EXPECT_EQ(buffer.takeInto(storage.data() + at, 10'000), kConnectionBufferSize);
  at += kConnectionBufferSize;
  EXPECT_EQ(connection.receives, 2u);
  // The connection has given up exactly what the storage holds, so nothing was read ahead into the
  // buffer by the direct receive.
  EXPECT_EQ(connection.rest().size(), 20'000 - at);
  EXPECT_EQ(buffer.takeInto(storage.data() + at, 100), 100u);
  at += 100;
  EXPECT_EQ(connection.receives, 3u);
  // For 100 bytes of storage a whole buffer was received: 100 bytes were handed out and the
  // remainder waits in the buffer, so the connection is further ahead than `at` by that remainder.
  EXPECT_EQ(connection.rest().size(), 20'000 - at - (kConnectionBufferSize - 100));
  while (std::size_t got = buffer.takeInto(storage.data() + at, storage.size() - at)) at += got;
  EXPECT_EQ(at, bytes.size());
  EXPECT_EQ(storage, bytes);
  // Zero is the end signal that stops the loop above, and asking again at the end gives it again.
  EXPECT_EQ(buffer.takeInto(storage.data(), storage.size()), 0u);
  EXPECT_EQ(buffer.received(), bytes.size());
}

// One response and what reading it must yield. `rest` defaults to empty, which fits bodies that
// run to the end of the connection, as these can leave nothing behind.
struct ReadCase {
  const char* name;
  std::string bytes;
  std::string status;
  std::string body;
  bool closeConnection;
  std::string rest = "";  // bytes left for the next response
};

// `head` must end with a line end and must not contain the empty line, which is added here after
// the length field. The length is that of the view, so a body with NUL bytes is counted in full.
std::string withContentLength(std::string_view head, std::string_view body) {
  return std::string(head) + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" +
         std::string(body);
}

// Checks how the end of a body is found: a status without a body first, then a last coding of
// chunked, then Content-Length, and otherwise the end of the connection. closeConnection is
// expected to be true only where the body runs to the end or the Connection field lists close.
TEST(ParseResponse, Framing) {
  // Placed behind a response as a marker: one byte too many or too few taken from the body shows
  // up as a changed remainder.
  const std::string next = "HTTP/1.1 200 OK\r\n\r\n";
  // Two bytes are skipped after chunk data without a look at their values, which is why
  // "2\nabXY0\n\n" gives "ab" with XY in place of a line end. A size line that starts with ';' has
  // no digits and counts as size zero. A negative length counts as an empty body. "Content-Length
  // : 2" names a different field because of the blank, so that body runs to the end.
  const ReadCase cases[] = {
      {"length", withContentLength("HTTP/1.1 200 OK\r\n", "hello") + next, "200 OK", "hello", false,
       next},
      {"length zero", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n" + next, "200 OK", "", false,
       next},
      {"negative length", "HTTP/1.1 200 OK\r\nContent-Length: -5\r\n\r\n" + next, "200 OK", "",
       false, next},
      {"chunks",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n" + next,
       "200 OK", "hello", false, next},
      {"several chunks, hex sizes, extension",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
       "3;name=value\r\nabc\r\nA\r\n0123456789\r\n0\r\n\r\n" +
           next,
       "200 OK", "abc0123456789", false, next},
      {"no digits before ';' ends the body",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nab\r\n;x\r\n\r\n" + next,
       "200 OK", "ab", false, next},
      {"trailer fields dropped",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nab\r\n0\r\nX-Sum: 1\r\n\r\n" +
           next,
       "200 OK", "ab", false, next},
      {"coding names in any case, chunked last",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip,  Chunked \r\n\r\n2\r\nab\r\n0\r\n\r\n" + next,
       "200 OK", "ab", false, next},
      {"chunks win over a length",
       "HTTP/1.1 200 OK\r\nContent-Length: 100\r\nTransfer-Encoding: chunked\r\n\r\n"
       "2\r\nab\r\n0\r\n\r\n" +
           next,
       "200 OK", "ab", false, next},
      {"chunked not last: read to the end",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked, gzip\r\n\r\n2\r\nab\r\n", "200 OK",
       "2\r\nab\r\n", true},
      {"1.1 without framing: to the end", "HTTP/1.1 200 OK\r\n\r\nall of it", "200 OK", "all of it",
       true},
      {"1.1 keep-alive without framing: to the end",
       "HTTP/1.1 200 OK\r\nConnection: keep-alive\r\n\r\nall of it", "200 OK", "all of it", true},
      {"1.0 without framing: to the end", "HTTP/1.0 200 OK\r\n\r\nold", "200 OK", "old", true},
      {"Connection close after a length",
       withContentLength("HTTP/1.1 200 OK\r\nConnection: Keep-Alive, CLOSE\r\n", "ab"), "200 OK",
       "ab", true},
      {"204 has no body", "HTTP/1.1 204 No Content\r\nContent-Length: 5\r\n\r\n" + next,
       "204 No Content", "", false, next},
      {"304 has no body", "HTTP/1.1 304 Not Modified\r\nContent-Length: 5\r\n\r\n" + next,
       "304 Not Modified", "", false, next},
      {"interim responses dropped",
       "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 103 Early Hints\r\nLink: </a>\r\n\r\n" +
           withContentLength("HTTP/1.1 200 OK\r\n", "hi"),
       "200 OK", "hi", false},
      {"name not trimmed: no length", "HTTP/1.1 200 OK\r\nContent-Length : 2\r\n\r\nabcdef",
       "200 OK", "abcdef", true},
      {"lone LF head", "HTTP/1.1 200 OK\nContent-Length: 3\n\nabc" + next, "200 OK", "abc", false,
       next},
      {"lone CR head", "HTTP/1.1 200 OK\rContent-Length: 3\r\rabc" + next, "200 OK", "abc", false,
       next},
      {"lone LF chunks (data end not examined)",
       "HTTP/1.1 200 OK\nTransfer-Encoding: chunked\n\n2\nabXY0\n\n" + next, "200 OK", "ab", false,
       next},
      {"lower-case version, blanks before status",
       withContentLength("http/1.0 \t 404 Not Found \r\n", "x"), "404 Not Found ", "x", false},
      {"body bytes as received",
       withContentLength("HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\n",
                         std::string("\0\xff\xfe\x1f\x8b\r\n", 7)),
       "200 OK", std::string("\0\xff\xfe\x1f\x8b\r\n", 7), false},
  };
  for (const ReadCase& c : cases) {
    for (std::size_t step : kSteps) {
      SCOPED_TRACE(std::string(c.name) + ", " + stepName(step));
      MemoryConnection connection(c.bytes, step);
      ConnectionBuffer buffer(connection);
      ResponseRead read;
      // `read` is declared outside the macro because its statement has a scope of its own. The
      // ASSERT form leaves the test on a throw, so the checks below never look at a result that
      // was not filled.
      ASSERT_NO_THROW(read = parseResponse(buffer, true));
      EXPECT_EQ(read.response.status, c.status);
      EXPECT_EQ(read.response.body, c.body);
      EXPECT_EQ(read.closeConnection, c.closeConnection);
      // What is left must be exactly the next response.
      std::string rest;
      // Takes the bytes still buffered as well as those not yet received. The result is an int so
      // that the negative end value stays apart from the byte values.
      for (int byte; (byte = buffer.takeByte()) >= 0;) rest += static_cast<char>(byte);
      EXPECT_EQ(rest, c.rest);
    }
  }
}

TEST(ParseResponse, HeadFields) {
  // Values lose blanks at both ends, but names do not: the line that begins with a blank is a
  // field of its own named " x-folded", not a continuation of the cookie before it. Only the first
  // colon separates, so "a:b" stays whole.
  const std::string bytes =
      "HTTP/1.1 301 Moved Permanently\r\n"
      "Location:   /next \t\r\n"
      "Set-Cookie: a=1\r\n"
      "SET-COOKIE: b=2\r\n"
      " X-Folded: not joined\r\n"
      "Empty:\r\n"
      "Colon: a:b\r\n"
      "Content-Length: 0\r\n\r\n";
  for (std::size_t step : kSteps) {
    SCOPED_TRACE(stepName(step));
    MemoryConnection connection(bytes, step);
    ConnectionBuffer buffer(connection);
    FetchResponse r = parseResponse(buffer, true).response;
    EXPECT_EQ(r.version, "1.1");
    EXPECT_EQ(r.statusLine, "HTTP/1.1 301 Moved Permanently");
    EXPECT_EQ(code(r), 301);
    EXPECT_EQ(r.headers.value("LOCATION"), "/next");
    // Both spellings lead to one field, with the values in order of arrival.
    EXPECT_EQ(listOf(r.headers.values("set-cookie")), (std::vector<std::string>{"a=1", "b=2"}));
    EXPECT_EQ(r.headers.value(" x-folded"), "not joined");
    // value() gives the empty string both for an empty field and for an absent one, so only
    // contains() can tell the two apart.
    EXPECT_TRUE(r.headers.contains("empty"));
    EXPECT_EQ(r.headers.value("empty"), "");
    EXPECT_EQ(r.headers.value("colon"), "a:b");
    EXPECT_EQ(r.headers.value("absent"), "");
    EXPECT_TRUE(r.headers.values("absent").empty());
  }
}

TEST(ParseResponse, HeadOnlyLeavesTheBodyUnread) {
  const std::string bytes = withContentLength("HTTP/1.1 200 OK\r\n", "body");
  MemoryConnection connection(bytes);
  ConnectionBuffer buffer(connection);
  ResponseRead read = parseResponse(buffer, false);
  EXPECT_EQ(read.response.body, "");
  // The flag reflects the head alone here. The unread body is still first in the buffer, so
  // parsing another response from this buffer would begin inside it.
  EXPECT_FALSE(read.closeConnection);
  EXPECT_EQ(buffer.takeBlock(100), "body");
}

// `message` is compared as a whole, so a changed wording in the reader has to be changed here as
// well.
struct ErrorCase {
  const char* name;
  std::string bytes;
  ErrorKind kind;
  std::string message;
};

// Text that is not a number raises ekValueError; a number that is out of range for its purpose,
// and broken framing, raise ekProtocolError. A Content-Length beyond 64 bits is the exception that
// counts as an invalid integer.
TEST(ParseResponse, Errors) {
  const std::string chunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
  const std::string closedInHead = "Connection was closed before full request has been made";
  const std::string closedInChunks = "Server terminated connection prematurely";
  using enum ErrorKind;
  // The status code is the three characters after the version and its blanks: "2 0" is taken as
  // one text and fails as a number, "-12" is a number but out of range, and "20" is too short. A
  // length body with no byte at all has a message of its own, while four of ten bytes are reported
  // with both counts. Chunk size 8000000000000000 is 2^63, one past the largest signed value;
  // 7fffffffffffffff is accepted and fails only for want of data.
  const ErrorCase cases[] = {
      {"nothing at all", "", ekProtocolError, closedInHead},
      {"closed inside the status line", "HTTP/1.1 20", ekProtocolError, closedInHead},
      {"closed inside a header line", "HTTP/1.1 200 OK\r\nContent-Le", ekProtocolError,
       closedInHead},
      {"closed before the empty line", "HTTP/1.1 200 OK\r\nA: b\r\n", ekProtocolError,
       closedInHead},
      {"not HTTP", "ICY 200 OK\r\n\r\n", ekProtocolError, "invalid http version, `ICY 200 OK`"},
      {"HTTP without slash", "HTTP 200\r\n\r\n", ekProtocolError,
       "invalid http version, `HTTP 200`"},
      {"HTTP/2", "HTTP/2 200 OK\r\n\r\n", ekProtocolError, "unsupported http version"},
      {"HTTP/0.9", "HTTP/0.9 200 OK\r\n\r\n", ekProtocolError, "unsupported http version"},
      {"header without colon", "HTTP/1.1 200 OK\r\nNoColon\r\n\r\n", ekProtocolError,
       "invalid headers"},
      {"header with empty name", "HTTP/1.1 200 OK\r\n: v\r\n\r\n", ekProtocolError,
       "invalid headers"},
      {"status not a number", "HTTP/1.1 abc OK\r\n\r\n", ekValueError, "invalid integer: abc"},
      {"status with blank", "HTTP/1.1 2 0 OK\r\n\r\n", ekValueError, "invalid integer: 2 0"},
      {"status too short", "HTTP/1.1 20\r\n\r\n", ekProtocolError,
       "status code missing in status line `HTTP/1.1 20`"},
      {"empty line before the status line", "\r\nHTTP/1.1 200 OK\r\n\r\n", ekProtocolError,
       "status code missing in status line ``"},
      {"status above 599", "HTTP/1.1 600 Big\r\nContent-Length: 1\r\n\r\nx", ekProtocolError,
       "status code out of range in status line `HTTP/1.1 600 Big`"},
      {"negative status", "HTTP/1.1 -12 X\r\n\r\n", ekProtocolError,
       "status code out of range in status line `HTTP/1.1 -12 X`"},
      {"length not a number", "HTTP/1.1 200 OK\r\nContent-Length: 12abc\r\n\r\n", ekValueError,
       "invalid integer: 12abc"},
      {"length beyond 64 bits", "HTTP/1.1 200 OK\r\nContent-Length: 99999999999999999999\r\n\r\n",
       ekValueError, "invalid integer: 99999999999999999999"},
      {"length body cut", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabcd", ekProtocolError,
       "Received length doesn't match expected length. Wanted 10 got: 4"},
      {"length body missing", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n", ekProtocolError,
       "Got disconnected while trying to read body."},
      {"chunk size with blank", chunked + "5 \r\nhello\r\n0\r\n\r\n", ekProtocolError,
       "Invalid chunk size: 5 "},
      {"chunk size empty line", chunked + "\r\n", ekProtocolError, "Invalid chunk size: \r\n"},
      {"chunk size not hex", chunked + "0x5\r\nhello\r\n", ekProtocolError,
       "Invalid chunk size: 0x5"},
      {"chunk size beyond 64 bits", chunked + "8000000000000000\r\n", ekProtocolError,
       "Invalid chunk size: 8000000000000000"},
      {"largest chunk size, then cut", chunked + "7fffffffffffffff\r\nab", ekProtocolError,
       closedInChunks},
      {"closed before a size line", chunked + "2\r\nab\r\n", ekProtocolError, closedInChunks},
      {"closed inside a chunk", chunked + "5\r\nhel", ekProtocolError, closedInChunks},
      {"closed before the data end", chunked + "5\r\nhello\r", ekProtocolError, closedInChunks},
  };
  for (const ErrorCase& c : cases) {
    for (std::size_t step : kSteps) {
      SCOPED_TRACE(std::string(c.name) + ", " + stepName(step));
      std::optional<Error> error = readError(c.bytes, step);
      // Has to end the test when no error was raised, since the lines below dereference the
      // optional.
      ASSERT_TRUE(error.has_value());
      EXPECT_EQ(error->kindName(), kindName(c.kind));
      EXPECT_EQ(error->message(), c.message);
    }
  }
}

// `chunk` must not be zero, or `at` would never advance. The last piece is what remains: 50,000
// bytes in chunks of 999 give fifty full chunks with size line "3e7" and one of 50 bytes with
// "32". An empty body gives only the closing zero chunk.
std::string chunkedBody(std::string_view body, std::size_t chunk) {
  std::string framed;
  for (std::size_t at = 0; at < body.size(); at += chunk) {
    std::string_view piece = body.substr(at, chunk);
    // A 64-bit size takes at most 16 hex digits, so with CR LF and the terminating NUL 19 bytes
    // are enough.
    char size[32];
    std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
    framed += size;
    framed += piece;
    framed += "\r\n";
  }
  return framed + "0\r\n\r\n";
}

TEST(ParseResponse, LargeBodiesAcrossReadBoundaries) {
  // Bodies well past the connection buffer, delivered in receives that
  // split the head, the chunk lines and the data at every kind of place:
  // each body comes out whole and the next response is left untouched.
  const std::string next = "HTTP/1.1 200 OK\r\n\r\n";
  // The size is repeated as literal text in the Content-Length of the lone CR case below, so the
  // two must change together.
  const std::string big = patternedBytes(600'017);
  const std::string chunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
  // In the lone CR case the head ends in CR CR LF. The second CR already completes the empty line,
  // so the LF turns up only afterwards and must not count as the first body byte: the body would
  // then be shifted by one and its last byte left for the next response.
  const ReadCase cases[] = {
      {"length", withContentLength("HTTP/1.1 200 OK\r\n", big) + next, "200 OK", big, false, next},
      {"length of exactly the buffer",
       withContentLength("HTTP/1.1 200 OK\r\n", big.substr(0, kConnectionBufferSize)) + next,
       "200 OK", big.substr(0, kConnectionBufferSize), false, next},
      {"length past the first reservation",
       withContentLength("HTTP/1.1 200 OK\r\n", big + big) + next, "200 OK", big + big, false,
       next},
      {"lone CR head, the LF after it dropped",
       "HTTP/1.1 200 OK\rContent-Length: 600017\r\r\n" + big + next, "200 OK", big, false, next},
      {"chunks of the buffer's size", chunked + chunkedBody(big, kConnectionBufferSize) + next,
       "200 OK", big, false, next},
      {"chunks just past the buffer", chunked + chunkedBody(big, kConnectionBufferSize + 1) + next,
       "200 OK", big, false, next},
      {"small chunks", chunked + chunkedBody(big.substr(0, 50'000), 999) + next, "200 OK",
       big.substr(0, 50'000), false, next},
      {"chunks longer than a room", chunked + chunkedBody(big, kBodyRoomStep + 3) + next, "200 OK",
       big, false, next},
      {"to the end", "HTTP/1.1 200 OK\r\n\r\n" + big + big, "200 OK", big + big, true},
  };
  // Steps one below and one above the buffer size move the receive boundary a little with each
  // receive, so it meets different positions in the chunk lines.
  const std::size_t steps[] = {kWhole, 1, 7, kConnectionBufferSize - 1, kConnectionBufferSize + 1,
                               65'536};
  for (const ReadCase& c : cases) {
    for (std::size_t step : steps) {
      // Single-byte receives are limited to the small bodies to keep the run time down; the
      // exact-buffer and small-chunk cases still go through them.
      if (step == 1 && c.body.size() > 100'000) continue;
      SCOPED_TRACE(std::string(c.name) + ", receives of " + std::to_string(step));
      MemoryConnection connection(c.bytes, step);
      ConnectionBuffer buffer(connection);
      ResponseRead read;
      ASSERT_NO_THROW(read = parseResponse(buffer, true));
      // Compared with == inside EXPECT_TRUE so that a failure prints a size and not the whole
      // bodies.
      EXPECT_TRUE(read.response.body == c.body) << read.response.body.size() << " bytes";
      EXPECT_EQ(read.closeConnection, c.closeConnection);
      std::string rest;
      for (int byte; (byte = buffer.takeByte()) >= 0;) rest += static_cast<char>(byte);
      EXPECT_EQ(rest, c.rest);
      // Holds only after the loop above has drained the connection, because bytes of the next
      // response count as received too.
      EXPECT_EQ(buffer.received(), c.bytes.size());
    }
  }
}

TEST(ParseResponse, LargeBodiesCutShort) {
  // Bodies that end early keep their messages however far they got and
  // however large the announced length was.
  const std::string big = patternedBytes(300'000);
  const std::string chunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
  using enum ErrorKind;
  // The huge sizes are the largest signed 64-bit value. Reserving that much up front would fail
  // with an exception other than Error, which readError lets through. Chunk size 100000 is
  // hexadecimal, 1,048,576 bytes, and so more than the 300,000 sent.
  const ErrorCase cases[] = {
      {"length larger than what arrives",
       "HTTP/1.1 200 OK\r\nContent-Length: 1000000\r\n\r\n" + big, ekProtocolError,
       "Received length doesn't match expected length. Wanted 1000000 got: 300000"},
      {"huge length", "HTTP/1.1 200 OK\r\nContent-Length: 9223372036854775807\r\n\r\n" + big,
       ekProtocolError,
       "Received length doesn't match expected length. Wanted 9223372036854775807 got: 300000"},
      {"huge length, nothing sent",
       "HTTP/1.1 200 OK\r\nContent-Length: 9223372036854775807\r\n\r\n", ekProtocolError,
       "Got disconnected while trying to read body."},
      {"chunk larger than what arrives", chunked + "100000\r\n" + big, ekProtocolError,
       "Server terminated connection prematurely"},
      {"huge chunk", chunked + "7fffffffffffffff\r\n" + big, ekProtocolError,
       "Server terminated connection prematurely"},
  };
  for (const ErrorCase& c : cases) {
    // The braced list needs one common element type; a plain 7 would be an int and the list would
    // not compile.
    for (std::size_t step : {kWhole, std::size_t{7}, kConnectionBufferSize + 1}) {
      SCOPED_TRACE(std::string(c.name) + ", receives of " + std::to_string(step));
      std::optional<Error> error = readError(c.bytes, step);
      ASSERT_TRUE(error.has_value());
      EXPECT_EQ(error->kindName(), kindName(c.kind));
      EXPECT_EQ(error->message(), c.message);
    }
  }
}

TEST(ParseResponse, StatusErrorsComeBeforeTheBody) {
  // The code is checked before the body is read, so a cut body does not
  // hide a bad status.
  std::optional<Error> error = readError("HTTP/1.1 9xx Odd\r\nContent-Length: 10\r\n\r\n", kWhole);
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->message(), "invalid integer: 9xx");
}

TEST(ParseResponse, HeaderNameLimit) {
  // The repeated lines use "h0", which folds onto the first generated name "H0". They add a value
  // but no new name, provided that `names` is at least 1.
  auto responseWith = [](std::size_t names, std::size_t repeatsOfOne) {
    std::string bytes = "HTTP/1.1 200 OK\r\n";
    for (std::size_t i = 0; i < names; ++i) bytes += "H" + std::to_string(i) + ": v\r\n";
    for (std::size_t i = 0; i < repeatsOfOne; ++i) bytes += "h0: again\r\n";
    return bytes + "Content-Length: 0\r\n\r\n";
  };
  // Content-Length itself is one of the names.
  for (std::size_t step : kSteps) {
    SCOPED_TRACE(stepName(step));
    EXPECT_FALSE(readError(responseWith(kMaxHeaderNames - 1, 0), step).has_value());
    // Repeats are free as far as the name limit goes. At 11 bytes a line the 20,000 repeats add
    // 220,000 bytes, well below the limit on header bytes, which raises the same message.
    EXPECT_FALSE(readError(responseWith(kMaxHeaderNames - 1, 20'000), step).has_value());
    // With Content-Length this is one name more than allowed.
    std::optional<Error> error = readError(responseWith(kMaxHeaderNames, 0), step);
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->kindName(), "ProtocolError");
    EXPECT_EQ(error->message(), "too many headers");
  }
}

TEST(ParseResponse, TraceNamesTheReader) {
  std::optional<Error> error = readError("HTTP/2 200 OK\r\n\r\n", kWhole);
  ASSERT_TRUE(error.has_value());
  bool named = false;
  // An entry anywhere in the trace will do; its position is not checked.
  for (const TraceEntry& entry : error->trace())
    named = named || entry.operation == "parseResponse";
  EXPECT_TRUE(named);
}

// Header lines of `total` bytes, each counted with a CR LF line end, all of
// the one name "x"; written with `lineEnd`.
std::string headerLinesOf(std::size_t total, std::string_view lineEnd) {
  std::string lines;
  for (std::size_t remaining = total; remaining > 0;) {
    std::size_t n = std::min<std::size_t>(1000, remaining);
    // Shortens a line when the remainder would be too small for one of its own. For a total of
    // 1002 a full line would leave 2 bytes, so this one takes 998 and the last takes 4, which is
    // "x:" and its end.
    if (remaining - n > 0 && remaining - n < 4) n = remaining - 4;  // "x:" and CR LF at least
    // The 4 bytes taken off are "x:" and a CR LF. With a lone LF the text is therefore one byte
    // shorter per line than the total it stands for.
    lines += "x:" + std::string(n - 4, 'a');
    lines += lineEnd;
    remaining -= n;
  }
  return lines;
}

TEST(ParseResponse, HeaderByteLimit) {
  // The limit as users are told it, 1 MiB of header lines, written out
  // rather than taken from the reader's constant.
  constexpr std::size_t kOneMiB = 1'048'576;
  const std::string status = "HTTP/1.1 204 No Content\r\n";
  struct Case {
    const char* name;
    std::string bytes;
    bool accepted;
  };
  // All lines share one name, so the limit on names cannot be what raises the error here. The
  // empty line that ends the head is not counted, or the case at exactly the limit would fail. The
  // long status line has to fit within kMaxLineLength: a cut would leave its tail to be read as a
  // header without a colon.
  const Case cases[] = {
      {"exactly the limit", status + headerLinesOf(kOneMiB, "\r\n") + "\r\n", true},
      {"one byte past it", status + headerLinesOf(kOneMiB + 1, "\r\n") + "\r\n", false},
      // Lone LF ends count as CR LF.
      {"lone LF, at the limit", status + headerLinesOf(kOneMiB, "\n") + "\n", true},
      {"lone LF, past it", status + headerLinesOf(kOneMiB + 1, "\n") + "\n", false},
      {"a long status line is not counted",
       "HTTP/1.1 204 " + std::string(900'000, 's') + "\r\n" +
           headerLinesOf(kOneMiB, "\r\n") + "\r\n",
       true},
      {"an interim head counts on its own",
       "HTTP/1.1 100 Continue\r\n" + headerLinesOf(kOneMiB, "\r\n") + "\r\n" + status +
           headerLinesOf(kOneMiB, "\r\n") + "\r\n",
       true},
      {"an interim head past the limit",
       "HTTP/1.1 100 Continue\r\n" + headerLinesOf(kOneMiB + 1, "\r\n") + "\r\n" + status +
           "\r\n",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<Error> error = readError(c.bytes, kWhole);
    if (c.accepted) {
      // The message is evaluated only when the check fails, which is when the optional holds an
      // error.
      EXPECT_FALSE(error.has_value()) << error->message();
    } else {
      ASSERT_TRUE(error.has_value());
      EXPECT_EQ(error->kindName(), "ProtocolError");
      EXPECT_EQ(error->message(), "too many headers");
    }
  }
}

TEST(ParseResponse, HeaderByteLimitStopsAtTheLineThatPassesIt) {
  // The last line is 15 bytes with its end, so it begins 10 bytes below the limit and finishes 5
  // bytes past it.
  const std::string head =
      "HTTP/1.1 200 OK\r\n" + headerLinesOf(kMaxHeaderBytes - 10, "\r\n") + "passing: 1234\r\n";
  const std::string after = "never read: x\r\n\r\n";
  MemoryConnection connection(head + after, kByteByByte);
  // Built here and not through readError because the buffer is inspected after the throw.
  ConnectionBuffer buffer(connection);
  EXPECT_THROW(parseResponse(buffer, true), Error);
  std::string rest;
  for (int byte; (byte = buffer.takeByte()) >= 0;) rest += static_cast<char>(byte);
  // The error comes with the passing line itself: the next line is untouched, and no LF of the
  // passing line is left in front of it.
  EXPECT_EQ(rest, after);
}

// Every seventh value is empty, so empty values must keep their place among the others and may not
// be skipped.
TEST(HeaderTable, RepeatedValuesKeptInOrder) {
  HeaderTable table;
  std::vector<std::string> expected;
  for (int i = 0; i < 1000; ++i) {
    expected.push_back(i % 7 == 0 ? "" : std::to_string(i));
    table.add("X", expected.back());
  }
  EXPECT_EQ(table.size(), 1u);
  EXPECT_EQ(listOf(table.values("x")), expected);
  EXPECT_EQ(table.values("x")[999], "999");
  // value() gives the first of the values, which is empty because 0 is a multiple of 7.
  EXPECT_EQ(table.value("x"), "");
  // A value of the table itself set or added again.
  table.set("x", table.values("x")[5]);
  table.add("x", table.value("x"));
  EXPECT_EQ(listOf(table.values("x")), (std::vector<std::string>{"5", "5"}));
}

TEST(HeaderTable, NamesFoldedValuesListed) {
  HeaderTable table = newHttpHeaders(false);
  table.add("X-A", "1");
  table.add("x-a", "2");
  table.set("Other", "o");
  EXPECT_EQ(table.size(), 2u);
  EXPECT_EQ(listOf(table.values("X-a")), (std::vector<std::string>{"1", "2"}));
  // set() replaces both earlier values with one. The field keeps its place, as the order checked
  // below shows "x-a" still ahead of "other".
  table.set("X-A", "3");
  EXPECT_EQ(listOf(table.values("x-a")), (std::vector<std::string>{"3"}));
  // Ends the test on a wrong count, as the lines below index the first two fields.
  ASSERT_EQ(table.fields().size(), 2u);
  EXPECT_EQ(table.fields()[0].name, "x-a");
  EXPECT_EQ(table.fields()[1].name, "other");
}

TEST(DecimalText, Table) {
  struct Case {
    const char* text;
    DecimalParse result;
    std::int64_t value;
  };
  using enum DecimalParse;
  // A leading zero does not mean octal, so "080" is 80. The smallest value has a magnitude one
  // above the largest, so it cannot be read as a positive number and negated afterwards. Out of
  // range is kept apart from text that is no integer at all; an empty text and a lone sign belong
  // to the latter.
  const Case cases[] = {
      {"0", dpOk, 0},
      {"080", dpOk, 80},
      {"+7", dpOk, 7},
      {"-7", dpOk, -7},
      {"9223372036854775807", dpOk, INT64_MAX},
      {"-9223372036854775808", dpOk, INT64_MIN},
      {"9223372036854775808", dpOutOfRange, 0},
      {"-9223372036854775809", dpOutOfRange, 0},
      {"", dpNotInteger, 0},
      {"-", dpNotInteger, 0},
      {" 1", dpNotInteger, 0},
      {"1 ", dpNotInteger, 0},
      {"1_000", dpNotInteger, 0},
      {"0x10", dpNotInteger, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::int64_t value = 0;
    EXPECT_EQ(parseDecimal(c.text, value), c.result);
    // `value` has a defined expectation only after success, so failed parses are not held to one.
    if (c.result == dpOk) {
      EXPECT_EQ(value, c.value);
    }
  }
}

// Fills a receiver with `size` patterned bytes in receives of at most
// `piece` bytes, each taking what its room offers; returns the bytes.
std::string receivePattern(BodyReceiver& body, std::size_t size, std::size_t piece) {
  std::string expected;
  while (expected.size() < size) {
    // Asks for no more than is still missing, so the total ends at exactly `size`. The span may be
    // shorter than asked for, in which case the loop comes round again.
    std::span<char> room = body.room(std::min(size - expected.size(), piece));
    // The ASSERT form is not possible in a function that returns a value. The loop advances only
    // by what the room offers.
    EXPECT_FALSE(room.empty());
    for (char& byte : room) byte = static_cast<char>((expected.size() + 1) * 7);
    for (std::size_t k = 0; k < room.size(); ++k) expected += room[k];
    body.commit(room.size());
  }
  return expected;
}

TEST(BodyReceiver, KeepsTheBytesInOrder) {
  // Nothing at all, a few bytes, exactly 1 MiB, and 3 MiB plus 17 bytes, which is no round
  // multiple. The largest piece, 8 MiB, exceeds each of them.
  const std::size_t sizes[] = {0, 5, std::size_t{1} << 20, (std::size_t{3} << 20) + 17};
  const std::size_t pieces[] = {1, 3999, kBodyRoomStep, std::size_t{8} << 20};
  for (bool announced : {false, true}) {
    for (std::size_t size : sizes) {
      for (std::size_t piece : pieces) {
        if (piece == 1 && size > 5) continue;
        SCOPED_TRACE(std::to_string(size) + " bytes in pieces of " + std::to_string(piece) +
                     (announced ? ", announced" : ""));
        // Zero stands for a body whose length was not announced.
        BodyReceiver body(announced ? size : 0);
        std::string expected = receivePattern(body, size, piece);
        EXPECT_EQ(body.size(), size);
        if (announced) {
          // One string of the announced size, however it was received.
          EXPECT_LE(body.capacity(), std::max(size, std::string().capacity()));
        }
        EXPECT_EQ(body.take(), expected);
        // take() hands the bytes over and leaves the receiver empty.
        EXPECT_EQ(body.size(), 0u);
      }
    }
  }
}

TEST(BodyReceiver, RoomIsPartlyFilledAndOffered) {
  // A receive that fills only part of its room leaves the rest for the
  // next one; nothing uncommitted becomes part of the body.
  BodyReceiver body;
  std::span<char> room = body.room(100);
  ASSERT_EQ(room.size(), 100u);
  // Marks the whole room, so that an uncommitted byte which slipped into the body would show up as
  // a Z.
  std::fill(room.begin(), room.end(), 'Z');
  room[0] = 'a';
  room[1] = 'b';
  body.commit(2);
  // The room is requested again after the commit and now begins at the third body byte, so 'c'
  // replaces a Z there. Of the 100 bytes offered before, 98 are still free.
  room = body.room(100);
  ASSERT_GE(room.size(), 98u);
  room[0] = 'c';
  body.commit(1);
  EXPECT_EQ(body.take(), "abc");
}

TEST(BodyReceiver, AnnouncedLengthReservesOnlyWhatArrivalsJustify) {
  // A length far beyond what arrives reserves a first stretch, then at most
  // a bounded multiple of the bytes received, and never much more than a
  // fixed amount (or the body so far) ahead of them.
  struct Case {
    std::uint64_t announced;
    std::size_t received;
  };
  // The counts sit on and just past the points where the rule changes: the free first stretch, and
  // that stretch times kTrustFactor. The announced sizes, 2^40 and 2^62 bytes, are far too large
  // to be reserved as they stand.
  const Case cases[] = {
      {std::uint64_t{1} << 40, 10},
      {std::uint64_t{1} << 40, kFreeBodyReserve},
      {std::uint64_t{1} << 40, kFreeBodyReserve + 1},
      {std::uint64_t{1} << 40, (std::size_t{5} << 20) + 3},
      {std::uint64_t{1} << 62, 100'000},
      {std::uint64_t{1} << 40, kTrustFactor * kFreeBodyReserve + 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.announced) + " announced, " + std::to_string(c.received) +
                 " received");
    BodyReceiver body(c.announced);
    // Each room is limited to the bytes still missing, so the loop ends at exactly c.received.
    while (body.size() < c.received) {
      // The room comes zeroed; its bytes need not be written to be kept.
      body.commit(body.room(std::min(c.received - body.size(), kBodyRoomStep)).size());
    }
    EXPECT_EQ(body.size(), c.received);
    // The reservation that made room for the last bytes was sized by the
    // bytes before them, so the same bound over all of them holds.
    const std::uint64_t r = c.received;
    // For 10 bytes received the multiple is tiny and the free stretch is the bound. As r grows,
    // the multiple takes over until r plus kMaxReserveAhead is smaller; once r exceeds
    // kMaxReserveAhead the last term becomes 2 * r.
    const std::uint64_t bound = std::max<std::uint64_t>(
        kFreeBodyReserve, std::min<std::uint64_t>(
                              r * kTrustFactor, r + std::max<std::uint64_t>(kMaxReserveAhead, r)));
    EXPECT_LE(body.capacity(), bound);
  }
}

}  // namespace
}  // namespace scraper
