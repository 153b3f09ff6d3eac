// The HTTP client against nginx over HTTP and HTTPS: static pages with a
// Content-Length, chunked bodies, a large binary page, nginx's own 301, 302,
// 303, 307 and 308 answers, the redirect limit, connection reuse and error
// statuses, and a Location whose path holds a space.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "scraper/fetch/header_table.h"
#include "scraper/fetch/http_client.h"
#include "scraper/fetch/tls.h"
#include "scraper/runtime/error.h"
#include "support/loopback.h"
#include "support/nginx.h"
#include "support/tls_fixture.h"

namespace scraper {
namespace {

using namespace scraper::testing;

// A linear congruential generator with a fixed seed, so two calls give the same 3,000,000 bytes.
// The suite writes one copy to disk and the body test compares the download with a fresh one,
// without keeping the page in a static.
std::string largeBinaryPage() {
  std::string page(3'000'000, '\0');
  std::uint32_t state = 12345;
  for (char& c : page) {
    // The unsigned 32-bit product wraps modulo 2^32, which is well defined. The shift by 23 leaves
    // the top nine bits and the cast keeps the lower eight of them, because the low bits of such a
    // generator repeat after short periods.
    state = state * 1103515245u + 12345u;
    c = static_cast<char>(state >> 23);
  }
  return page;
}

// The search goes on behind the inserted text, so a replacement that itself holds `from` is not
// replaced again. `from` must not be empty: an empty string matches at each position and the loop
// would not end.
std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// One nginx, one set of certificates and one TLS context serve the whole suite through the static
// members, while each test makes its own clients. The server keeps its state between tests: the
// access log, for one, grows from test to test.
class NginxClient : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Returning here leaves the static pointers null. SetUp reads a null `certs` as the sign to
    // skip, so `certs` must not be set before this check.
    if (NginxServer::binary().empty() || !opensslAvailable()) return;
    certs = new TlsCertificates;
    // ports[0] is the plain HTTP port and ports[1] the TLS port; http(), https() and the redirects
    // in the configuration rely on that order.
    ports = freeLoopbackPorts(2);
    const TempDir& dir = certs->dir;
    std::string www = dir.makeDir("www");
    dir.write("www/index.html", "<html><body><p>index</p></body></html>\n");
    dir.write("www/page.html", "top page\n");
    dir.write("www/dir/page.html", "dir page\n");
    dir.write("www/my page.html", "my page with a space\n");
    dir.write("www/large.bin", largeBinaryPage());
    std::string cats;
    // Each of the 20,000 lines holds "cat" once, 568,890 bytes in total. With "cat" turned into
    // "tiger" each line grows by two bytes, so the body sent has another length than the file.
    for (int i = 0; i < 20000; ++i) cats += "the cat sat on the mat " + std::to_string(i) + "\n";
    dir.write("www/text/cats.txt", cats);
    std::string http = std::to_string(ports[0]);
    std::string https = std::to_string(ports[1]);
    std::string hops;
    // Each hop answers 302 to the next, and /hop6 leads to /index.html. Starting at /hop1
    // therefore meets six redirects and starting at /hop2 five, one on each side of the limit.
    for (int i = 1; i <= 6; ++i) {
      hops += " location = /hop" + std::to_string(i) + " { return 302 " +
              (i < 6 ? "/hop" + std::to_string(i + 1) : std::string("/index.html")) + "; }\n";
    }
    // The access log shows each request line as nginx received it.
    std::string accessLog = " access_log " + dir.at("access.log") + ";\n";
    // sub_filter rewrites the body while it is being sent, so nginx drops the Content-Length and
    // answers in chunks. It handles text/html alone unless sub_filter_types widens it, and
    // replaces just the first match unless sub_filter_once is off; cats.txt needs both settings.
    // The quotes around "/my page.html" keep the space inside one argument.
    std::string servers =
        "server {\n listen 127.0.0.1:" + http + ";\n listen 127.0.0.1:" + https + " ssl;\n" +
        " ssl_certificate " + certs->good.certPath + ";\n ssl_certificate_key " +
        certs->good.keyPath + ";\n root " + www + ";\n" + " location /chunked/ { alias " + www +
        "/text/; sub_filter 'cat' 'tiger';"
        " sub_filter_once off; sub_filter_types *; }\n" +
        " location = /r301 { return 301 /index.html; }\n"
        " location = /r303 { return 303 /index.html; }\n"
        " location = /r307 { return 307 /index.html; }\n"
        " location = /r308 { return 308 /index.html; }\n"
        " location = /r302-other-host { return 302 http://localhost:" +
        http + "/page.html; }\n" + " location = /to-https { return 301 https://localhost:" + https +
        "/index.html; }\n" +
        " location = /dir/relative { absolute_redirect off; return 302 page.html; }\n" + hops +
        " location = /reuse { return 302 /connection?first=$connection; }\n"
        " location = /connection { return 200 \"$arg_first $connection\"; }\n"
        " location = /unavailable { return 503; }\n"
        " location = /to-my-page { return 302 \"/my page.html\"; }\n" +
        accessLog + "}\n";
    nginx = new NginxServer(dir, servers, ports);
    std::vector<std::string_view> trusted = {certs->ca.certPath()};
    context = new TlsContext(trusted);
    // Kept so that the chunked test can work out the substituted body itself.
    cats_ = cats;
  }
  // `certs` goes last because its directory holds the pages, the keys and the log that nginx was
  // configured with. After a skipped suite the pointers are null and delete does nothing.
  static void TearDownTestSuite() {
    delete context;
    delete nginx;
    delete certs;
  }
  void SetUp() override {
    // This must come before the next line: when the suite was not set up, `nginx` is null as well.
    if (certs == nullptr) GTEST_SKIP() << "nginx or the openssl command line is not installed";
    ASSERT_TRUE(nginx->started()) << nginx->log();
  }

