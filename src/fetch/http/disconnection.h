// The one rule for telling a peer that has gone from a failure.
//
// A read or write on a connected socket, plain or under TLS, that fails
// with one of these errors ends the connection rather than the run: the
// reader sees the end of the stream, the writer stops, and the response
// reading decides what a closed connection means at that point.
#pragma once

namespace scraper {

// True for ECONNRESET, ECONNABORTED, EPIPE, ENETRESET and ESHUTDOWN: the
// peer, or the path to it, has ended the connection.
bool isDisconnection(int errorNumber);

}  // namespace scraper
