// The real program against nginx over HTTP and HTTPS, run in a private
// mount namespace whose /etc holds the test CA as the system bundle and a
// hosts file naming the test hosts: what reaches standard output, standard
// error and the exit status.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "support/loopback.h"
#include "support/nginx.h"
#include "support/private_etc.h"
#include "support/program_output.h"
#include "support/tls_fixture.h"

namespace scraper {
namespace {

using namespace scraper::testing;

// The server and its certificates are shared by the suite, while each call of runProgram builds a
// private /etc and starts a new process. Tests therefore share no program state, just the pages
// and the ports.
class NginxProgram : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // A null `certs` tells SetUp to skip, so nothing may be created before this check.
    if (NginxServer::binary().empty() || !opensslAvailable()) return;
    certs = new TlsCertificates;
    ports = freeLoopbackPorts(2);
    const TempDir& dir = certs->dir;
    std::string www = dir.makeDir("www");
    dir.write("www/index.html",
              "<html><body><div><a href=\"/one\">one</a></div><p>text</p></body></html>\n");
    std::string big = "<html><body>\n";
    // Rows 0 to 39999 make a page far larger than a single socket read. It holds no link, which is
    // why the cases that fetch it expect the empty report.
    for (int i = 0; i < 40000; ++i) big += "<div><p>row " + std::to_string(i) + "</p></div>\n";
    dir.write("www/big.html", big + "</body></html>\n");
    std::string https = std::to_string(ports[1]);
    // /chunked/ serves the same directory through sub_filter, which changes the length on the way
    // out and so makes nginx send chunks. The pages there are HTML, so no sub_filter_types is
    // needed.
    std::string servers = "server {\n listen 127.0.0.1:" + std::to_string(ports[0]) +
                          ";\n listen 127.0.0.1:" + https + " ssl;\n ssl_certificate " +
                          certs->good.certPath + ";\n ssl_certificate_key " + certs->good.keyPath +
                          ";\n root " + www + ";\n" +
                          " location = /to-https { return 301 https://good.test:" + https +
                          "/index.html; }\n" + " location /chunked/ { alias " + www +
                          "/; sub_filter 'row' 'line'; sub_filter_once off;"
                          " }\n"
                          "}\n";
    nginx = new NginxServer(dir, servers, ports);
  }
  static void TearDownTestSuite() {
    // The server is deleted before the directory in `certs` that its configuration points into.
    delete nginx;
    delete certs;
  }
  // Missing tools skip the test, whereas a server that did not start or an unset SCRAPER_BINARY
  // fails it. The null check comes first because `nginx` is null whenever `certs` is.
  void SetUp() override {
    if (certs == nullptr) GTEST_SKIP() << "nginx or the openssl command line is not installed";
    if (!PrivateEtc::unshareCommand()) GTEST_SKIP() << "no private mount namespace available";
    ASSERT_TRUE(nginx->started()) << nginx->log();
    const char* path = std::getenv("SCRAPER_BINARY");
    ASSERT_NE(path, nullptr) << "SCRAPER_BINARY is not set";
    binary = path;
  }

  // The hosts file leads good.test and other.test to the loopback address, and the test CA takes
  // the place of the system bundle. Both must be in place before run(), since the program reads
  // them from its own view of /etc.
  ProcessResult runProgram(const std::string& input) {
    PrivateEtc etc("127.0.0.1 localhost good.test other.test\n::1 localhost\n");
    etc.place("/etc/ssl/certs/ca-certificates.crt", certs->ca.certPath());
    ProcessResult result = etc.run({binary}, input);
    // Without this a failed mount would look like a wrong exit status or wrong output of the
    // program.
    if (etc.setUpFailed()) ADD_FAILURE() << "cannot mount in the namespace: " << result.err;
    return result;
  }

  static std::string http(const std::string& path) {
    return "http://good.test:" + std::to_string(ports[0]) + path;
  }
  // Uses the name that the server certificate is accepted for. other.test reaches the same server,
  // but its TLS case expects the certificate check to fail.
  static std::string https(const std::string& path) {
    return "https://good.test:" + std::to_string(ports[1]) + path;
  }

  static TlsCertificates* certs;
  static NginxServer* nginx;
  static std::vector<int> ports;
  std::string binary;
};

TlsCertificates* NginxProgram::certs = nullptr;
NginxServer* NginxProgram::nginx = nullptr;
std::vector<int> NginxProgram::ports;

TEST_F(NginxProgram, ACompleteRunPrintsTheWholeReportAndEndsWithStatusZero) {
  // The same link is expected under descriptors 0, 1 and 2, while header 3 is followed by nothing.
  std::string link = "<a href=\"/one\">one</a>\nfound key: href\n";
  std::string indexReport = std::string(kDescriptorListLine) + descriptorHeader(0) + link +
                            descriptorHeader(1) + link + descriptorHeader(2) + link +
                            descriptorHeader(3);
  struct RunCase {
    std::string address;
    std::string report;
  };
  // The address with the upper-case scheme names the server by number and asks for "/", which
  // nginx answers with index.html. It must be echoed as typed, not in lower case.
  const std::vector<RunCase> cases = {
      {http("/index.html"), indexReport},
      {https("/index.html"), indexReport},
      {http("/to-https"), indexReport},
      {"HTTP://127.0.0.1:" + std::to_string(ports[0]) + "/", indexReport},
      {http("/big.html"), emptyReport()},
      {https("/chunked/big.html"), emptyReport()},
  };
  for (const RunCase& c : cases) {
    SCOPED_TRACE(c.address);
    // The input line ends in CR LF, but the expected echo has no CR: the program has to drop it
    // before it prints or fetches the address.
    ProcessResult result = runProgram(c.address + "\r\n");
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out, "URL:\ngiven url is: " + c.address + "\n" + c.report);
  }
}

TEST_F(NginxProgram, AFailedFetchPrintsTheAddressLineAndTheReport) {
  struct FailureCase {
    std::string address;
    std::string reportEnd;
  };
  // Each case fails at another point: at the status over HTTP or TLS, at the certificate check, or
  // at the 400 answer of the TLS port.
  const std::vector<FailureCase> cases = {
      {http("/missing.html"), reportLine("404 Not Found", "HttpRequestError")},
      {https("/missing.html"), reportLine("404 Not Found", "HttpRequestError")},
      {"https://other.test:" + std::to_string(ports[1]) + "/",
       reportLine("SSL Certificate check failed.", "SslError")},
      // The TLS port spoken to in plain HTTP answers with nginx's own 400.
      {"http://good.test:" + std::to_string(ports[1]) + "/",
       reportLine("400 Bad Request", "HttpRequestError")},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.address);
    ProcessResult result = runProgram(c.address + "\n");
    EXPECT_EQ(result.exitStatus, 1);
    // Standard output stops after the echoed address, so no part of the descriptor report may be
    // printed before the fetch has succeeded.
    EXPECT_EQ(result.out, "URL:\ngiven url is: " + c.address + "\n");
    // Just the end of standard error is fixed here; what comes before the last report line is left
    // open.
    EXPECT_TRUE(result.err.ends_with(c.reportEnd)) << result.err;
  }
}

}  // namespace
}  // namespace scraper
