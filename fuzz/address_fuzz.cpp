// An address line (and a Location value after the first LF) -> address
// splitting, password masking, redirect resolution and the request heads
// the client sends for both.
//
// Invariants beyond "no crash": the parts lie in the text, in order, and
// hold no byte that ends them; masking replaces exactly the password; the
// request head of each exchange is exactly the four lines and the empty
// line the address gives (the target's space, control and non-ASCII bytes
// as %XX), with no CR or LF inside a line, sent to the host
// the address names; an address with CR or LF is refused before anything
// is sent; a redirect lands on the resolved target and returns its body.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "fake_network.h"
#include "fuzz_support.h"
#include "scraper/fetch/header_table.h"
#include "scraper/fetch/http_client.h"
#include "scraper/fetch/uri.h"
#include "scraper/runtime/detail/ascii.h"
#include "scraper/runtime/error.h"

namespace scraper::fuzz {
namespace {

void checkSplit(std::string_view address) {
  AddressRanges r = splitAddress(address);
  AddressParts p = parseUri(address);
  const TextRange* order[] = {&r.scheme, &r.username, &r.password, &r.hostname,
                              &r.port,   &r.path,     &r.query,    &r.anchor};
  std::size_t end = 0;
  for (const TextRange* range : order) {
    if (range->length == 0) continue;
    FUZZ_CHECK(range->offset <= address.size() && range->length <= address.size() - range->offset,
               address);
    FUZZ_CHECK(range->offset >= end, address);
    end = range->offset + range->length;
  }
  FUZZ_CHECK(p.scheme == r.scheme.of(address) && p.username == r.username.of(address) &&
                 p.password == r.password.of(address) && p.hostname == r.hostname.of(address) &&
                 p.port == r.port.of(address) && p.path == r.path.of(address) &&
                 p.query == r.query.of(address) && p.anchor == r.anchor.of(address),
             address);
  FUZZ_CHECK(p.opaque == r.opaque && p.isIpv6 == r.isIpv6, address);
  // The path ends at "?" or "#", the query at "#"; the authority at any of
  // "/", "?", "#".
  FUZZ_CHECK(p.path.find_first_of("?#") == std::string::npos, address);
  FUZZ_CHECK(p.query.find('#') == std::string::npos, address);
  // (A mailto path is read as an authority, "/" and all.)
  if (!equalsIgnoreCase(p.scheme, "mailto")) {
    FUZZ_CHECK(p.hostname.find_first_of("/?#") == std::string::npos, address);
    FUZZ_CHECK(p.port.find_first_of("/?#") == std::string::npos, address);
  }
  if (!p.query.empty()) FUZZ_CHECK(address[r.query.offset - 1] == '?', address);
  if (!p.anchor.empty()) FUZZ_CHECK(address[r.anchor.offset - 1] == '#', address);

  std::string masked = maskPassword(address);
  if (p.password.empty()) {
    FUZZ_CHECK(masked == address, masked);
  } else {
    std::string expected(address);
    expected.replace(r.password.offset, r.password.length, "***");
    FUZZ_CHECK(masked == expected, masked);
  }
}

// `text` with a space, the other control bytes and the bytes from 0x80 on
// written as %XX (upper-case digits), as a request target carries them.
std::string escapedTarget(std::string_view text) {
  std::string out;
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    if (byte > 0x20 && byte < 0x7F) {
      out += c;
    } else {
      char escape[4];
      std::snprintf(escape, sizeof escape, "%%%02X", byte);
      out += escape;
    }
  }
  return out;
}

// The head the client must send for `target`.
std::string expectedHead(const AddressParts& target) {
  std::string head = "GET ";
  if (!target.path.starts_with('/')) head += '/';
  head += escapedTarget(target.path);
  if (!target.query.empty()) head += "?" + escapedTarget(target.query);
  head += " HTTP/1.1\r\nHost: ";
  head += target.isIpv6 ? "[" + target.hostname + "]" : target.hostname;
  if (!target.port.empty()) head += ":" + target.port;
  head += "\r\nConnection: Keep-Alive\r\nuser-agent: ";
  head += defaultUserAgent();
  head += "\r\n\r\n";
  return head;
}

void checkLines(std::string_view head) {
  FUZZ_CHECK(head.ends_with("\r\n\r\n"), head);
  for (std::string_view rest = head; !rest.empty();) {
    std::size_t end = rest.find("\r\n");
    FUZZ_CHECK(end != std::string_view::npos, head);
    FUZZ_CHECK(rest.substr(0, end).find_first_of("\r\n") == std::string_view::npos, head);
    rest.remove_prefix(end + 2);
  }
}

// True when an exchange for `target` is refused before a connection is
// made: no scheme, https (this client has no TLS context), or a port text
// that is not a decimal integer from 0 to 65535.
bool refusedBeforeConnecting(const AddressParts& target) {
  if (target.scheme.empty() || equalsIgnoreCase(target.scheme, "https")) return true;
  if (target.port.empty()) return false;
  std::string_view digits = target.port;
  bool negative = digits.starts_with('-');
  if (negative || digits.starts_with('+')) digits.remove_prefix(1);
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) {
    return true;
  }
  std::uint64_t value = 0;
  for (char c : digits) {
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    if (value > 65535) return true;
  }
  return negative && value != 0;
}

