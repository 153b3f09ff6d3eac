// The real program with https addresses and its CA store, run in a private
// mount namespace whose /etc holds a generated hosts file and only the CA
// locations each case places, against nginx serving certificates of a test
// CA made at test time.
#include <gtest/gtest.h>
#include <openssl/pem.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "support/der_name.h"
#include "support/loopback.h"
#include "support/nginx.h"
#include "support/private_etc.h"
#include "support/program_output.h"
#include "support/tls_fixture.h"

namespace scraper {
namespace {

using namespace scraper::testing;

// The values index `ports`, so their number must match the count passed to `freeLoopbackPorts`.
enum Port { kHttp, kGood, kSelf, kAddress, kTls12 };

// Shares the certificates, the nginx process and the configuration files across the suite, while
// each case runs the program as a new process with its own `/etc`.
class TlsProgram : public ::testing::Test {
 protected:
  // Leaves `certs` null when a tool is missing, and `SetUp` then skips. The ports are reserved
  // before the configuration text is put together, since that text contains their numbers.
  static void SetUpTestSuite() {
    if (NginxServer::binary().empty() || !opensslAvailable()) return;
    certs = new TlsCertificates;
    ports = freeLoopbackPorts(5);
    auto tlsServer = [](int port, const IssuedCert& cert, const std::string& extra = {}) {
      return "server {\n listen 127.0.0.1:" + std::to_string(port) + " ssl;\n" + extra +
             " ssl_certificate " + cert.certPath + ";\n ssl_certificate_key " + cert.keyPath +
             ";\n location / { return 200 \"<p>secure</p>\"; }\n}\n";
    };
    // The plain server is there for the case without any CA file, which shows that the store is
    // needed even when no TLS takes place. The `kTls12` server offers nothing newer than TLS 1.2,
    // so it becomes unreachable if the minimum version in `openSslConf` takes effect.
    std::string servers =
        "server {\n listen 127.0.0.1:" + std::to_string(ports[kHttp]) +
        ";\n location / { return 200 \"<p>plain</p>\"; }\n}\n" +
        tlsServer(ports[kGood], certs->good) + tlsServer(ports[kSelf], certs->selfSigned) +
        tlsServer(ports[kAddress], certs->address,
                  " listen [::1]:" + std::to_string(ports[kAddress]) + " ssl;\n") +
        tlsServer(ports[kTls12], certs->good, " ssl_protocols TLSv1.2;\n");
    nginx = new NginxServer(certs->dir, servers, ports);
    // A file that exists but holds no PEM block: it is found at its location and then fails to
    // load, which is a different failure from finding no file.
    std::string garbage = certs->dir.write("garbage.pem", "not a certificate\n");
    // A library configuration that, if it were read, would refuse every
    // server below TLS 1.3.
    openSslConf =
        certs->dir.write("openssl.cnf",
                         "openssl_conf = init\n[init]\nssl_conf = ssl\n[ssl]\n"
                         "system_default = defaults\n[defaults]\nMinProtocol = TLSv1.3\n");
    garbagePath = garbage;
  }
  static void TearDownTestSuite() {
    delete nginx;
    delete certs;
  }
  // Missing tools or namespaces skip the test, whereas a server that did not start or an unset
  // `SCRAPER_BINARY` fails it.
  void SetUp() override {
    if (certs == nullptr) GTEST_SKIP() << "nginx or the openssl command line is not installed";
    if (!PrivateEtc::unshareCommand()) GTEST_SKIP() << "no private mount namespace available";
    ASSERT_TRUE(nginx->started()) << nginx->log();
    // The null check is needed because building a `std::string` from a null pointer is undefined;
    // an unset variable becomes an empty string, which the next line reports.
    binary = std::getenv("SCRAPER_BINARY") != nullptr ? std::getenv("SCRAPER_BINARY") : "";
    ASSERT_FALSE(binary.empty()) << "SCRAPER_BINARY is not set";
  }

  // The host is inserted as it stands, so an IPv6 literal would have to arrive in brackets. It
  // reads `ports` and is usable only after the suite's setup.
  static std::string url(const std::string& host, Port port) {
    return "https://" + host + ":" + std::to_string(ports[port]) + "/";
  }

