// TLS through OpenSSL: the library start-up, the process-wide default
// context with its CA store, and verified client connections.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "scraper/fetch/connection.h"

struct ssl_ctx_st;

namespace scraper {

// The library's context object with the program's fixed settings: any
// protocol version the library allows, the fixed cipher lists, peer
// verification on, automatic retry, and a CA store.
class TlsContext {
 public:
  // A context whose CA store is the first usable of `caLocations` (see
  // `chooseCaSource`). Raises SslError when the library refuses a setting,
  // IOError when no location yields anything or the library refuses it.
  explicit TlsContext(std::span<const std::string_view> caLocations);
  ~TlsContext();
  TlsContext(const TlsContext&) = delete;
  TlsContext& operator=(const TlsContext&) = delete;

  ssl_ctx_st* native() const { return context_; }

 private:
  ssl_ctx_st* context_ = nullptr;
};

// Initialises the TLS library once, before anything is printed, without
// reading the library's configuration file. Raises AssertionDefect when the
// library reports a failure.
void startTls();

// The default context, made on the first call from the fixed CA locations
// (this loads the CA store); later calls return the same one.
TlsContext& getDefaultSSL();

// Wraps a connected socket in a verified TLS client connection for `host`
// (a name, or an IPv4 or IPv6 literal, brackets optional): server name
// indication for names, the handshake with chain verification, then the
// certificate's match with the name or the address. The connection owns the
// socket from then on; on failure the socket is closed and the error passes
// on.
std::unique_ptr<Connection> wrapConnectedSocket(TlsContext& context, int socket,
                                                std::string_view host);

}  // namespace scraper
