// Server bytes -> the response reader and body framing, then the whole
// client with its redirects answered from the same bytes.
//
// Invariants beyond "no crash": the reader gives the same response (or the
// same error) whether the bytes arrive whole, one at a time or seven at a
// time; a body framed by "Content-Length" has exactly that length and is
// bytes the server sent; no reader failure is an assertion or index defect;
// the client sends at most six well-formed request heads, each naming the
// host it was sent to, with no CR or LF inside a line.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fake_network.h"
#include "fuzz_support.h"
#include "http/connection_buffer.h"
#include "http/response_reader.h"
#include "http/socket_connection.h"
#include "scraper/fetch/header_table.h"
#include "scraper/fetch/http_client.h"
#include "scraper/runtime/error.h"

namespace scraper::fuzz {
namespace {

// What one reading of a response gave, in a comparable form.
struct Outcome {
  bool failed = false;
  std::string text;  // the error's kind and message, or the response
  FetchResponse response;
};

bool isDefect(const Error& e) {
  return e.kind() == ErrorKind::ekAssertionDefect || e.kind() == ErrorKind::ekIndexDefect;
}

std::string describe(const ResponseRead& read) {
  const FetchResponse& r = read.response;
  std::string s = r.version + "|" + r.status + "|" + (read.closeConnection ? "close" : "keep");
  for (const HeaderTable::Field& f : r.headers.fields()) {
    s += "|" + f.name;
    for (std::string_view v : f.values) {
      s += "=";
      s += v;
    }
  }
  s += "|" + std::to_string(r.body.size()) + ":" + r.body;
  return s;
}

Outcome readOnce(std::string_view bytes, std::size_t step) {
  resetFakeServer(bytes, step);
  std::unique_ptr<Connection> connection = connectPlain("fuzz.example", 80);
  ConnectionBuffer buffer(*connection);
  Outcome out;
  try {
    ResponseRead read = parseResponse(buffer, true);
    out.text = describe(read);
    out.response = std::move(read.response);
  } catch (const Error& e) {
    FUZZ_CHECK(!isDefect(e), e.message());
    out.failed = true;
    out.text = std::string(e.kindName()) + ": " + e.message();
  }
  return out;
}

// "Content-Length" as plain digits that fit comfortably, else nothing.
std::optional<std::uint64_t> plainLength(std::string_view v) {
  if (v.empty() || v.size() > 18) return std::nullopt;
  std::uint64_t n = 0;
  for (char c : v) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return n;
}

void checkFraming(std::string_view bytes, const FetchResponse& r) {
  FUZZ_CHECK(r.body.size() <= bytes.size(), r.body);
  // Framed by chunks (any transfer coding counts here).
  if (r.headers.contains("transfer-encoding")) return;
  if (r.status.starts_with("204") || r.status.starts_with("304")) {
    FUZZ_CHECK(r.body.empty(), r.body);
    return;
  }
  std::optional<std::uint64_t> length = plainLength(r.headers.value("content-length"));
  if (!length) return;
  FUZZ_CHECK(r.body.size() == *length, r.status);
  FUZZ_CHECK(bytes.find(r.body) != std::string_view::npos, r.body);
}

void checkReader(std::string_view bytes) {
  Outcome whole = readOnce(bytes, std::numeric_limits<std::size_t>::max());
  Outcome single = readOnce(bytes, 1);
  Outcome sevens = readOnce(bytes, 7);
  FUZZ_CHECK(whole.text == single.text, whole.text + "\n--- byte by byte:\n" + single.text);
  FUZZ_CHECK(whole.text == sevens.text, whole.text + "\n--- seven at a time:\n" + sevens.text);
  if (!whole.failed) checkFraming(bytes, whole.response);
  if (whole.failed) {
    // "Wanted N got: M" reports a short body: 0 < M < N.
    constexpr std::string_view kShort =
        "ProtocolError: Received length doesn't match expected length. Wanted ";
    if (std::string_view(whole.text).starts_with(kShort)) {
      std::string_view rest = std::string_view(whole.text).substr(kShort.size());
      std::size_t got = rest.find(" got: ");
      FUZZ_CHECK(got != std::string_view::npos, whole.text);
      std::optional<std::uint64_t> wanted = plainLength(rest.substr(0, got));
      std::optional<std::uint64_t> received = plainLength(rest.substr(got + 6));
      if (wanted && received) FUZZ_CHECK(*received > 0 && *received < *wanted, whole.text);
    }
  }
}

// Splits what one connection was sent into request heads.
std::vector<std::string_view> heads(std::string_view sent) {
  std::vector<std::string_view> out;
  while (!sent.empty()) {
    std::size_t end = sent.find("\r\n\r\n");
    FUZZ_CHECK(end != std::string_view::npos, sent);
    out.push_back(sent.substr(0, end + 4));
    sent.remove_prefix(end + 4);
  }
  return out;
}

void checkHead(std::string_view head, const std::string& host) {
  FUZZ_CHECK(head.starts_with("GET /"), head);
  std::size_t lines = 0;
  for (std::string_view rest = head; !rest.empty(); ++lines) {
    std::size_t end = rest.find("\r\n");
    FUZZ_CHECK(end != std::string_view::npos, head);
    std::string_view line = rest.substr(0, end);
    FUZZ_CHECK(line.find_first_of("\r\n") == std::string_view::npos, head);
    if (line.starts_with("Host: ")) {
      std::string_view named = line.substr(6);
      if (named.starts_with('[')) named.remove_prefix(1);
      FUZZ_CHECK(named.starts_with(host), head);
    }
    rest.remove_prefix(end + 2);
  }
  // Request line, host, connection, user agent and the empty line.
  FUZZ_CHECK(lines == 5, head);
  FUZZ_CHECK(head.ends_with("\r\n\r\n"), head);
}

void checkClient(std::string_view bytes) {
  resetFakeServer(bytes, 3);
  FetchClient client =
      newHttpClient(defaultUserAgent(), kDefaultMaxRedirects, nullptr, newHttpHeaders());
  std::optional<FetchResponse> response;
  try {
    response = client.request("http://fuzz.example/start/page?x=1#top");
  } catch (const Error& e) {
    // An https Location needs the TLS context this client does not have.
    bool tlsRefused = e.kind() == ErrorKind::ekAssertionDefect &&
                      e.message().find("https needs a TLS context") != std::string::npos;
    FUZZ_CHECK(tlsRefused || !isDefect(e), e.message());
  }
  client.close();
  std::size_t total = 0;
  for (const FakeServer::Accepted& c : fakeServer().connections) {
    FUZZ_CHECK(c.closed, c.host);
    for (std::string_view head : heads(c.sent)) {
      checkHead(head, c.host);
      ++total;
    }
  }
  // One exchange and five follow-ups; each may be sent once more on a fresh
  // connection when the kept one turns out to be closed.
  FUZZ_CHECK(total <= 12, std::to_string(total));
  if (response) checkFraming(bytes, *response);
}

}  // namespace
}  // namespace scraper::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  scraper::fuzz::checkReader(bytes);
  scraper::fuzz::checkClient(bytes);
  return 0;
}
