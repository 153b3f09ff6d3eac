/*
 * Runs HTTP requests over one kept connection. request drives the redirect loop and hands each hop
 * to exchange, which builds the head, has connectTo reuse or replace the connection, sends, and
 * parses the reply. connection_ and buffer_ belong together, the buffer reading from that
 * connection, and currentTarget_ has meaning only while connection_ is set. The final address and
 * status are updated hop by hop, so they can still be read after a failure.
 */
#include "scraper/fetch/http_client.h"

#include <cstdint>
#include <utility>

#include "http/connection.h"
#include "http/connection_buffer.h"
#include "http/decimal_text.h"
#include "http/request_head.h"
#include "http/response_reader.h"
#include "http/socket_connection.h"
#include "scraper/fetch/tls.h"
#include "scraper/runtime/detail/ascii.h"
#include "scraper/runtime/detail/call_frame.h"
#include "scraper/runtime/detail/raise.h"
#include "scraper/runtime/error.h"
#include "tls/tls_connection.h"

namespace scraper {

namespace {

bool isRedirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Methods that a server may see twice without harm (RFC 9110, 9.2.2).
bool isIdempotent(std::string_view method) {
  return method == "GET" || method == "HEAD" || method == "PUT" || method == "DELETE" ||
         method == "OPTIONS" || method == "TRACE";
}

// The port to connect to; checked before any connection is made.
std::uint16_t portOf(const AddressParts& target, bool tls) {
  if (target.port.empty()) return tls ? 443 : 80;
  std::int64_t port = 0;
  DecimalParse parsed = parseDecimal(target.port, port);
  if (parsed == DecimalParse::dpNotInteger) {
    SCRAPER_RAISE(ekValueError, "invalid integer: " + target.port);
  }
  // The range is tested before narrowing to 16 bits, where 65616 would wrap to 80.
  if (parsed == DecimalParse::dpOutOfRange || port < 0 || port > 65535) {
    SCRAPER_RAISE(ekValueError, "invalid port: " + target.port);
  }
  return static_cast<std::uint16_t>(port);
}

}  // namespace

std::string_view defaultUserAgent() {
  return "scraper/" SCRAPER_VERSION;
}

FetchClient::FetchClient(FetchOptions options)
    : userAgent_(std::move(options.userAgent)),
      maxRedirects_(options.maxRedirects),
      tls_(options.tls),
      headers_(std::move(options.headers)),
      timeoutMs_(options.timeoutMs) {
  SCRAPER_ASSERT(maxRedirects_ >= 0, "the redirect limit cannot be negative");
  SCRAPER_ASSERT(timeoutMs_ == kNoTimeout || timeoutMs_ > 0,
                 "the timeout is -1 (no limit) or a positive number of milliseconds");
}

FetchClient::FetchClient(std::string userAgent, int maxRedirects, TlsContext* tls,
                         HeaderTable headers, int timeoutMs)
    : FetchClient(FetchOptions{.userAgent = std::move(userAgent),
                               .maxRedirects = maxRedirects,
                               .tls = tls,
                               .timeoutMs = timeoutMs,
                               .headers = std::move(headers)}) {}

// Defaulted here because the header only declares Connection and ConnectionBuffer, and unique_ptr
// needs the full types to destroy its objects.
FetchClient::FetchClient(FetchClient&&) noexcept = default;
FetchClient& FetchClient::operator=(FetchClient&&) noexcept = default;
FetchClient::~FetchClient() = default;

FetchClient newHttpClient(FetchOptions options) {
  return FetchClient(std::move(options));
}

FetchClient newHttpClient(std::string_view userAgent, int maxRedirects, TlsContext* tls,
                          HeaderTable headers, int timeoutMs) {
  return FetchClient(std::string(userAgent), maxRedirects, tls, std::move(headers), timeoutMs);
}

void FetchClient::close() {
  if (connection_ == nullptr) return;
  // The client counts as not connected even when closing fails.
  std::unique_ptr<Connection> connection = std::move(connection_);
  buffer_.reset();
  connection->close();
}

bool FetchClient::connectTo(const AddressParts& target, std::uint16_t port, bool tls) {
  if (connection_ != nullptr && currentTarget_.hostname == target.hostname &&
      currentTarget_.scheme == target.scheme && currentTarget_.port == target.port) {
    return true;
  }
  close();
  SCRAPER_FRAME("newConnection");
  std::unique_ptr<Connection> connection;
  if (tls) {
    // The context comes first: a default context that cannot be made
    // fails before any connection is opened.
    TlsContext& context = tls_ != nullptr ? *tls_ : getDefaultSSL();
    int fd = connectTcp(target.hostname, port, timeoutMs_);
    connection = wrapConnectedSocket(context.native(), fd, target.hostname, timeoutMs_);
  } else {
    connection = connectPlain(target.hostname, port, timeoutMs_);
  }
  // Moving the unique_ptr below leaves the Connection object where it is, so the buffer stays
  // attached to it. A connect or handshake that fails above leaves the client unconnected.
  buffer_ = std::make_unique<ConnectionBuffer>(*connection);
  connection_ = std::move(connection);
  currentTarget_ = target;
  return false;
}

FetchResponse FetchClient::exchange(const AddressParts& target, std::string_view method,
                                    std::string_view body, const HeaderTable* headers) {
  SCRAPER_FRAME("requestAux");
  if (target.scheme.empty()) SCRAPER_RAISE(ekValueError, "No uri scheme supplied.");
  bool tls = equalsIgnoreCase(target.scheme, "https");
  std::uint16_t port = portOf(target, tls);

  HeaderTable requestHeaders = headers_;
  if (headers != nullptr) {
    // A field's first value replaces the client's default list and the others are appended:
    // default "a" with request values "b" and "c" leaves "b" and "c". An entry without values is
    // skipped, which keeps the default.
    for (const HeaderTable::Field& field : headers->fields()) {
      if (field.values.empty()) continue;
      requestHeaders.set(field.name, field.values.front());
      for (std::size_t i = 1; i < field.values.size(); ++i) {
        requestHeaders.add(field.name, field.values[i]);
      }
    }
  }
  // An empty POST still states a content-length of 0, while an empty GET or HEAD gets no such line
  // here. A length given by the caller is replaced.
  if (!body.empty() || (method != "GET" && method != "HEAD")) {
    requestHeaders.set("content-length", std::to_string(body.size()));
  }
  if (!requestHeaders.contains("user-agent") && !userAgent_.empty()) {
    requestHeaders.set("user-agent", userAgent_);
  }
  std::string head = generateHeaders(method, target, requestHeaders);

  bool reused = connectTo(target, port, tls);
  try {
    connection_->sendAll(head);
    if (!body.empty()) connection_->sendAll(body);
    // A kept-alive connection may have been closed by the server while it
    // was idle: one fresh connection gets the same request once more.
    if (reused && isIdempotent(method) && buffer_->atEnd()) {
      close();
      connectTo(target, port, tls);
      connection_->sendAll(head);
      if (!body.empty()) connection_->sendAll(body);
    }
    ResponseRead read = parseResponse(*buffer_, method != "HEAD" && method != "CONNECT");
    if (read.closeConnection) close();
    return std::move(read.response);
  } catch (...) {
    // After a failed exchange the stream position is unknown.
    if (connection_ != nullptr) {
      std::unique_ptr<Connection> connection = std::move(connection_);
      buffer_.reset();
      try {
        connection->close();
      } catch (...) {
      }
    }
    throw;
  }
}

FetchResponse FetchClient::request(std::string_view address, std::string_view method,
                                   std::string_view body, const HeaderTable* headers) {
  SCRAPER_FRAME("request");
  SCRAPER_ASSERT_TEXT(address.find_first_of("\r\n") == std::string_view::npos,
                      "url has no CR and no LF", "url shouldn't contain any newline characters");
  // Copied before finalAddress_ is assigned, since address may be a view of that very string, as
  // when a caller requests finalAddress() again.
  std::string current(address);
  std::string currentMethod(method);
  std::string currentBody(body);
  finalAddress_ = current;
  finalStatus_ = 0;
  redirectLimitReached_ = false;
  FetchResponse response = exchange(parseUri(current), currentMethod, currentBody, headers);
  // The reader has checked the status code of every response it returns.
  finalStatus_ = code(response);
  for (int followed = 0;; ++followed) {
    if (!isRedirect(finalStatus_)) break;
    // A limit of 5 allows six exchanges, the first and five redirects; a limit of 0 returns the
    // first redirect unfollowed.
    if (followed == maxRedirects_) {
      redirectLimitReached_ = true;
      break;
    }
    std::string_view location = response.headers.value("location");
    if (location.empty()) SCRAPER_RAISE(ekProtocolError, "location header expected");
    // Resolved against the address that sent this redirect, not the first one, and before response
    // is overwritten, as location points into it.
    std::string next = resolveReference(current, location);
    // A 303 turns other methods into a GET without a body; the remaining redirects repeat method
    // and body, so a POST answered with 307 is posted again.
    if (finalStatus_ == 303 && currentMethod != "HEAD") {
      currentMethod = "GET";
      currentBody.clear();
    }
    // Set before the exchange, so a hop that fails leaves its own address beside the status of the
    // redirect that led to it.
    finalAddress_ = next;
    response = exchange(parseUri(next), currentMethod, currentBody, headers);
    finalStatus_ = code(response);
    current = std::move(next);
  }
  return response;
}

std::string responseContent(FetchResponse&& response) {
  // The code is read before the status text is moved into the error. A redirect status passes
  // through, and its body is returned.
  int status = code(response);
  if (status >= 400 && status <= 599) {
    raiseErrorAt(__FILE__, __LINE__, HttpRequestError(status, std::move(response.status)));
  }
  return std::move(response.body);
}

std::string FetchClient::getContent(std::string_view address) {
  SCRAPER_FRAME("getContent");
  return responseContent(request(address, "GET", {}, nullptr));
}

}  // namespace scraper
