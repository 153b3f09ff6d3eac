// Verified TLS client connections against nginx serving certificates from a
// test CA made at test time: chain verification, the host and address
// checks, server name indication, and the closing of the socket on failure.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "scraper/fetch/tls.h"
#include "scraper/runtime/error.h"
#include "support/loopback.h"
#include "support/nginx.h"
#include "support/tls_fixture.h"
#include "tls/tls_connection.h"

namespace scraper {
namespace {

using namespace scraper::testing;

// What a client saw of one exchange.
struct Outcome {
  // Empty when the exchange ran to its end; otherwise it holds the failure, and `body` stays
  // empty.
  std::optional<Error> error;
  std::string body;           // the response body after a good handshake
  bool socketClosed = false;  // after a failure: the socket was closed
};

// Runs one GET over a verified connection and turns a thrown `Error` into data, so that the table
// tests can compare outcomes case by case. The descriptor goes to `wrapConnectedSocket`; nothing
// here closes it, which is what makes the `socketClosed` check meaningful.
Outcome exchange(TlsContext& context, int port, const std::string& host, bool ipv6 = false) {
  Outcome outcome;
  int fd = connectLoopback(port, ipv6);
  if (fd < 0) {
    // This returns before the try block because a negative descriptor would also give EBADF below
    // and pass for a closed socket. The error kind differs from `ekSslError`, so a failed connect
    // cannot count as a refused handshake.
    outcome.error = Error(ErrorKind::ekOSError, "test could not connect");
    return outcome;
  }
  try {
    std::unique_ptr<Connection> connection = wrapConnectedSocket(context.native(), fd, host);
    // `Connection: close` makes nginx end the stream after its answer. The read loop below stops
    // only when `receive` returns 0, so with a connection kept alive it would wait for the server
    // to give up.
    connection->sendAll("GET / HTTP/1.1\r\nHost: test\r\nConnection: close\r\n\r\n");
    std::string response;
    char buffer[4000];
    while (std::size_t n = connection->receive(buffer, sizeof buffer)) response.append(buffer, n);
    connection->close();
    std::size_t head = response.find("\r\n\r\n");
    // Skips the four bytes of the blank line, leaving for example `sni=[good.test]`. A response
    // without a blank line is kept whole, so that a failed comparison shows what arrived.
    outcome.body = head == std::string::npos ? response : response.substr(head + 4);
  } catch (const Error& e) {
    outcome.error = e;
    // F_GETFD fails with EBADF only when the number names no open descriptor. The check comes at
    // once, before a later open could reuse the number; a connection created inside the try block
    // has already been destroyed by unwinding.
    outcome.socketClosed = ::fcntl(fd, F_GETFD) == -1 && errno == EBADF;
  }
  return outcome;
}

// Looks through the whole trace for the `kReraiseOpenLine` marker, which stands in an entry's
// `line` field in place of a line number. An empty trace gives false.
bool hasReraiseSection(const Error& error) {
  for (const TraceEntry& entry : error.trace()) {
    if (entry.line == kReraiseOpenLine) return true;
  }
  return false;
}

// The values index `ports`, and `kServerCount` must stay last because it sets how many ports are
// reserved. A new server needs an enumerator before it and a block in `SetUpTestSuite`.
enum Server {
  kGood,
  kWildcard,
  kCnOnly,
  kCnBesideSan,
  kSni,
  kAddress,
  kSelf,
  kExpired,
  kRogue,
  kTls12Listed,    // TLS 1.2 with one cipher of the client's list only
  kTls12Unlisted,  // TLS 1.2 with one cipher that the library allows but the list leaves out
  kServerCount
};

// One nginx process and one client context serve all the tests of the suite, since making
// certificates and starting a server for each test would be slow. The tests only read this shared
// state.
class TlsHandshake : public ::testing::Test {
 protected:
  // Returning early leaves `certs` null, which is the sign by which `SetUp` skips each test. The
  // certificates come first because the nginx configuration names their files.
  static void SetUpTestSuite() {
    if (NginxServer::binary().empty() || !opensslAvailable()) return;
    certs = new TlsCertificates;
    ports = freeLoopbackPorts(kServerCount);
    // Builds one server block whose answer repeats the server name from the client's hello, so the
    // body tells whether SNI was sent and in which spelling. `extra` is placed among the
    // directives and has to end each of its own with a semicolon.
    auto server = [](int port, const IssuedCert& cert, const std::string& extra = {}) {
      std::string p = std::to_string(port);
      return "server {\n listen 127.0.0.1:" + p + " ssl;\n" + extra + " ssl_certificate " +
             cert.certPath + ";\n ssl_certificate_key " + cert.keyPath +
             ";\n location / { return 200 \"sni=[$ssl_server_name]\"; }\n}\n";
    };
    // The two blocks on the `kSni` port differ only in name and certificate: a client that sent no
    // name, or a wrong one, would get the certificate for good.test and fail the host check for
    // sni.test.
    std::string servers =
        server(ports[kGood], certs->good) + server(ports[kWildcard], certs->wildcard) +
        server(ports[kCnOnly], certs->cnOnly) + server(ports[kCnBesideSan], certs->cnBesideSan) +
        // Without the server name the default server's certificate is sent.
        server(ports[kSni], certs->good, " server_name good.test;\n") +
        server(ports[kSni], certs->sni, " server_name sni.test;\n") +
        server(ports[kAddress], certs->address,
               " listen [::1]:" + std::to_string(ports[kAddress]) + " ssl;\n") +
        server(ports[kSelf], certs->selfSigned) + server(ports[kExpired], certs->expired) +
        server(ports[kRogue], certs->byRogue) +
        server(ports[kTls12Listed], certs->good,
               " ssl_protocols TLSv1.2;\n ssl_ciphers ECDHE-ECDSA-AES256-GCM-SHA384;\n") +
        server(ports[kTls12Unlisted], certs->good,
               " ssl_protocols TLSv1.2;\n ssl_ciphers ECDHE-ECDSA-AES128-SHA256;\n");
    nginx = new NginxServer(certs->dir, servers, ports);
    std::vector<std::string_view> trusted = {certs->ca.certPath()};
    context = new TlsContext(trusted);
  }
  // Deletes in the reverse order of creation, so nginx goes before the certificates whose
  // directory it was given. After a skipped setup the pointers are null and deleting them does
  // nothing.
  static void TearDownTestSuite() {
    delete context;
    delete nginx;
    delete certs;
  }
  void SetUp() override {
    if (certs == nullptr) GTEST_SKIP() << "nginx or the openssl command line is not installed";
    ASSERT_TRUE(nginx->started()) << nginx->log();
  }

