// The request head's bytes: the request target escaped where HTTP allows
// no raw byte, everything else as the address gives it.
#include "http/request_head.h"

#include <gtest/gtest.h>

#include <string>

namespace scraper {
namespace {

std::string requestLine(std::string_view path, std::string_view query) {
  AddressParts target;
  target.scheme = "http";
  target.hostname = "h";
  target.path = path;
  target.query = query;
  std::string head = generateHeaders("GET", target, newHttpHeaders(false));
  return head.substr(0, head.find("\r\n"));
}

TEST(RequestLine, EscapesOnlyTheBytesHttpDoesNotAllow) {
  using namespace std::string_literals;
  const struct {
    std::string path;
    std::string query;
    std::string line;
  } cases[] = {
      {"/my page.html", "", "GET /my%20page.html HTTP/1.1"},
      {"", "", "GET / HTTP/1.1"},
      {"a b", "", "GET /a%20b HTTP/1.1"},
      {"", "q=a b", "GET /?q=a%20b HTTP/1.1"},
      {"/p q", "x y&z", "GET /p%20q?x%20y&z HTTP/1.1"},
      // Every control byte and DEL; CR and LF never come this far (the
      // client refuses such an address), but would not go out raw either.
      {"/\x01\t\x1f\x7f"s, "", "GET /%01%09%1F%7F HTTP/1.1"},
      {"/a\0b"s, "", "GET /a%00b HTTP/1.1"},
      {"/\r\n"s, "", "GET /%0D%0A HTTP/1.1"},
      // Bytes from 0x80 on, one escape each, never decoded as UTF-8.
      {"/caf\xc3\xa9", "\xff", "GET /caf%C3%A9?%FF HTTP/1.1"},
      {"/\x80", "", "GET /%80 HTTP/1.1"},
      // "%" and existing escapes go out as written, valid or not.
      {"/%20already/100%/%zz/%c3%A9", "a=%41", "GET /%20already/100%/%zz/%c3%A9?a=%41 HTTP/1.1"},
      // Printable ASCII other than the space stays, including the bytes a
      // strict URI would not hold.
      {"/~!$&'()*+,;=:@-._", "/?", "GET /~!$&'()*+,;=:@-._?/? HTTP/1.1"},
      {"/\"<>\\^`{|}", "", "GET /\"<>\\^`{|} HTTP/1.1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(requestLine(c.path, c.query), c.line);
  }
}

TEST(RequestHead, HostLineKeepsTheHostAsWritten) {
  AddressParts target;
  target.scheme = "http";
  target.hostname = "Caf\xc3\xa9.example";
  target.port = "0080";
  target.path = "/caf\xc3\xa9";
  HeaderTable headers = newHttpHeaders(false);
  headers.set("user-agent", "agent");
  EXPECT_EQ(generateHeaders("GET", target, headers),
            "GET /caf%C3%A9 HTTP/1.1\r\n"
            "Host: Caf\xc3\xa9.example:0080\r\n"
            "Connection: Keep-Alive\r\n"
            "user-agent: agent\r\n"
            "\r\n");
}

}  // namespace
}  // namespace scraper
