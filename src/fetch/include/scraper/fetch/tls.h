// TLS through OpenSSL: the library start-up and the process-wide default
// context with its CA store, which the HTTP client uses for verified
// connections to https targets.
#pragma once

#include <span>
#include <string_view>

struct ssl_ctx_st;

namespace scraper {

// The library's context object with the program's fixed settings: any
// protocol version the library allows, the fixed cipher lists, peer
// verification on, automatic retry, and a CA store.
class TlsContext {
 public:
  // A context whose CA store is the first usable of `caLocations`: a name
  // ending in ".pem" or ".crt" is a file, taken when it is a regular file;
  // any other is a directory, taken when it holds a regular file (as a
  // hashed CA directory when one is named "*.0", else through its first
  // file in name order). Raises SslError when the library refuses a
  // setting, IOError when no location yields anything or the library
  // refuses it.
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
// (this loads the CA store); later calls return the same one. Threads may
// call it at the same time, and once made the context may be used by
// clients in any number of threads.
TlsContext& getDefaultSSL();

}  // namespace scraper