  static TlsCertificates* certs;
  static NginxServer* nginx;
  static std::vector<int> ports;
  static std::string garbagePath;
  static std::string openSslConf;
  std::string binary;
};

TlsCertificates* TlsProgram::certs = nullptr;
NginxServer* TlsProgram::nginx = nullptr;
std::vector<int> TlsProgram::ports;
std::string TlsProgram::garbagePath;
std::string TlsProgram::openSslConf;

// Both test names lead to the loopback address. `other.test` has to resolve too: otherwise the
// wrong host case would end at the name lookup and never reach the certificate check.
const char* const kHosts = "127.0.0.1 localhost good.test other.test\n::1 localhost\n";

// Wraps DER bytes in a PEM block with the given label and no header lines, without parsing them,
// so that malformed certificates can be written as well.
std::string pemBlock(const std::string& label, const std::string& der) {
  std::unique_ptr<BIO, int (*)(BIO*)> out(BIO_new(BIO_s_mem()), BIO_free);
  PEM_write_bio(out.get(), label.c_str(), "", reinterpret_cast<const unsigned char*>(der.data()),
                static_cast<long>(der.size()));
  char* bytes = nullptr;
  long size = BIO_get_mem_data(out.get(), &bytes);
  // `bytes` points into memory that the BIO owns, so the text is copied before `out` frees it on
  // return.
  return std::string(bytes, static_cast<std::size_t>(size));
}

// The certificate at `caPath` again under names that only the library's
// whole decoder reads (a Name with a primitive SEQUENCE tag; the empty Name
// with a long-form length, also in a TRUSTED CERTIFICATE block), then
// itself: a file that the library loads, written into `dir`.
std::string oddNamesThenCa(const TempDir& dir, const std::string& caPath) {
  std::string pem = readFile(caPath);
  std::string der = firstPemBlockDer(pem);
  // 0x10 is the SEQUENCE tag without the constructed bit 0x20; a Name normally starts with 0x30.
  // The contents stay those of the issuer name.
  std::string primitive = derElement(0x10, derContents(issuerNameBytes(der)));
  // 0x81 announces one further length byte, here 0, where DER would write the empty sequence as 30
  // 00. The explicit size 3 is needed because the constructor without it would stop at the zero
  // byte and drop it.
  std::string longEmpty("\x30\x81\x00", 3);
  // The altered blocks stand before the original text, so a loader that gave up at the first odd
  // name would not reach the usable certificate.
  return dir.write("odd-names-then-ca.pem",
                   pemBlock("CERTIFICATE", withNameBytes(der, primitive, primitive)) +
                       pemBlock("CERTIFICATE", withNameBytes(der, longEmpty, "")) +
                       pemBlock("TRUSTED CERTIFICATE", withNameBytes(der, "", longEmpty)) + pem);
}

// One run of the program: the files to place, the line typed as the address, extra environment
// entries and the expected ending.
struct StoreCase {
  const char* what;
  std::vector<std::pair<std::string, std::string>> store;  // path in /etc, source file
  std::string address;
  std::vector<std::string> env;
  // Empty: the fetch succeeds. Otherwise the last line of standard error;
  // "..." in front means only its end is fixed (the library's own text).
  std::string failure;
  bool beforePrompt = false;  // the run fails before anything is printed
};

TEST_F(TlsProgram, ChoosesTheCaStoreAndVerifiesThePeer) {
  const std::string ca = certs->ca.certPath();
  const std::string rogue = certs->rogue.certPath();
  // OpenSSL looks up a CA directory by file names made of the subject's hash, a dot and a counter
  // that starts at 0.
  const std::string hashed = certs->ca.subjectHash() + ".0";
  const std::string location1 = "/etc/ssl/certs/ca-certificates.crt";
  const std::string location2 = "/etc/ssl/ca-bundle.pem";
  const std::string location3 = "/etc/pki/tls/certs/ca-bundle.crt";
  // Ends in a slash so that file names can be appended: with `a.pem` it gives
  // `/etc/pki/tls/certs/a.pem`. Location 3 lies in the same directory, so the cases for location 5
  // must not place a file called `ca-bundle.crt`.
  const std::string location5 = "/etc/pki/tls/certs/";
  const std::string verifyFailed = "...certificate verify failed [SslError]\n";
  const std::string good = url("good.test", kGood);
  // Where two sources compete, one holds the rogue CA, so the result shows which was used. In the
  // hashed directory `0-rogue.pem` sorts first: taking just the first file would fail there, and
  // success proves the lookup by hash. With the rogue CA at location 1, going on to location 2
  // would succeed, so a failure is expected.
  const std::vector<StoreCase> cases = {
      {"no CA location at all, even for http",
       {},
       "http://127.0.0.1:" + std::to_string(ports[kHttp]) + "/",
       {},
       reportLine("No SSL/TLS CA certificates found.", "IOError"),
       true},
      {"location 1 refused by the library",
       {{location1, garbagePath}, {location2, ca}},
       good,
       {},
       reportLine("Failed to load SSL/TLS CA certificate(s).", "IOError"),
       true},
      {"location 1", {{location1, ca}}, good, {}, ""},
      {"location 1 holding certificates of names only the library's decoder reads",
       {{location1, oddNamesThenCa(certs->dir, ca)}},
       good,
       {},
       ""},
      {"location 2 when 1 is missing", {{location2, ca}}, good, {}, ""},
      {"location 1 before location 2",
       {{location1, rogue}, {location2, ca}},
       good,
       {},
       verifyFailed},
      {"location 3", {{location3, ca}}, good, {}, ""},
      {"location 5 with hashed names is a CA directory",
       {{location5 + "0-rogue.pem", rogue}, {location5 + hashed, ca}},
       good,
       {},
       ""},
      {"location 5 without hashed names: its first file",
       {{location5 + "a.pem", ca}, {location5 + "b.pem", rogue}},
       good,
       {},
       ""},
      {"location 5 without hashed names: only its first file",
       {{location5 + "a.pem", rogue}, {location5 + "b.pem", ca}},
       good,
       {},
       verifyFailed},
      {"SSL_CERT_FILE and SSL_CERT_DIR are not read",
       {{location1, rogue}},
       good,
       {"SSL_CERT_FILE=" + ca, "SSL_CERT_DIR=" + certs->dir.at("ca")},
       verifyFailed},
      {"OPENSSL_CONF is not read",
       {{location1, ca}},
       url("good.test", kTls12),
       {"OPENSSL_CONF=" + openSslConf},
       ""},
      {"wrong host",
       {{location1, ca}},
       url("other.test", kGood),
       {},
       reportLine("SSL Certificate check failed.", "SslError")},
      {"self-signed", {{location1, ca}}, url("good.test", kSelf), {}, verifyFailed},
      {"address literal with its address entry",
       {{location1, ca}},
       url("127.0.0.1", kAddress),
       {},
       ""},
      {"IPv6 literal with its address entry",
       {{location1, ca}},
       "https://[::1]:" + std::to_string(ports[kAddress]) + "/",
       {},
       ""},
      {"address literal without an address entry",
       {{location1, ca}},
       url("127.0.0.1", kGood),
       {},
       reportLine("SSL Certificate check failed.", "SslError")},
  };
  for (const StoreCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Made anew for each case, so that files placed for one case cannot satisfy the search in the
    // next.
    PrivateEtc etc(kHosts);
    for (const auto& [path, source] : c.store) etc.place(path, source);
    ProcessResult result = etc.run({binary}, c.address + "\n", c.env);
    // Checked before the exit status, because a failed mount would otherwise look like a failure
    // of the program. The skip leaves the function, so the remaining cases do not run either.
    if (etc.setUpFailed()) GTEST_SKIP() << "cannot mount in the namespace: " << result.err;
    ASSERT_FALSE(result.timedOut);
    if (c.failure.empty()) {
      EXPECT_EQ(result.exitStatus, 0) << result.err;
      // Standard error must be empty, so a warning beside a successful fetch fails the case too.
      EXPECT_EQ(result.err, "");
      EXPECT_EQ(result.out, "URL:\ngiven url is: " + c.address + "\n" + emptyReport());
      continue;
    }
    EXPECT_EQ(result.exitStatus, 1);
    // The store is loaded before the program asks for an address, so its errors leave standard
    // output empty. Failures of the connection come after the address has been echoed, but before
    // any report.
    if (c.beforePrompt) {
      EXPECT_EQ(result.out, "");
    } else {
      EXPECT_EQ(result.out, "URL:\ngiven url is: " + c.address + "\n");
    }
    // With the dots removed, the end of the output is compared, and the search below also requires
    // the library's text, starting with `error:`, right after the program's own prefix. The middle
    // part, with the library's codes, stays open.
    if (c.failure.starts_with("...")) {
      EXPECT_TRUE(result.err.ends_with(c.failure.substr(3))) << result.err;
      EXPECT_NE(result.err.find("Error: unhandled exception: error:"), std::string::npos)
          << result.err;
    } else {
      EXPECT_TRUE(result.err.ends_with(c.failure)) << result.err;
    }
  }
}

}  // namespace
}  // namespace scraper
