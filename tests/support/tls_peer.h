// The server side of TLS for tests that script a peer byte by byte: a
// server context with one certificate, built on the same library.
#pragma once

#include <string>

struct ssl_ctx_st;
struct ssl_st;

namespace scraper::testing {

class ServerTls {
 public:
  ServerTls(const std::string& certPath, const std::string& keyPath);
  ~ServerTls();
  ServerTls(const ServerTls&) = delete;
  ServerTls& operator=(const ServerTls&) = delete;

  // Accepts a TLS connection on `socket`; nullptr when the handshake fails.
  // The caller frees the connection with SSL_free.
  ssl_st* accept(int socket) const;

 private:
  ssl_ctx_st* context_ = nullptr;
};

}  // namespace scraper::testing
