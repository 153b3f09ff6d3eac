#include "scraper/fetch/tls.h"

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <memory>
#include <optional>

#include "scraper/runtime/detail/call_frame.h"
#include "scraper/runtime/detail/raise.h"
#include "scraper/runtime/error.h"
#include "tls/library_error.h"
#include "trust/ca_file_lookup.h"
#include "trust/ca_store.h"

namespace scraper {

namespace {

constexpr const char* kCipherList =
    "TLS_AES_128_GCM_SHA256:TLS_AES_256_GCM_SHA384:TLS_CHACHA20_POLY1305_SHA256:"
    "ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-RSA-AES128-GCM-SHA256:ECDHE-ECDSA-AES256-GCM-SHA384:"
    "ECDHE-RSA-AES256-GCM-SHA384:ECDHE-ECDSA-CHACHA20-POLY1305:ECDHE-RSA-CHACHA20-POLY1305:"
    "DHE-RSA-AES128-GCM-SHA256:DHE-RSA-AES256-GCM-SHA384";
constexpr const char* kTls13Suites =
    "TLS_AES_128_GCM_SHA256:TLS_AES_256_GCM_SHA384:TLS_CHACHA20_POLY1305_SHA256";

}  // namespace

TlsContext::TlsContext(std::span<const std::string_view> caLocations) {
  SCRAPER_FRAME("newContext");
  startTls();
  ERR_clear_error();
  std::unique_ptr<SSL_CTX, void (*)(SSL_CTX*)> context(nullptr, SSL_CTX_free);
  if (const SSL_METHOD* method = TLS_method()) context.reset(SSL_CTX_new(method));
  if (!context) {
    ERR_clear_error();
    SCRAPER_RAISE(ekSslError, "Failed to create TLS context");
  }
  SSL_CTX* ctx = context.get();
  if (SSL_CTX_set_cipher_list(ctx, kCipherList) != 1) SCRAPER_RAISE(ekSslError, libraryErrorText());
  if (SSL_CTX_set_ciphersuites(ctx, kTls13Suites) != 1) {
    SCRAPER_RAISE(ekSslError, libraryErrorText());
  }
  SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
  SSL_CTX_set_mode(ctx, SSL_MODE_AUTO_RETRY);

  std::optional<CaSource> source = chooseCaSource(caLocations);
  if (!source) SCRAPER_RAISE(ekIOError, "No SSL/TLS CA certificates found.");
  // A file is indexed now and decoded as handshakes ask for its
  // certificates; a directory is the library's own lookup by hashed names.
  bool loaded = source->kind == CaSourceKind::csFile
                    ? loadCaFile(SSL_CTX_get_cert_store(ctx), source->path)
                    : SSL_CTX_load_verify_locations(ctx, nullptr, source->path.c_str()) == 1;
  if (!loaded) {
    ERR_clear_error();
    SCRAPER_RAISE(ekIOError, "Failed to load SSL/TLS CA certificate(s).");
  }
  context_ = context.release();
}

TlsContext::~TlsContext() {
  SSL_CTX_free(context_);
}

void startTls() {
  SCRAPER_FRAME("startTls");
  // The configuration file is not read: the program reads no configuration
  // and no environment variable (OPENSSL_CONF included). The library's
  // clean-up at exit is not registered: it only frees memory that the end of
  // the process gives back anyway.
  int result = OPENSSL_init_ssl(OPENSSL_INIT_NO_LOAD_CONFIG | OPENSSL_INIT_NO_ATEXIT |
                                    OPENSSL_INIT_LOAD_SSL_STRINGS |
                                    OPENSSL_INIT_LOAD_CRYPTO_STRINGS |
                                    OPENSSL_INIT_ADD_ALL_CIPHERS | OPENSSL_INIT_ADD_ALL_DIGESTS,
                                nullptr);
  SCRAPER_ASSERT_TEXT(result == 1, "OPENSSL_init_ssl(...) == 1", "");
}

TlsContext& getDefaultSSL() {
  SCRAPER_FRAME("getDefaultSSL");
  // Made once, also when threads ask at the same time; a making that fails
  // raises, and the next call tries again.
  static TlsContext defaultSslContext(kCaLocations);
  return defaultSslContext;
}

}  // namespace scraper
