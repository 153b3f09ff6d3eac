// The client's choice of port and host line, on a fake network: this
// binary defines the connection entry points itself, so the default ports
// can be checked without anything listening on them.
#include <gtest/gtest.h>

#include <cstdint>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fetch/http/http_memory_connection.h"
#include "http/socket_connection.h"
#include "scraper/fetch/http_client.h"
#include "scraper/fetch/tls.h"
#include "scraper/runtime/detail/raise.h"
#include "scraper/runtime/error.h"

namespace scraper {

namespace {

struct Dialed {
  std::string host;
  std::uint16_t port;
  bool tls;
};

std::vector<Dialed>& dialed() {
  static std::vector<Dialed> calls;
  return calls;
}

std::string& lastSent() {
  static std::string sent;
  return sent;
}

// Records what it is sent into `lastSent` and answers 200 "ok".
class RecordingConnection final : public Connection {
 public:
  std::size_t receive(char* into, std::size_t capacity) override {
    return reply_.receive(into, capacity);
  }
  void sendAll(std::string_view bytes) override { lastSent().append(bytes); }
  void close() override {}

 private:
  testing::MemoryConnection reply_{"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"};
};

}  // namespace

// TLS connections start here; the fake ends the exchange after noting it.
int connectTcp(std::string_view host, std::uint16_t port, int /*timeoutMs*/) {
  dialed().push_back({std::string(host), port, true});
  SCRAPER_RAISE(ekOSError, "fake network: no TLS");
}

std::unique_ptr<Connection> connectPlain(std::string_view host, std::uint16_t port,
                                         int /*timeoutMs*/) {
  dialed().push_back({std::string(host), port, false});
  return std::make_unique<RecordingConnection>();
}

namespace {

TEST(ClientPorts, PortAndHostLine) {
  struct Case {
    const char* address;
    std::uint16_t port;
    bool tls;
    const char* hostLine;  // for plain connections
  };
  const Case cases[] = {
      {"http://h/", 80, false, "Host: h"},
      {"http://h:/", 80, false, "Host: h"},
      {"http://h:80/", 80, false, "Host: h:80"},
      {"http://h:0080/", 80, false, "Host: h:0080"},
      {"http://h:+81/", 81, false, "Host: h:+81"},
      {"http://h:0/", 0, false, "Host: h:0"},
      {"http://h:65535/", 65535, false, "Host: h:65535"},
      {"ftp://Files.Example/", 80, false, "Host: Files.Example"},
      {"http://[::1]/", 80, false, "Host: [::1]"},
      {"https://h/", 443, true, ""},
      {"HTTPS://h:/", 443, true, ""},
      {"hTTpS://h:443/", 443, true, ""},
      {"https://h:8443/", 8443, true, ""},
  };
  // https targets need a context even though the fake never uses it.
  TlsContext* tls = nullptr;
  try {
    startTls();
    tls = &getDefaultSSL();
  } catch (const Error& e) {
    std::cerr << "https cases skipped: " << e.message() << "\n";
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    if (c.tls && tls == nullptr) continue;
    dialed().clear();
    lastSent().clear();
    FetchClient client =
        newHttpClient(defaultUserAgent(), kDefaultMaxRedirects, tls, newHttpHeaders());
    std::string body;
    try {
      body = client.getContent(c.address);
    } catch (const Error& e) {
      EXPECT_TRUE(c.tls) << e.message();
    }
    ASSERT_EQ(dialed().size(), 1u);
    EXPECT_EQ(dialed()[0].port, c.port);
    EXPECT_EQ(dialed()[0].tls, c.tls);
    if (!c.tls) {
      EXPECT_EQ(body, "ok");
      EXPECT_NE(lastSent().find(std::string("\r\n") + c.hostLine + "\r\n"), std::string::npos)
          << lastSent();
    }
  }
}

// A client given no context takes the default one for https targets: it
// goes on to connect once the default context is made, and otherwise
// raises what making the default context raised.
TEST(ClientPorts, HttpsWithoutAContextUsesTheDefaultContext) {
  std::optional<Error> defaultFailed;
  try {
    startTls();
    getDefaultSSL();
  } catch (const Error& e) {
    defaultFailed = e;
  }
  dialed().clear();
  FetchClient client =
      newHttpClient(defaultUserAgent(), kDefaultMaxRedirects, nullptr, newHttpHeaders());
  try {
    client.getContent("https://h/");
    ADD_FAILURE() << "the fake network ends every TLS exchange";
  } catch (const Error& e) {
    if (defaultFailed) {
      EXPECT_EQ(e.kind(), defaultFailed->kind());
      EXPECT_EQ(e.message(), defaultFailed->message());
      EXPECT_TRUE(dialed().empty());
    } else {
      EXPECT_EQ(e.kind(), ErrorKind::ekOSError);
      EXPECT_EQ(e.message(), "fake network: no TLS");
      ASSERT_EQ(dialed().size(), 1u);
      EXPECT_TRUE(dialed()[0].tls);
      EXPECT_EQ(dialed()[0].port, 443);
    }
  }
}

}  // namespace
}  // namespace scraper