std::string trimBlanks(std::string_view v) {
  constexpr std::string_view kBlanks = " \t\r\n\v\f";
  std::size_t first = v.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  std::size_t last = v.find_last_not_of(kBlanks);
  return std::string(v.substr(first, last - first + 1));
}

void checkClient(std::string_view address, std::string_view location) {
  // The first connection answers the redirect (when there is a Location)
  // and then, if kept, the follow-up; a new connection answers at once.
  const std::string ok = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
  std::string first = ok;
  if (!location.empty()) {
    first = "HTTP/1.1 302 Found\r\nLocation: " + std::string(location) +
            "\r\nContent-Length: 0\r\n\r\n" + ok;
  }
  resetFakeServer({first, ok}, 5);
  FetchClient client =
      newHttpClient(defaultUserAgent(), kDefaultMaxRedirects, nullptr, newHttpHeaders());
  std::string body;
  bool failed = false;
  std::string failure;
  try {
    body = client.getContent(address);
  } catch (const Error& e) {
    failed = true;
    failure = std::string(e.kindName()) + ": " + e.message();
  }
  client.close();
  const std::vector<FakeServer::Accepted>& connections = fakeServer().connections;

  if (address.find_first_of("\r\n") != std::string_view::npos) {
    FUZZ_CHECK(failed && failure.starts_with("AssertionDefect: ") &&
                   failure.ends_with("url shouldn't contain any newline characters"),
               failure);
    FUZZ_CHECK(connections.empty(), address);
    return;
  }
  AddressParts target = parseUri(address);
  if (refusedBeforeConnecting(target)) {
    FUZZ_CHECK(failed && connections.empty(), failure);
    return;
  }
  FUZZ_CHECK(!connections.empty() && connections[0].host == target.hostname, address);
  std::string sent;
  for (const FakeServer::Accepted& c : connections) {
    FUZZ_CHECK(c.closed, c.host);
    sent += c.sent;
  }
  checkLines(sent);
  std::string firstHead = expectedHead(target);
  FUZZ_CHECK(sent.starts_with(firstHead), sent);
  if (location.empty()) {
    FUZZ_CHECK(!failed && body == "ok" && sent == firstHead, failure);
    return;
  }
  std::string trimmed = trimBlanks(location);
  if (trimmed.empty()) {
    FUZZ_CHECK(failure == "ProtocolError: location header expected", failure);
    return;
  }
  AddressParts next = parseUri(resolveReference(address, trimmed));
  if (refusedBeforeConnecting(next)) {
    FUZZ_CHECK(failed && sent == firstHead, failure);
    return;
  }
  FUZZ_CHECK(!failed && body == "ok", failure);
  FUZZ_CHECK(sent == firstHead + expectedHead(next), sent);
  FUZZ_CHECK(connections.back().host == next.hostname, sent);
}

}  // namespace
}  // namespace scraper::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  // The address is the first line, as read from the console; a Location
  // value follows it, cut at its own line end.
  std::size_t lineEnd = input.find('\n');
  std::string_view address = input.substr(0, lineEnd);
  if (address.ends_with('\r')) address.remove_suffix(1);
  std::string_view location;
  if (lineEnd != std::string_view::npos) {
    location = input.substr(lineEnd + 1);
    location = location.substr(0, location.find_first_of("\r\n"));
  }
  scraper::fuzz::checkSplit(address);
  std::string resolved = scraper::resolveReference(address, location);
  scraper::fuzz::checkSplit(resolved);
  scraper::fuzz::checkClient(address, location);
  return 0;
}
