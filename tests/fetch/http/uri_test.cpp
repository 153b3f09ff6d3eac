#include "scraper/fetch/uri.h"

#include <gtest/gtest.h>

#include <string>

namespace scraper {
namespace {

TEST(ParseUri, Table) {
  struct Case {
    const char* address;
    AddressParts parts;
  };
  // scheme, user, password, host, port, path, query, fragment, opaque, ipv6
  const Case cases[] = {
      {"http://example.com/a/b?x=1#top",
       {"http", "", "", "example.com", "", "/a/b", "x=1", "top", false, false}},
      {"HTTPS://Example.COM:8443", {"HTTPS", "", "", "Example.COM", "8443", "", "", "", false, false}},
      {"http://user:pa:ss@host:80/p",
       {"http", "user", "pa:ss", "host", "80", "/p", "", "", false, false}},
      {"http://user@host", {"http", "user", "", "host", "", "", "", "", false, false}},
      {"http://a@b@host/", {"http", "a@b", "", "host", "", "/", "", "", false, false}},
      {"http://[::1]:8080/x", {"http", "", "", "::1", "8080", "/x", "", "", false, true}},
      {"http://[fe80::1%25eth0]/", {"http", "", "", "fe80::1%25eth0", "", "/", "", "", false, true}},
      {"http://h?q", {"http", "", "", "h", "", "", "q", "", false, false}},
      {"http://h#f?not-query", {"http", "", "", "h", "", "", "", "f?not-query", false, false}},
      {"http://h:/", {"http", "", "", "h", "", "/", "", "", false, false}},
      {"ftp://h/%41", {"ftp", "", "", "h", "", "/%41", "", "", false, false}},
      {"example.com", {"", "", "", "", "", "example.com", "", "", false, false}},
      {"example.com:80", {"example.com", "", "", "", "", "80", "", "", true, false}},
      {"/only/path?q#f", {"", "", "", "", "", "/only/path", "q", "f", false, false}},
      {"//host/p", {"", "", "", "host", "", "/p", "", "", false, false}},
      {"", {"", "", "", "", "", "", "", "", false, false}},
      {"mailto:joe@example.com", {"mailto", "joe", "", "example.com", "", "", "", "", true, false}},
      // The authority of a mailto address ends where a query or a fragment starts.
      {"mailto:joe@example.com?subject=hi#top",
       {"mailto", "joe", "", "example.com", "", "", "subject=hi", "top", true, false}},
      {"MailTo:joe@example.com#top",
       {"MailTo", "joe", "", "example.com", "", "", "", "top", true, false}},
      {"urn:isbn:123", {"urn", "", "", "", "", "isbn:123", "", "", true, false}},
  };
  for (const Case& c : cases) {
    AddressParts p = parseUri(c.address);
    SCOPED_TRACE(c.address);
    EXPECT_EQ(p.scheme, c.parts.scheme);
    EXPECT_EQ(p.username, c.parts.username);
    EXPECT_EQ(p.password, c.parts.password);
    EXPECT_EQ(p.hostname, c.parts.hostname);
    EXPECT_EQ(p.port, c.parts.port);
    EXPECT_EQ(p.path, c.parts.path);
    EXPECT_EQ(p.query, c.parts.query);
    EXPECT_EQ(p.anchor, c.parts.anchor);
    EXPECT_EQ(p.opaque, c.parts.opaque);
    EXPECT_EQ(p.isIpv6, c.parts.isIpv6);
  }
}

TEST(MaskPassword, OnlyThePasswordBytesChange) {
  const std::pair<const char*, const char*> cases[] = {
      {"http://user:secret@host/p?q", "http://user:***@host/p?q"},
      {"https://u:p@h", "https://u:***@h"},
      {"http://u:a:b@h ", "http://u:***@h "},
      // Not an address with a scheme, so nothing in it is a password.
      {" http://u:p@h", " http://u:p@h"},
      {"http://user:@host/", "http://user:@host/"},
      {"http://user@host/", "http://user@host/"},
      {"http://host/a:b@c", "http://host/a:b@c"},
      {"no scheme at all", "no scheme at all"},
      {"", ""},
  };
  for (const auto& [address, shown] : cases) EXPECT_EQ(maskPassword(address), shown) << address;
}

}  // namespace
}  // namespace scraper
