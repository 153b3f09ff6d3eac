// The HTTP client against scripted loopback servers: the exact request
// bytes, every failure with its kind and message, redirects and the reuse
// of connections.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "fetch/http_scripted_server.h"
#include "scraper/fetch/http_client.h"
#include "scraper/runtime/error.h"

namespace scraper {
namespace {

using testing::ScriptedServer;

// The stated length matches the body, so the client can finish reading without waiting for the
// connection to end, and the connection stays usable for another request.
const std::string kOk = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";

FetchClient makeClient() {
  return newHttpClient(defaultUserAgent(), kDefaultMaxRedirects, nullptr, newHttpHeaders(false));
}

// Exactly one member is set after a fetch: the body when the call returned, the error when it
// threw an Error. Any other exception passes through and fails the test.
struct Outcome {
  std::optional<std::string> body;
  std::optional<Error> error;
};

// Leaves the client open, so that a test can look at its connection after the fetch.
Outcome fetch(FetchClient& client, std::string_view address) {
  Outcome outcome;
  try {
    outcome.body = client.getContent(address);
  } catch (const Error& e) {
    outcome.error = e;
  }
  return outcome;
}

Outcome fetch(std::string_view address) {
  FetchClient client = makeClient();
  Outcome outcome = fetch(client, address);
  // Reached after a failed fetch too, because the overload above has already turned the Error into
  // a value.
  client.close();
  return outcome;
}

// The head the client sends for a GET of `target` to `host`.
std::string getHead(std::string_view target, std::string_view host) {
  // Tests compare this with the whole request, so the order of the fields, the lower-case
  // user-agent and the absence of further fields are all part of the expectation.
  return "GET " + std::string(target) + " HTTP/1.1\r\nHost: " + std::string(host) +
         "\r\nConnection: Keep-Alive\r\nuser-agent: " + std::string(defaultUserAgent()) +
         "\r\n\r\n";
}

// The five bytes of "moved" have to be read before the connection can carry the next request;
// otherwise they would be taken for the start of the next response.
std::string redirect(int status, std::string_view location) {
  return "HTTP/1.1 " + std::to_string(status) + " Moved\r\nLocation: " + std::string(location) +
         "\r\nContent-Length: 5\r\n\r\nmoved";
}

TEST(HttpClient, UserAgentIsTheProjectsOwn) {
  std::string_view agent = defaultUserAgent();
  ASSERT_TRUE(agent.starts_with("scraper/"));
  // Skips the 8 characters of "scraper/"; what follows must be digits and dots.
  std::string_view version = agent.substr(8);
  EXPECT_FALSE(version.empty());
  EXPECT_EQ(version.find_first_not_of("0123456789."), std::string_view::npos);
}

TEST(HttpClient, RequestHeadBytes) {
  struct Case {
    const char* address;  // "{}" stands for host and port
    const char* target;
    const char* host;  // "{}" stands for the port
  };
  // A fragment is never sent, even when it contains a "?", and a query that is empty loses its
  // "?". User and password appear neither in the target nor in any header. Escapes already
  // present, such as %7E, are kept as written, while spaces and bytes outside ASCII are escaped:
  // the two bytes c3 a9 become %C3%A9.
  const Case cases[] = {
      {"http://{}", "/", "127.0.0.1:{}"},
      {"http://{}/", "/", "127.0.0.1:{}"},
      {"http://{}?x=1", "/?x=1", "127.0.0.1:{}"},
      {"http://{}/a/b?x=1#top", "/a/b?x=1", "127.0.0.1:{}"},
      {"http://{}/a#frag?not-a-query", "/a", "127.0.0.1:{}"},
      {"http://{}/p?", "/p", "127.0.0.1:{}"},
      {"http://user:secret@{}/p", "/p", "127.0.0.1:{}"},
      {"http://user@{}/%7Euser/A%20B", "/%7Euser/A%20B", "127.0.0.1:{}"},
      {"HTTP://{}/Case", "/Case", "127.0.0.1:{}"},
      {"ftp://{}/file", "/file", "127.0.0.1:{}"},
      {"http://localhost:{}/named", "/named", "localhost:{}"},
      {"http://{}/my page.html?a b#c d", "/my%20page.html?a%20b", "127.0.0.1:{}"},
      {"http://{}/caf\xc3\xa9/%20", "/caf%C3%A9/%20", "127.0.0.1:{}"},
  };
  for (const Case& c : cases) {
    // The outer list has one script per accepted connection, the inner one the replies sent on it
    // in order. Here that is one connection with one reply, and a new server for each case keeps
    // the recorded requests separate.
    ScriptedServer server({{kOk}});
    // Replaces the first placeholder and returns text without one unchanged.
    auto fill = [&](std::string text, std::string_view with) {
      std::size_t at = text.find("{}");
      if (at != std::string::npos) text.replace(at, 2, with);
      return text;
    };
    std::string address = fill(c.address, "127.0.0.1:" + server.port());
    if (address.find("localhost") != std::string::npos) address = fill(c.address, server.port());
    SCOPED_TRACE(address);
    Outcome outcome = fetch(address);
    server.finish();
    ASSERT_FALSE(outcome.error.has_value()) << outcome.error->message();
    EXPECT_EQ(outcome.body, "ok");
    EXPECT_EQ(server.requests(),
              (std::vector<std::string>{getHead(c.target, fill(c.host, server.port()))}));
  }
}

// Headers given with one request go over the client's own: a name given
// both ways is sent with the request's values only, each on a line of its
// own; the client's other names stay, and a request's user-agent replaces
// the client's. They count for every request of the exchange, redirects too.
TEST(HttpClient, PerRequestHeadersGoOverTheClientsOwn) {
  ScriptedServer server({{redirect(302, "/next")}, {kOk}});
  HeaderTable defaults = newHttpHeaders(false);
  defaults.set("Accept", "text/html");
  defaults.set("X-Both", "client");
  FetchClient client =
      newHttpClient(defaultUserAgent(), kDefaultMaxRedirects, nullptr, std::move(defaults));
  HeaderTable own = newHttpHeaders(false);
  own.set("x-both", "one");
  own.add("X-BOTH", "two");
  own.set("User-Agent", "mine/1");
  std::string body;
  try {
    body = responseContent(client.request("http://127.0.0.1:" + server.port() + "/first", "GET",
                                          {}, &own));
  } catch (const Error& e) {
    ADD_FAILURE() << e.message();
  }
  client.close();
  server.finish();
  EXPECT_EQ(body, "ok");
  auto head = [&](std::string_view target) {
    return "GET " + std::string(target) + " HTTP/1.1\r\nHost: 127.0.0.1:" + server.port() +
           "\r\nConnection: Keep-Alive\r\naccept: text/html\r\nx-both: one\r\nx-both: two\r\n"
           "user-agent: mine/1\r\n\r\n";
  };
  EXPECT_EQ(server.requests(), (std::vector<std::string>{head("/first"), head("/next")}));
}

TEST(HttpClient, PortTextIsSentAsWritten) {
  ScriptedServer server({{kOk}});
  // A leading zero names the same port, so the connection succeeds, but the Host line must repeat
  // the digits as they were given and not the parsed number.
  std::string port = "0" + server.port();
  EXPECT_EQ(fetch("http://127.0.0.1:" + port + "/").body, "ok");
  server.finish();
  EXPECT_EQ(server.requests(), (std::vector<std::string>{getHead("/", "127.0.0.1:" + port)}));
}

TEST(HttpClient, Ipv6Literal) {
  ScriptedServer server({{kOk}}, ScriptedServer::Family::v6);
  // A machine without IPv6 loopback cannot run this test, so it is skipped there and not reported
  // as failed.
  if (!server.listening()) GTEST_SKIP() << "::1 is not available";
  Outcome outcome = fetch("http://[::1]:" + server.port() + "/six");
  server.finish();
  ASSERT_FALSE(outcome.error.has_value()) << outcome.error->message();
  // The brackets around the address belong to the Host line as well; without them the port could
  // not be told from the address.
  EXPECT_EQ(server.requests(),
            (std::vector<std::string>{getHead("/six", "[::1]:" + server.port())}));
}

TEST(HttpClient, FailuresBeforeAnyConnection) {
  struct Case {
    std::string address;
    ErrorKind kind;
    std::string message;
  };
  using enum ErrorKind;
  const std::string noScheme = "No uri scheme supplied.";
  // Connecting to this port is refused, which gives the one case below that gets as far as a
  // connection attempt.
  const std::string refused = testing::closedPort();
  const Case cases[] = {
      {"", ekValueError, noScheme},
      {"example.com", ekValueError, noScheme},
      {"/index.html", ekValueError, noScheme},
      {"//127.0.0.1/", ekValueError, noScheme},
      {"http://127.0.0.1:8x/", ekValueError, "invalid integer: 8x"},
      {"http://127.0.0.1: 80/", ekValueError, "invalid integer:  80"},
      {"http://127.0.0.1:65536/", ekValueError, "invalid port: 65536"},
      {"http://127.0.0.1:-1/", ekValueError, "invalid port: -1"},
      {"http://127.0.0.1:99999999999999999999/", ekValueError,
       "invalid port: 99999999999999999999"},
      {"http://127.0.0.1:" + refused + "/", ekOSError, "Connection refused"},
      {std::string("http://localhost\0.example/", 26), ekOSError,
       "Additional info: Name or service not known"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    Outcome outcome = fetch(c.address);
    ASSERT_TRUE(outcome.error.has_value());
    // The kinds are compared by name, so a mismatch prints readable text.
    EXPECT_EQ(outcome.error->kindName(), kindName(c.kind));
    EXPECT_EQ(outcome.error->message(), c.message);
  }
}

TEST(HttpClient, AddressWithLineBreakIsAProgrammingError) {
  // One address ends in a lone CR, the other has an LF in the middle: either character is enough,
  // at any of these places.
  for (const char* address : {"http://127.0.0.1/\r", "http://127.0.0.1/a\nb"}) {
    Outcome outcome = fetch(address);
    ASSERT_TRUE(outcome.error.has_value());
    EXPECT_EQ(outcome.error->kindName(), "AssertionDefect");
    // Only the end is compared, which leaves room for other text in front of the message.
    EXPECT_TRUE(outcome.error->message().ends_with("url shouldn't contain any newline characters"))
        << outcome.error->message();
  }
}

TEST(HttpClient, FinalStatus) {
  struct Case {
    std::string reply;
    // No value here means that the fetch must fail with errorMessage.
    std::optional<std::string> body;
    std::string errorMessage;
  };
  // The border lies between 399 and 400: below it the body is returned, from 400 on the status
  // text becomes the error, with its inner and trailing spaces kept. A 304 has no body and gives
  // an empty one without waiting for more. A 300 is not followed although it has a Location, so
  // its own body "all" comes back. The last reply has no length at all, and its body runs to the
  // end of the connection.
  const Case cases[] = {
      {kOk, "ok", ""},
      {"HTTP/1.1 404 Not Found\r\nContent-Length: 4\r\n\r\ngone", std::nullopt, "404 Not Found"},
      {"HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\n\r\n", std::nullopt,
       "503 Service Unavailable"},
      {"HTTP/1.1 400  odd  text \r\nContent-Length: 0\r\n\r\n", std::nullopt, "400  odd  text "},
      {"HTTP/1.1 599 X\r\nContent-Length: 0\r\n\r\n", std::nullopt, "599 X"},
      {"HTTP/1.1 304 Not Modified\r\n\r\n", "", ""},
      {"HTTP/1.1 399 Odd\r\nContent-Length: 3\r\n\r\nodd", "odd", ""},
      {"HTTP/1.1 300 Multiple Choices\r\nLocation: /x\r\nContent-Length: 3\r\n\r\nall", "all", ""},
      {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n", "hello", ""},
      {"HTTP/1.0 200 OK\r\n\r\nuntil the end", "until the end", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply);
    ScriptedServer server({{c.reply}});
    Outcome outcome = fetch("http://127.0.0.1:" + server.port() + "/");
    if (c.body) {
      ASSERT_FALSE(outcome.error.has_value()) << outcome.error->message();
      EXPECT_EQ(outcome.body, c.body);
    } else {
      ASSERT_TRUE(outcome.error.has_value());
      EXPECT_EQ(outcome.error->kindName(), "HttpRequestError");
      EXPECT_EQ(outcome.error->message(), c.errorMessage);
    }
  }
}

TEST(HttpClient, ServerFailures) {
  struct Case {
    std::string reply;
    std::string kind;
    std::string message;
    bool readingFailed;  // then the connection is closed at once
  };
  // The first reply is empty, so the connection ends before any byte of a response. The second
  // promises 10 bytes and delivers 4. In the last two the response itself is complete but its
  // redirect has no target; a Location made of blanks counts as missing.
  const Case cases[] = {
      {"", "ProtocolError", "Connection was closed before full request has been made", true},
      {"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabcd", "ProtocolError",
       "Received length doesn't match expected length. Wanted 10 got: 4", true},
      {"SPDY/3 200 OK\r\n\r\n", "ProtocolError", "invalid http version, `SPDY/3 200 OK`", true},
      {"HTTP/1.1 302 Found\r\nContent-Length: 0\r\n\r\n", "ProtocolError",
       "location header expected", false},
      {"HTTP/1.1 301 Moved\r\nLocation:  \r\nContent-Length: 0\r\n\r\n", "ProtocolError",
       "location header expected", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply);
    ScriptedServer server({{c.reply}});
    // The client is made here and not by the short fetch, which would close it and make the check
    // of connected() below meaningless.
    FetchClient client = makeClient();
    Outcome outcome = fetch(client, "http://127.0.0.1:" + server.port() + "/");
    ASSERT_TRUE(outcome.error.has_value());
    EXPECT_EQ(outcome.error->kindName(), c.kind);
    EXPECT_EQ(outcome.error->message(), c.message);
    // The redirect cases say nothing about the connection: their responses were read whole, so
    // nothing forces it to close.
    if (c.readingFailed) {
      EXPECT_FALSE(client.connected());
    }
    EXPECT_EQ(server.accepted(), 1u);  // a fresh connection is not retried
  }
}

TEST(HttpClient, ResponsesOverTheSocket) {
  // The reader's cases once more through a real socket, where bytes arrive
  // as the kernel delivers them and the server closes after the script.
  auto manyNames = [](std::size_t names) {
    std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n";
    // Content-Length is the first name, so the loop starts at 1 and adds names - 1 more. For
    // 10,000 these are X-1 to X-9999, which is exactly the accepted maximum; one more name is
    // refused.
    for (std::size_t i = 1; i < names; ++i) head += "X-" + std::to_string(i) + ": v\r\n";
    return head + "\r\nok";
  };
  const std::string chunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
  struct Case {
    const char* name;
    std::string reply;
    std::string body;  // when the fetch succeeds
    std::string kind;  // when it fails
    std::string message;
  };
  // An empty kind marks a fetch that succeeds. Interim responses 100 and 102 are skipped until the
  // final one arrives. Numbers that cannot be parsed give a ValueError, while broken framing gives
  // a ProtocolError. A chunk size is hexadecimal, so "10" announces 16 bytes, of which 5 arrive.
  // The size "2 " is refused for its trailing space, which the message repeats.
  const Case cases[] = {
      {"lone LF head", "HTTP/1.1 200 OK\nContent-Length: 2\n\nok", "ok", "", ""},
      {"lone CR head", "HTTP/1.1 200 OK\rContent-Length: 2\r\rok", "ok", "", ""},
      {"interim responses", "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 102 Processing\r\n\r\n" + kOk,
       "ok", "", ""},
      {"10,000 names", manyNames(10'000), "ok", "", ""},
      {"10,001 names", manyNames(10'001), "", "ProtocolError", "too many headers"},
      {"chunks", chunked + "2\r\nok\r\n0\r\n\r\n", "ok", "", ""},
      {"cut in the head", "HTTP/1.1 200 OK\r\nContent-Len", "", "ProtocolError",
       "Connection was closed before full request has been made"},
      {"not HTTP", "<html>\r\n\r\n", "", "ProtocolError", "invalid http version, `<html>`"},
      {"HTTP/1.2", "HTTP/1.2 200 OK\r\n\r\n", "", "ProtocolError", "unsupported http version"},
      {"header without colon", "HTTP/1.1 200 OK\r\nbroken\r\n\r\n", "", "ProtocolError",
       "invalid headers"},
      {"status not a number", "HTTP/1.1 2xx OK\r\n\r\n", "", "ValueError", "invalid integer: 2xx"},
      {"length not a number", "HTTP/1.1 200 OK\r\nContent-Length: ten\r\n\r\n", "", "ValueError",
       "invalid integer: ten"},
      {"length body missing", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n", "", "ProtocolError",
       "Got disconnected while trying to read body."},
      {"length body cut", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n12345", "", "ProtocolError",
       "Received length doesn't match expected length. Wanted 10 got: 5"},
      {"bad chunk size", chunked + "2 \r\nok\r\n0\r\n\r\n", "", "ProtocolError",
       "Invalid chunk size: 2 "},
      {"chunks cut", chunked + "10\r\nshort", "", "ProtocolError",
       "Server terminated connection prematurely"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The script ends after this reply and the server closes, which is what lets the cut replies
    // fail instead of leaving the client waiting.
    ScriptedServer server({{c.reply}});
    Outcome outcome = fetch("http://127.0.0.1:" + server.port() + "/");
    if (c.kind.empty()) {
      ASSERT_FALSE(outcome.error.has_value()) << outcome.error->message();
      EXPECT_EQ(outcome.body, c.body);
    } else {
      ASSERT_TRUE(outcome.error.has_value());
      EXPECT_EQ(outcome.error->kindName(), c.kind);
      EXPECT_EQ(outcome.error->message(), c.message);
    }
  }
}

TEST(HttpClient, LargeBodiesArriveWhole) {
  // Over a socket a large body comes in many short reads; none of them is
  // the end of the body.
  std::string body(8 << 20, '\0');
  // i * 13 alone repeats every 256 bytes. Adding i / 4093 shifts the pattern as it goes on, so a
  // piece lost, repeated or swapped at a round buffer size changes the content and is noticed.
  for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>(i * 13 + i / 4093);
  std::string chunks;
  // The body of 8,388,608 bytes gives 83 chunks of 100,000 and a last one of 88,608, for which
  // substr stops at the end of the body.
  for (std::size_t at = 0; at < body.size(); at += 100'000) {
    std::string piece = body.substr(at, 100'000);
    char size[32];
    // The size line is hexadecimal: 100,000 is written as 186a0 and the last piece as 15a20.
    std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
    chunks += size + piece + "\r\n";
  }
  // The same body in the three ways its end can be marked: by a length, by the end of the
  // connection, and by a final chunk of size zero.
  const std::string replies[] = {
      "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body,
      "HTTP/1.1 200 OK\r\n\r\n" + body,
      "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + chunks + "0\r\n\r\n",
  };
  for (const std::string& reply : replies) {
    // The trace shows the head alone, since the body is megabytes of binary data.
    SCOPED_TRACE(reply.substr(0, reply.find("\r\n\r\n")));
    ScriptedServer server({{reply}});
    Outcome outcome = fetch("http://127.0.0.1:" + server.port() + "/big");
    ASSERT_FALSE(outcome.error.has_value()) << outcome.error->message();
    ASSERT_TRUE(outcome.body.has_value());
    EXPECT_EQ(outcome.body->size(), body.size());
    // Compared inside EXPECT_TRUE because EXPECT_EQ would print both bodies on a failure.
    EXPECT_TRUE(*outcome.body == body);
  }
}

TEST(HttpClient, LoneCrHeadThenReuse) {
  // A head that ends in lone CRs must not make the client wait for one more
  // byte, and the next response on the connection is read from its start.
  ScriptedServer server({{"HTTP/1.1 302 Found\rLocation: /next\rContent-Length: 0\r\r", kOk}});
  Outcome outcome = fetch("http://127.0.0.1:" + server.port() + "/");
  server.finish();
  ASSERT_FALSE(outcome.error.has_value()) << outcome.error->message();
  EXPECT_EQ(outcome.body, "ok");
  // One accepted connection with two requests shows that the first response was taken to its exact
  // end: a byte too few or too many would have spoiled the second.
  EXPECT_EQ(server.accepted(), 1u);
  EXPECT_EQ(server.requests().size(), 2u);
}

TEST(HttpClient, TraceNamesTheOperations) {
  // The length is no number, so the fetch fails while the response is being parsed, inside all
  // three operations looked for below.
  ScriptedServer server({{"HTTP/1.1 200 OK\r\nContent-Length: x\r\n\r\n"}});
  Outcome outcome = fetch("http://127.0.0.1:" + server.port() + "/");
  ASSERT_TRUE(outcome.error.has_value());
  std::vector<std::string> operations;
  for (const TraceEntry& entry : outcome.error->trace()) operations.push_back(entry.operation);
  // Each name has to occur somewhere in the trace; its position and any further entries are left
  // open.
  for (const char* name : {"getContent", "request", "parseResponse"}) {
    EXPECT_NE(std::find(operations.begin(), operations.end(), name), operations.end()) << name;
  }
}

// A 4xx or 5xx answer is caught as HttpRequestError with its code as a
// number, also behind a redirect; the status text stays the message.
TEST(HttpClient, HttpRequestErrorCarriesTheStatusCode) {
  struct Case {
    testing::ConnectionScript script;
    int code;
    const char* text;
  };
  const Case cases[] = {
      {{"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n"}, 404, "404 Not Found"},
      {{"HTTP/1.1 400 Bad\r\nContent-Length: 0\r\n\r\n"}, 400, "400 Bad"},
      {{"HTTP/1.1 599 X\r\nContent-Length: 0\r\n\r\n"}, 599, "599 X"},
      {{redirect(302, "/gone"), "HTTP/1.1 503 Busy\r\nContent-Length: 0\r\n\r\n"}, 503, "503 Busy"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ScriptedServer server({c.script});
    FetchClient client = makeClient();
    try {
      client.getContent("http://127.0.0.1:" + server.port() + "/");
      ADD_FAILURE() << "no error";
    } catch (const HttpRequestError& e) {
      EXPECT_EQ(e.statusCode(), c.code);
      EXPECT_EQ(e.kind(), ErrorKind::ekHttpRequestError);
      EXPECT_EQ(e.message(), c.text);
      EXPECT_FALSE(e.trace().empty());
    }
    client.close();
  }
}

// The final address is the last target asked for: the typed address, or
// where the redirects led, also when the final answer is an error status.
TEST(HttpClient, FinalAddressAfterRedirects) {
  const std::string notFound = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n";
  struct Case {
    testing::ConnectionScript script;
    const char* path;
    const char* finalPath;
  };
  const Case cases[] = {
      {{kOk}, "/start?q#f", "/start?q#f"},
      {{redirect(302, "/next"), kOk}, "/start", "/next"},
      {{redirect(301, "b/c"), redirect(307, "../d?x=1"), kOk}, "/a/start", "/a/d?x=1"},
      {{redirect(302, "/missing"), notFound}, "/start", "/missing"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    ScriptedServer server({c.script});
    std::string origin = "http://127.0.0.1:" + server.port();
    FetchClient client = makeClient();
    EXPECT_EQ(client.finalAddress(), "");
    try {
      client.getContent(origin + c.path);
    } catch (const HttpRequestError&) {
    }
    EXPECT_EQ(client.finalAddress(), origin + c.finalPath);
    client.close();
  }
}

TEST(HttpClient, RedirectOnTheSameConnection) {
  ScriptedServer server({{redirect(302, "/next"), kOk}});
  std::string host = "127.0.0.1:" + server.port();
  Outcome outcome = fetch("http://" + host + "/first");
  server.finish();
  ASSERT_FALSE(outcome.error.has_value()) << outcome.error->message();
  EXPECT_EQ(outcome.body, "ok");
  // Both requests arrived on one connection, so the redirect's body was read away before the
  // second was sent.
  EXPECT_EQ(server.accepted(), 1u);
  EXPECT_EQ(server.requests(),
            (std::vector<std::string>{getHead("/first", host), getHead("/next", host)}));
}

TEST(HttpClient, RedirectTargetsAreResolved) {
  struct Case {
    const char* first;
    const char* location;
    const char* next;
  };
  const Case cases[] = {
      {"/dir/page", "other.html", "/dir/other.html"},
      {"/dir/page", "../up", "/up"},
      {"/dir/page?q=1", "?q=2", "/dir/page?q=2"},
      {"/dir/page?q=1", "#part", "/dir/page?q=1"},
      {"/dir/page", "/abs/./x/../y?z", "/abs/y?z"},
      {"/a", "//127.0.0.1:{}/net", "/net"},
      {"/a", "http://127.0.0.1:{}/full", "/full"},
      {"/dir/page", "/my page.html", "/my%20page.html"},
      {"/dir/page", "caf\xc3\xa9 2.html", "/dir/caf%C3%A9%202.html"},
  };
  for (int status : {301, 302, 303, 307, 308}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::to_string(status) + " " + c.location);
      // The second server serves the follow-up, so that an absolute or
      // network-path Location is seen to reach the host it names.
      ScriptedServer second({{kOk}});
      std::string location = c.location;
      bool elsewhere = location.find("{}") != std::string::npos;
      if (elsewhere) location.replace(location.find("{}"), 2, second.port());
      ScriptedServer first({elsewhere
                                ? testing::ConnectionScript{redirect(status, location)}
                                : testing::ConnectionScript{redirect(status, location), kOk}});
      std::string host = "127.0.0.1:" + first.port();
      Outcome outcome = fetch("http://" + host + c.first);
      first.finish();
      ASSERT_FALSE(outcome.error.has_value()) << outcome.error->message();
      EXPECT_EQ(outcome.body, "ok");
      std::vector<std::string> firstRequests = first.requests();
      ASSERT_GE(firstRequests.size(), 1u);
      EXPECT_EQ(firstRequests[0], getHead(c.first, host));
      if (elsewhere) {
        second.finish();
        EXPECT_EQ(firstRequests.size(), 1u);
        EXPECT_EQ(second.requests(),
                  (std::vector<std::string>{getHead(c.next, "127.0.0.1:" + second.port())}));
      } else {
        ASSERT_EQ(firstRequests.size(), 2u);
        EXPECT_EQ(firstRequests[1], getHead(c.next, host));
        second.stop();
        EXPECT_EQ(second.accepted(), 0u);
      }
    }
  }
}

TEST(HttpClient, RedirectLimit) {
  // Five follow-ups at most: the sixth response is returned whatever it is.
  for (int redirects : {5, 6}) {
    SCOPED_TRACE(redirects);
    testing::ConnectionScript script;
    // Response i carries its own number as its body, so the result tells which response was
    // returned. The length is computed from the digits.
    for (int i = 1; i <= redirects; ++i) {
      script.push_back("HTTP/1.1 302 Found\r\nLocation: /r" + std::to_string(i) +
                       "\r\nContent-Length: " + std::to_string(std::to_string(i).size()) +
                       "\r\n\r\n" + std::to_string(i));
    }
    // With 5 redirects the requests are /r0 to /r5 and the sixth gets kOk. With 6 the sixth
    // response is itself a redirect, and it is returned with body "6" instead of being followed or
    // raising an error. Six requests are made either way.
    if (redirects == 5) script.push_back(kOk);
    ScriptedServer server({script});
    Outcome outcome = fetch("http://127.0.0.1:" + server.port() + "/r0");
    server.finish();
    ASSERT_FALSE(outcome.error.has_value()) << outcome.error->message();
    EXPECT_EQ(outcome.body, redirects == 5 ? "ok" : "6");
    EXPECT_EQ(server.requests().size(), 6u);
  }
}

TEST(HttpClient, RedirectLimitIsReported) {
  // Limit 2: a third redirect is returned as the page, and the client says so.
  struct Case {
    int redirects;
    bool limitReached;
    int finalStatus;
    const char* body;
  };
  const Case cases[] = {{0, false, 200, "ok"}, {2, false, 200, "ok"}, {3, true, 302, "3"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.redirects);
    testing::ConnectionScript script;
    for (int i = 1; i <= c.redirects; ++i) {
      script.push_back("HTTP/1.1 302 Found\r\nLocation: /r" + std::to_string(i) +
                       "\r\nContent-Length: 1\r\n\r\n" + std::to_string(i));
    }
    if (!c.limitReached) script.push_back(kOk);
    ScriptedServer server({script});
    FetchClient client = newHttpClient({.maxRedirects = 2});
    Outcome outcome = fetch(client, "http://127.0.0.1:" + server.port() + "/r0");
    server.stop();
    ASSERT_FALSE(outcome.error.has_value()) << outcome.error->message();
    EXPECT_EQ(outcome.body, c.body);
    EXPECT_EQ(client.redirectLimitReached(), c.limitReached);
    EXPECT_EQ(client.finalStatus(), c.finalStatus);
  }
}

TEST(HttpClient, OptionsByName) {
  HeaderTable headers = newHttpHeaders();
  headers.set("Accept", "text/html");
  ScriptedServer server({{kOk}, {kOk}});
  std::string host = "127.0.0.1:" + server.port();
  // Every field left out keeps its default: here the default agent.
  FetchClient plain = newHttpClient();
  FetchClient named =
      newHttpClient({.userAgent = "crawler/2", .timeoutMs = 5000, .headers = headers});
  EXPECT_EQ(fetch(plain, "http://" + host + "/a").body, "ok");
  plain.close();
  EXPECT_EQ(fetch(named, "http://" + host + "/b").body, "ok");
  plain.close();
  named.close();
  server.stop();
  ASSERT_EQ(server.requests().size(), 2u);
  EXPECT_EQ(server.requests()[0], getHead("/a", host));
  EXPECT_EQ(server.requests()[1], "GET /b HTTP/1.1\r\nHost: " + host +
                                      "\r\nConnection: Keep-Alive\r\naccept: text/html\r\n"
                                      "user-agent: crawler/2\r\n\r\n");
  EXPECT_EQ(named.finalStatus(), 200);
  EXPECT_FALSE(named.redirectLimitReached());

  // Settings no client can have are refused when the client is made.
  for (const FetchOptions& bad : {FetchOptions{.maxRedirects = -1}, FetchOptions{.timeoutMs = 0}}) {
    try {
      newHttpClient(bad);
      ADD_FAILURE() << "accepted";
    } catch (const Error& e) {
      EXPECT_EQ(e.kind(), ErrorKind::ekAssertionDefect);
    }
  }
}

TEST(HttpClient, UsableAgainAfterEachError) {
  // After each error a request raises, the same client fetches the next
  // page: on the connection still open when the failed exchange read its
  // response whole (reused: true), else on a new one.
  struct Case {
    const char* name;
    std::vector<testing::ConnectionScript> scripts;  // what the server does
    const char* first;                               // the failing address's path
    const char* kind;
    bool reused;
  };
  const std::string notFound = "HTTP/1.1 404 Not Found\r\nContent-Length: 4\r\n\r\ngone";
  const Case cases[] = {
      {"HttpRequestError", {{notFound, kOk}}, "/missing", "HttpRequestError", true},
      {"ProtocolError, no Location",
       {{"HTTP/1.1 302 Found\r\nContent-Length: 0\r\n\r\n", kOk}},
       "/moved",
       "ProtocolError",
       true},
      {"ProtocolError, bad head",
       {{"HTTP/1.1 200 OK\r\nno colon\r\n\r\n"}, {kOk}},
       "/bad",
       "ProtocolError",
       false},
      {"ValueError, bad length",
       {{"HTTP/1.1 200 OK\r\nContent-Length: ten\r\n\r\n"}, {kOk}},
       "/length",
       "ValueError",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedServer server(c.scripts);
    std::string site = "http://127.0.0.1:" + server.port();
    FetchClient client = makeClient();
    Outcome failed = fetch(client, site + c.first);
    ASSERT_TRUE(failed.error.has_value());
    EXPECT_EQ(failed.error->kindName(), c.kind);
    EXPECT_EQ(client.connected(), c.reused);
    EXPECT_EQ(fetch(client, site + "/next").body, "ok");
    client.close();
    server.stop();
    EXPECT_EQ(server.accepted(), c.reused ? 1u : 2u);
  }

  // Errors raised before anything is sent: a bad address leaves the open
  // connection as it is; a refused connect has closed it for the new target.
  ScriptedServer server({{kOk, kOk, kOk}, {kOk}});
  std::string site = "http://127.0.0.1:" + server.port();
  FetchClient client = makeClient();
  EXPECT_EQ(fetch(client, site + "/first").body, "ok");
  const struct {
    std::string address;
    const char* kind;
  } early[] = {{"127.0.0.1/no-scheme", "ValueError"},
               {"http://127.0.0.1:x/", "ValueError"},
               {"http://127.0.0.1:" + testing::closedPort() + "/", "OSError"}};
  for (const auto& e : early) {
    SCOPED_TRACE(e.address);
    Outcome failed = fetch(client, e.address);
    ASSERT_TRUE(failed.error.has_value());
    EXPECT_EQ(failed.error->kindName(), e.kind);
    EXPECT_EQ(fetch(client, site + "/next").body, "ok");
  }
  client.close();
  server.stop();
}

TEST(HttpClient, ConnectionsEndedByTheResponse) {
  // A body read to the end of the connection, or "Connection: close",
  // leaves the client unconnected, and the follow-up connects anew.
  const std::string toEnd = "HTTP/1.1 302 Found\r\nLocation: /b\r\n\r\nbody to the end";
  const std::string closing =
      "HTTP/1.1 302 Found\r\nLocation: /b\r\nConnection: close\r\nContent-Length: 0\r\n\r\n";
  for (const std::string& first : {toEnd, closing}) {
    SCOPED_TRACE(first);
    // Two scripts of one reply each: the follow-up can be answered only on a second connection.
    ScriptedServer server({{first}, {kOk}});
    FetchClient client = makeClient();
    Outcome outcome = fetch(client, "http://127.0.0.1:" + server.port() + "/a");
    EXPECT_EQ(outcome.body, "ok");
    // The final reply states its length and does not ask for closing, so the client keeps that
    // connection.
    EXPECT_TRUE(client.connected());
    client.close();
    EXPECT_FALSE(client.connected());
    // Closing a client that is already closed must be accepted without an error.
    client.close();
    server.finish();
    EXPECT_EQ(server.accepted(), 2u);
  }
}

TEST(HttpClient, DeadReusedConnectionIsRetriedOnce) {
  // The server answers the first request and closes the kept-alive
  // connection; the follow-up meets the closed connection and is sent once
  // more on a new one.
  ScriptedServer server({{redirect(302, "/next")}, {kOk}});
  std::string host = "127.0.0.1:" + server.port();
  Outcome outcome = fetch("http://" + host + "/first");
  server.finish();
  ASSERT_FALSE(outcome.error.has_value()) << outcome.error->message();
  EXPECT_EQ(outcome.body, "ok");
  EXPECT_EQ(server.accepted(), 2u);
  // "/next" is recorded once: the attempt on the closed connection does not count as a request
  // received.
  EXPECT_EQ(server.requests(),
            (std::vector<std::string>{getHead("/first", host), getHead("/next", host)}));
}

TEST(HttpClient, DeadReusedConnectionFailsTheSecondTime) {
  // The follow-up first fails on the closed connection, then is sent again on a new one, where the
  // empty reply ends it without a byte. The third script would answer properly, so a further
  // attempt would turn the expected error into a success.
  ScriptedServer server({{redirect(302, "/next")}, {""}, {kOk}});
  Outcome outcome = fetch("http://127.0.0.1:" + server.port() + "/first");
  ASSERT_TRUE(outcome.error.has_value());
  EXPECT_EQ(outcome.error->kindName(), "ProtocolError");
  EXPECT_EQ(outcome.error->message(), "Connection was closed before full request has been made");
  // A whole connection script is left unserved, so the server is ended with stop, not finish.
  server.stop();
  EXPECT_EQ(server.accepted(), 2u);
  EXPECT_EQ(server.requests().size(), 2u);
}

TEST(HttpClient, ReuseNeedsTheSamePortText) {
  // "127.0.0.1:N" and "127.0.0.1:0N" name one port with two texts: the
  // follow-up gets a connection of its own, and its host line keeps the text.
  ScriptedServer server({{redirect(302, "http://127.0.0.1:0{port}/b"), kOk}, {kOk}});
  Outcome outcome = fetch("http://127.0.0.1:" + server.port() + "/a");
  server.finish();
  ASSERT_FALSE(outcome.error.has_value()) << outcome.error->message();
  EXPECT_EQ(server.accepted(), 2u);
  EXPECT_EQ(server.requests(),
            (std::vector<std::string>{getHead("/a", "127.0.0.1:" + server.port()),
                                      getHead("/b", "127.0.0.1:0" + server.port())}));
}

}  // namespace
}  // namespace scraper
