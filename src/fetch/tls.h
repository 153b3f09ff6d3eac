// TLS through OpenSSL: the library start-up, the process-wide default
// context with its CA store, and verified client connections.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "fetch/connection.h"

namespace scraper {

// The library's context object with the program's fixed settings.
class TlsContext;

// Initialises the TLS library once, before anything is printed.
void startTls();

// The default context, made on the first call (this loads the CA store).
TlsContext& getDefaultSSL();

// Wraps a connected socket in a verified TLS client connection for `host`.
// The connection owns the socket from then on; on failure the socket is
// closed and the error passes on.
std::unique_ptr<Connection> wrapConnectedSocket(TlsContext& context, int socket,
                                                std::string_view host);

}  // namespace scraper