  static std::string http(const std::string& path) {
    return "http://127.0.0.1:" + std::to_string(ports[0]) + path;
  }
  static std::string https(const std::string& path) {
    return "https://localhost:" + std::to_string(ports[1]) + path;
  }
  // A new client for each call, so no connection opened by an earlier case is there to be reused.
  // The TLS context is the one thing handed to them that is shared.
  static FetchClient client() {
    return newHttpClient(defaultUserAgent(), kDefaultMaxRedirects, context, newHttpHeaders(false));
  }

  static TlsCertificates* certs;
  static NginxServer* nginx;
  static TlsContext* context;
  static std::vector<int> ports;
  static std::string cats_;
};

TlsCertificates* NginxClient::certs = nullptr;
NginxServer* NginxClient::nginx = nullptr;
TlsContext* NginxClient::context = nullptr;
std::vector<int> NginxClient::ports;
std::string NginxClient::cats_;

struct PageCase {
  const char* what;
  std::string address;
  std::string body;
};

TEST_F(NginxClient, FetchesPagesOverHttpAndHttps) {
  const std::string index = "<html><body><p>index</p></body></html>\n";
  const std::vector<PageCase> cases = {
      {"static page", http("/index.html"), index},
      {"static page over TLS", https("/index.html"), index},
      {"301 to a path", http("/r301"), index},
      {"303", http("/r303"), index},
      {"307", https("/r307"), index},
      {"308", http("/r308"), index},
      {"302 to another host name", http("/r302-other-host"), "top page\n"},
      {"301 from http to https", http("/to-https"), index},
      {"a relative Location is resolved against the current path", http("/dir/relative"),
       "dir page\n"},
      {"five redirects are followed", http("/hop2"), index},
  };
  for (const PageCase& c : cases) {
    SCOPED_TRACE(c.what);
    FetchClient fetch = client();
    // Catching the error inside the loop lets the remaining cases run and reports the failure
    // under the trace of its own case.
    try {
      EXPECT_EQ(fetch.getContent(c.address), c.body);
    } catch (const Error& e) {
      ADD_FAILURE() << e.kindName() << ": " << e.message();
    }
    fetch.close();
  }
}

// Following /hop1 to /hop6 uses up five redirects. The 302 that /hop6 itself answers is the sixth:
// it is handed back as an ordinary response, with its Location still pointing at /index.html.
TEST_F(NginxClient, ReturnsTheSixthRedirectAsTheBody) {
  FetchClient fetch = client();
  FetchResponse response = fetch.request(http("/hop1"));
  EXPECT_EQ(response.status, "302 Moved Temporarily");
  // nginx may put scheme, host and port in front of a path it was given, so just the end is
  // compared.
  EXPECT_TRUE(response.headers.value("location").ends_with("/index.html"));
  // getContent treats the unfollowed redirect as content too and does not raise. The page nginx
  // generates says "302 Found", although its status line says "302 Moved Temporarily".
  std::string body = client().getContent(http("/hop1"));
  EXPECT_NE(body.find("302 Found"), std::string::npos) << body;
}