  static TlsCertificates* certs;
  static NginxServer* nginx;
  static TlsContext* context;
  static std::vector<int> ports;
};

TlsCertificates* TlsHandshake::certs = nullptr;
NginxServer* TlsHandshake::nginx = nullptr;
TlsContext* TlsHandshake::context = nullptr;
std::vector<int> TlsHandshake::ports;

struct AcceptCase {
  const char* what;
  Server server;
  std::string host;
  bool ipv6;
  std::string body;  // shows the server name that nginx received
};

TEST_F(TlsHandshake, AcceptsCertificatesThatMatchTheHost) {
  const std::vector<AcceptCase> cases = {
      {"DNS name", kGood, "good.test", false, "sni=[good.test]"},
      {"DNS name in other letter case", kGood, "GOOD.test", false, "sni=[GOOD.test]"},
      {"wildcard, one label", kWildcard, "a.wild.test", false, "sni=[a.wild.test]"},
      {"common name when there are no DNS names", kCnOnly, "cn.test", false, "sni=[cn.test]"},
      {"the DNS name beside another common name", kCnBesideSan, "san.test", false,
       "sni=[san.test]"},
      {"server chosen by the server name", kSni, "sni.test", false, "sni=[sni.test]"},
      {"IPv4 literal with its address entry, no server name", kAddress, "127.0.0.1", false,
       "sni=[]"},
      {"IPv6 literal with its address entry, no server name", kAddress, "::1", true, "sni=[]"},
      {"IPv6 literal in brackets", kAddress, "[::1]", true, "sni=[]"},
      {"TLS 1.2 with a listed cipher", kTls12Listed, "good.test", false, "sni=[good.test]"},
  };
  // The error text in the first check is evaluated only when that check fails, that is, when
  // `error` holds a value, so the dereference is valid.
  for (const AcceptCase& c : cases) {
    SCOPED_TRACE(c.what);
    Outcome outcome = exchange(*context, ports[c.server], c.host, c.ipv6);
    EXPECT_FALSE(outcome.error) << outcome.error->kindName() << ": " << outcome.error->message();
    EXPECT_EQ(outcome.body, c.body);
  }
}

struct RefuseCase {
  const char* what;
  Server server;
  std::string host;
  bool ipv6;
  std::string message;  // exact, or the end of the library's text after "..."
};

TEST_F(TlsHandshake, RefusesPeersThatDoNotProveTheHost) {
  // The two texts tell the stages apart: `verifyFailed` means the chain was rejected,
  // `checkFailed` that the chain held but the host did not match. The untrusted CA with an address
  // literal therefore expects the former.
  const std::string checkFailed = "SSL Certificate check failed.";
  const std::string verifyFailed = "...certificate verify failed";
  const std::vector<RefuseCase> cases = {
      {"another name", kGood, "other.test", false, checkFailed},
      {"a name that only ends like the certificate's", kGood, "notgood.test", false, checkFailed},
      {"wildcard does not match the bare domain", kWildcard, "wild.test", false, checkFailed},
      {"wildcard does not match two labels", kWildcard, "a.b.wild.test", false, checkFailed},
      {"common name is not consulted beside DNS names", kCnBesideSan, "cn.test", false,
       checkFailed},
      {"IPv4 literal without an address entry", kGood, "127.0.0.1", false, checkFailed},
      {"IPv4 literal with another address", kAddress, "127.0.0.2", false, checkFailed},
      {"a name where the certificate has only addresses", kAddress, "localhost", false,
       checkFailed},
      {"self-signed", kSelf, "good.test", false, verifyFailed},
      {"expired", kExpired, "good.test", false, verifyFailed},
      {"issued by an untrusted CA", kRogue, "good.test", false, verifyFailed},
      {"untrusted CA, address literal", kRogue, "127.0.0.1", false, verifyFailed},
      {"TLS 1.2 with a cipher outside the list", kTls12Unlisted, "good.test", false,
       "...handshake failure"},
  };
  for (const RefuseCase& c : cases) {
    SCOPED_TRACE(c.what);
    Outcome outcome = exchange(*context, ports[c.server], c.host, c.ipv6);
    // This has to be an ASSERT, since the checks below dereference `error`. On an unexpected
    // success it prints the body received.
    ASSERT_TRUE(outcome.error) << outcome.body;
    EXPECT_EQ(outcome.error->kind(), ErrorKind::ekSslError);
    // The three dots are cut off before comparing: `...handshake failure` requires a message that
    // ends with `handshake failure`. Only the end is compared because the library puts its own
    // codes in front.
    if (c.message.starts_with("...")) {
      EXPECT_TRUE(outcome.error->message().ends_with(c.message.substr(3)))
          << outcome.error->message();
    } else {
      EXPECT_EQ(outcome.error->message(), c.message);
    }
    EXPECT_TRUE(outcome.socketClosed);
    EXPECT_TRUE(hasReraiseSection(*outcome.error));
  }
}

TEST_F(TlsHandshake, TrustsOnlyItsOwnStoreWhateverTheEnvironmentSays) {
  ::setenv("SSL_CERT_FILE", certs->ca.certPath().c_str(), 1);
  ::setenv("SSL_CERT_DIR", certs->dir.at("ca").c_str(), 1);
  // The variables above name the CA that issued the `kGood` certificate, while this context is
  // given only the other CA. If the environment were consulted, the first exchange would succeed.
  // They are set before the context is built, so that reading them at construction would show as
  // well.
  std::vector<std::string_view> rogueOnly = {certs->rogue.certPath()};
  TlsContext rogueContext(rogueOnly);
  Outcome refused = exchange(rogueContext, ports[kGood], "good.test");
  Outcome accepted = exchange(rogueContext, ports[kRogue], "good.test");
  ::unsetenv("SSL_CERT_FILE");
  ::unsetenv("SSL_CERT_DIR");
  // The assertions wait until the variables are unset, because a failing ASSERT leaves the
  // function and would pass the settings on to later tests.
  ASSERT_TRUE(refused.error);
  EXPECT_TRUE(refused.error->message().ends_with("certificate verify failed"))
      << refused.error->message();
  // The acceptance shows that the context did load its CA; without it, the refusal above could
  // come from an empty store.
  EXPECT_FALSE(accepted.error) << accepted.error->message();
}

}  // namespace
}  // namespace scraper
