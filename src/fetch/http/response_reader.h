// Reading one HTTP/1.1 response from a connection.
//
// Consumes bytes from a `ConnectionBuffer` and produces a `FetchResponse`:
// the status line, the header fields and the body, framed by chunks, by
// "Content-Length" or by the end of the connection. Interim 1xx responses
// are read and dropped. Every malformed or cut-off response raises an error
// with the message the user reads; nothing here knows about sockets.
#pragma once

#include <cstddef>
#include <string>

#include "http/connection_buffer.h"
#include "scraper/fetch/header_table.h"
#include "scraper/fetch/response.h"

namespace scraper {

// Longest line of a head or a chunk size before it is cut.
inline constexpr std::size_t kMaxLineLength = 1'000'000;
// Most distinct header names in one response.
inline constexpr std::size_t kMaxHeaderNames = 10'000;
// Most bytes of header lines in one response head (an interim 1xx head
// counts on its own), each line counted with a CR LF line end; the status
// line is not counted.
inline constexpr std::size_t kMaxHeaderBytes = std::size_t{1} << 20;

// A response together with what it leaves of the connection.
struct ResponseRead {
  FetchResponse response;
  // The body ran to the end of the connection or the server asked to close
  // it: the connection cannot carry another request.
  bool closeConnection = false;
};

// One line: ends at CR LF, a lone CR or a lone LF, which is not part of it,
// except that an empty line is returned as "\r\n". Empty when the peer
// closes before the line end. A line longer than `limit` is returned at
// `limit` + 1 bytes; the rest is read as the next line.
std::string recvLine(ConnectionBuffer& in, std::size_t limit = kMaxLineLength);

// Reads the next final response; its body too when `readBody` is set and
// the status allows one.
ResponseRead parseResponse(ConnectionBuffer& in, bool readBody);

}  // namespace scraper