TEST_F(NginxClient, ReadsLargeAndChunkedBodiesWhole) {
  for (const std::string& address : {http("/large.bin"), https("/large.bin")}) {
    SCOPED_TRACE(address);
    FetchClient fetch = client();
    FetchResponse response = fetch.request(address);
    EXPECT_EQ(response.headers.value("content-length"), "3000000");
    // Compared inside EXPECT_TRUE, so that a failure prints the size and not three megabytes of
    // binary data.
    EXPECT_TRUE(response.body == largeBinaryPage())
        << "body of " << response.body.size() << " bytes differs";
  }
  const std::string expected = replaceAll(cats_, "cat", "tiger");
  for (const std::string& address : {http("/chunked/cats.txt"), https("/chunked/cats.txt")}) {
    SCOPED_TRACE(address);
    FetchClient fetch = client();
    FetchResponse response = fetch.request(address);
    EXPECT_EQ(response.headers.value("transfer-encoding"), "chunked");
    EXPECT_TRUE(response.body == expected) << "body of " << response.body.size() << " bytes";
  }
}

// $connection is nginx's serial number of a connection. /reuse passes its own number on in the
// query and /connection prints it beside the number it sees, so "7 7" means that both requests
// came over one connection and "7 8" that the client opened a second.
TEST_F(NginxClient, UsesTheConnectionAgainForTheSameHost) {
  for (const std::string& address : {http("/reuse"), https("/reuse")}) {
    SCOPED_TRACE(address);
    FetchClient fetch = client();
    std::string body = fetch.getContent(address);
    std::size_t blank = body.find(' ');
    ASSERT_NE(blank, std::string::npos) << body;
    EXPECT_EQ(body.substr(0, blank), body.substr(blank + 1));
    // The connection stays open after the body has been read, until close() drops it.
    EXPECT_TRUE(fetch.connected());
    fetch.close();
    EXPECT_FALSE(fetch.connected());
  }
}

TEST_F(NginxClient, ARedirectToAPathWithASpaceReachesThePage) {
  // nginx sends the Location as configured, space and all; the request line
  // must carry it as %20, which nginx decodes to find the file.
  FetchClient fetch = client();
  FetchResponse first = fetch.request(http("/to-my-page"), "GET", {}, nullptr);
  EXPECT_EQ(first.status, "200 OK");
  EXPECT_EQ(first.body, "my page with a space\n");
  fetch.close();
  // nginx writes the line when it has sent the answer; give it a moment.
  const std::string expected = "\"GET /my%20page.html HTTP/1.1\"";
  std::string log;
  // At most 200 rounds of 10 ms, about two seconds, and the loop ends as soon as the line is
  // there. If it does not appear, the check below fails and shows the log.
  for (int attempt = 0; attempt < 200; ++attempt) {
    log = readFile(certs->dir.at("access.log"));
    if (log.find(expected) != std::string::npos) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_NE(log.find(expected), std::string::npos) << log;
  // The expected line holds "/my%20page.html" and does not match this text, so a hit would mean
  // that the raw space went out in a request line.
  EXPECT_EQ(log.find("/my page.html"), std::string::npos) << log;
}

TEST_F(NginxClient, RaisesErrorStatusesWithTheirText) {
  struct StatusCase {
    std::string address;
    std::string message;
  };
  for (const StatusCase& c :
       {StatusCase{http("/missing.html"), "404 Not Found"},
        StatusCase{https("/missing.html"), "404 Not Found"},
        StatusCase{http("/unavailable"), "503 Service Temporarily Unavailable"}}) {
    SCOPED_TRACE(c.address);
    try {
      // The client is a temporary that lives until the end of this statement, so each case starts
      // without a connection.
      client().getContent(c.address);
      ADD_FAILURE() << "no error";
    } catch (const Error& e) {
      EXPECT_EQ(e.kind(), ErrorKind::ekHttpRequestError);
      // The message is the status line without the protocol version: code and reason phrase as
      // nginx sent them.
      EXPECT_EQ(e.message(), c.message);
    }
  }
}

}  // namespace
}  // namespace scraper
