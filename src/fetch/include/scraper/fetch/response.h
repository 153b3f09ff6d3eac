// One HTTP response as the client read it.
//
// `FetchClient::request` returns the final response of an exchange; its
// fields are plain copies that the caller owns, valid for as long as the
// response object lives.
#pragma once

#include <string>

#include "scraper/fetch/header_table.h"

namespace scraper {

// One response as read.
struct FetchResponse {
  std::string version;     // "1.1" or "1.0"
  std::string status;      // the status line after the version and its blanks
  std::string statusLine;  // the whole status line, for messages
  HeaderTable headers;
  std::string body;  // after de-chunking; empty when no body was read
};

// The status code: the first three characters of the status text as a
// number. Raises ValueError when they are not a decimal integer, and
// ProtocolError for a status text shorter than three characters or a code
// outside 0 to 599.
int code(const FetchResponse& response);

}  // namespace scraper
