#include "http/response_reader.h"

#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <string_view>

#include "http/body_receiver.h"
#include "http/decimal_text.h"
#include "scraper/runtime/detail/ascii.h"
#include "scraper/runtime/detail/call_frame.h"
#include "scraper/runtime/detail/raise.h"
#include "scraper/runtime/detail/stack_trace.h"
#include "scraper/runtime/error.h"

namespace scraper {

namespace {

constexpr std::string_view kClosedInHead =
    "Connection was closed before full request has been made";
constexpr std::string_view kClosedInChunks = "Server terminated connection prematurely";

bool isBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

std::string_view trimBlanks(std::string_view text) {
  while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
  return text;
}

std::string quotedLine(std::string_view prefix, std::string_view line) {
  std::string message(prefix);
  message += '`';
  message += line;
  message += '`';
  return message;
}

void parseStatusLine(const std::string& line, FetchResponse& response) {
  std::string_view rest = line;
  if (rest.size() < 5 || !equalsIgnoreCase(rest.substr(0, 5), "HTTP/")) {
    SCRAPER_RAISE(ekProtocolError, quotedLine("invalid http version, ", line));
  }
  rest.remove_prefix(5);
  if (rest.starts_with("1.1")) {
    response.version = "1.1";
  } else if (rest.starts_with("1.0")) {
    response.version = "1.0";
  } else {
    SCRAPER_RAISE(ekProtocolError, "unsupported http version");
  }
  rest.remove_prefix(3);
  while (!rest.empty() && isBlank(rest.front())) rest.remove_prefix(1);
  response.status = rest;
  response.statusLine = line;
}

void parseHeaderLine(std::string_view line, HeaderTable& headers) {
  std::size_t colon = line.find(':');
  if (colon == 0 || colon == std::string_view::npos) {
    SCRAPER_RAISE(ekProtocolError, "invalid headers");
  }
  headers.add(line.substr(0, colon), trimBlanks(line.substr(colon + 1)));
}

// Reads status line and header fields up to the empty line.
FetchResponse readHead(ConnectionBuffer& in) {
  FetchResponse response;
  bool statusRead = false;
  std::size_t headerBytes = 0;
  for (;;) {
    std::string line = recvLine(in, kMaxLineLength);
    if (line.empty()) SCRAPER_RAISE(ekProtocolError, std::string(kClosedInHead));
    if (line == "\r\n") break;
    if (!statusRead) {
      parseStatusLine(line, response);
      statusRead = true;
      continue;
    }
    // A server repeating one name forever would otherwise be kept in full.
    headerBytes += line.size() + 2;
    if (headerBytes > kMaxHeaderBytes) SCRAPER_RAISE(ekProtocolError, "too many headers");
    parseHeaderLine(line, response.headers);
    if (response.headers.size() > kMaxHeaderNames) {
      SCRAPER_RAISE(ekProtocolError, "too many headers");
    }
  }
  return response;
}

// True when one of the comma-separated items of the values of `name`,
// trimmed, equals `item` in any letter case; with `lastOnly`, only the last
// item of the last value counts.
bool hasListItem(const HeaderTable& headers, std::string_view name, std::string_view item,
                 bool lastOnly) {
  const HeaderValues& values = headers.values(name);
  for (std::size_t v = lastOnly && !values.empty() ? values.size() - 1 : 0; v < values.size();
       ++v) {
    std::string_view rest = values[v];
    for (;;) {
      std::size_t comma = rest.find(',');
      std::string_view piece = rest.substr(0, comma);
      bool last = comma == std::string_view::npos;
      if ((!lastOnly || last) && equalsIgnoreCase(trimBlanks(piece), item)) return true;
      if (last) break;
      rest.remove_prefix(comma + 1);
    }
  }
  return false;
}

// Receives the next at most `wanted` bytes into the body; returns how many,
// 0 when the peer has closed.
std::size_t receiveInto(ConnectionBuffer& in, std::uint64_t wanted, BodyReceiver& body) {
  std::span<char> room =
      body.room(wanted < kBodyRoomStep ? static_cast<std::size_t>(wanted) : kBodyRoomStep);
  std::size_t got = in.takeInto(room.data(), room.size());
  body.commit(got);
  return got;
}

// Appends up to `count` bytes; returns how many arrived before the end.
std::uint64_t readExactly(ConnectionBuffer& in, std::uint64_t count, BodyReceiver& body) {
  std::uint64_t got = 0;
  while (got < count) {
    std::size_t block = receiveInto(in, count - got, body);
    if (block == 0) break;
    got += block;
  }
  return got;
}

// The size of a chunk-size line: hexadecimal digits up to the first ";".
std::int64_t chunkSize(const std::string& line) {
  std::string_view digits = line;
  digits = digits.substr(0, digits.find(';'));
  std::int64_t size = 0;
  for (char c : digits) {
    int digit = hexDigitValue(c);
    if (digit < 0 || size > (std::numeric_limits<std::int64_t>::max() - digit) / 16) {
      SCRAPER_RAISE(ekProtocolError, "Invalid chunk size: " + line);
    }
    size = size * 16 + digit;
  }
  return size;
}

void parseChunks(ConnectionBuffer& in, BodyReceiver& body) {
  SCRAPER_FRAME("parseChunks");
  for (;;) {
    std::string line = recvLine(in, kMaxLineLength);
    if (line.empty()) SCRAPER_RAISE(ekProtocolError, std::string(kClosedInChunks));
    std::int64_t size = chunkSize(line);
    if (size == 0) {
      // Trailer fields are dropped up to the empty line that ends the body,
      // so that a reused connection starts at the next response.
      for (;;) {
        std::string trailer = recvLine(in, kMaxLineLength);
        if (trailer.empty() || trailer == "\r\n") return;
      }
    }
    auto wanted = static_cast<std::uint64_t>(size);
    if (readExactly(in, wanted, body) < wanted) {
      SCRAPER_RAISE(ekProtocolError, std::string(kClosedInChunks));
    }
    // The line end after the data; its content is not examined.
    for (int i = 0; i < 2; ++i) {
      if (in.takeByte() < 0) SCRAPER_RAISE(ekProtocolError, std::string(kClosedInChunks));
    }
  }
}

std::string parseLengthBody(ConnectionBuffer& in, std::string_view lengthText) {
  std::int64_t length = 0;
  if (parseDecimal(lengthText, length) != DecimalParse::dpOk) {
    SCRAPER_RAISE(ekValueError, "invalid integer: " + std::string(lengthText));
  }
  if (length <= 0) return {};
  auto wanted = static_cast<std::uint64_t>(length);
  BodyReceiver body(wanted);
  std::uint64_t got = readExactly(in, wanted, body);
  if (got == 0) SCRAPER_RAISE(ekProtocolError, "Got disconnected while trying to read body.");
  if (got < wanted) {
    std::string message = "Received length doesn't match expected length. Wanted ";
    appendDecimal(message, length);
    message += " got: ";
    appendDecimal(message, static_cast<std::int64_t>(got));
    SCRAPER_RAISE(ekProtocolError, message);
  }
  return body.take();
}

// Reads the body by the framing the head announces; returns true when it
// ran to the end of the connection.
bool parseBody(ConnectionBuffer& in, const HeaderTable& headers, std::string& into) {
  SCRAPER_FRAME("parseBody");
  if (hasListItem(headers, "transfer-encoding", "chunked", true)) {
    BodyReceiver body;
    parseChunks(in, body);
    into = body.take();
    return false;
  }
  if (std::string_view length = headers.value("content-length"); !length.empty()) {
    into = parseLengthBody(in, length);
    return false;
  }
  BodyReceiver body;
  while (receiveInto(in, kBodyRoomStep, body) > 0) {
  }
  into = body.take();
  return true;
}

}  // namespace

std::string recvLine(ConnectionBuffer& in, std::size_t limit) {
  std::string line;
  for (;;) {
    int byte = in.takeByte();
    if (byte < 0) return {};
    if (byte == '\n' || byte == '\r') {
      if (byte == '\r') in.skipLfIfNext();
      if (line.empty()) line = "\r\n";
      return line;
    }
    line += static_cast<char>(byte);
    if (line.size() > limit) return line;
  }
}

ResponseRead parseResponse(ConnectionBuffer& in, bool readBody) {
  SCRAPER_FRAME("parseResponse");
  ResponseRead result;
  int status = 0;
  do {
    result.response = readHead(in);
    status = code(result.response);
  } while (status >= 100 && status <= 199);
  FetchResponse& response = result.response;
  if (readBody && status != 204 && status != 304) {
    result.closeConnection = parseBody(in, response.headers, response.body);
  }
  if (hasListItem(response.headers, "connection", "close", false)) result.closeConnection = true;
  return result;
}

}  // namespace scraper
