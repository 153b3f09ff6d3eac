/*
 * Holds one OpenSSL server context, loaded with a certificate chain and its key, and makes a
 * connection from it for each accepted socket.
 */
#include "support/tls_peer.h"

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <stdexcept>

namespace scraper::testing {

ServerTls::ServerTls(const std::string& certPath, const std::string& keyPath)
    : context_(SSL_CTX_new(TLS_server_method())) {
  if (context_ == nullptr || SSL_CTX_use_certificate_chain_file(context_, certPath.c_str()) != 1 ||
      SSL_CTX_use_PrivateKey_file(context_, keyPath.c_str(), SSL_FILETYPE_PEM) != 1) {
    throw std::runtime_error("cannot make the server TLS context");
  }
}

ServerTls::~ServerTls() {
  SSL_CTX_free(context_);
}

ssl_st* ServerTls::accept(int socket) const {
  SSL* ssl = SSL_new(context_);
  SSL_set_fd(ssl, socket);
  if (SSL_accept(ssl) != 1) {
    // Drops the failed handshake's errors from this thread's queue, where they could confuse later
    // OpenSSL calls.
    ERR_clear_error();
    SSL_free(ssl);
    return nullptr;
  }
  return ssl;
}

}  // namespace scraper::testing
