// Verified TLS client connections over a connected socket.
//
// Consumes a connected socket, the library's context and a host name and
// produces a `Connection` that carries TLS with the peer's certificate
// checked against the name. It knows the library's context object only, not
// how the context or its CA store were made.
#pragma once

#include <memory>
#include <string_view>

#include "http/connection.h"

struct ssl_ctx_st;

namespace scraper {

// Wraps a connected socket in a verified TLS client connection for `host`
// (a name, or an IPv4 or IPv6 literal, brackets optional): server name
// indication for names, the handshake with chain verification against
// `context`, then the certificate's match with the name or the address.
// With `timeoutMs` positive the handshake must end within it (else
// TimeoutError), and each later read and write that the socket's own
// timeouts end raises TimeoutError; -1 sets no limit. A handshake, read,
// write or close notification that a signal interrupts is made again, and
// without a limit a socket that is not ready (a caller's non-blocking one)
// is waited for. The connection owns the socket from then on; on failure
// the socket is closed and the error passes on.
std::unique_ptr<Connection> wrapConnectedSocket(ssl_ctx_st* context, int socket,
                                                std::string_view host, int timeoutMs = -1);

}  // namespace scraper
