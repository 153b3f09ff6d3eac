// The HTTP/1.1 client.
//
// Takes an address text and produces the body of the page it names: one
// request per exchange over plain TCP or TLS, redirects followed up to a
// limit, 4xx and 5xx answers raised as `HttpRequestError`. One connection
// is kept open and used again while host, scheme and port stay the same.
// A client is used by one thread at a time; separate clients may run in
// separate threads.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "scraper/fetch/header_table.h"
#include "scraper/fetch/response.h"
#include "scraper/fetch/uri.h"
#include "scraper/runtime/error.h"

namespace scraper {

class TlsContext;
// The open connection and its read buffer, defined inside the library.
class Connection;
class ConnectionBuffer;

// The client's own product token and version, e.g. "scraper/0.1.0".
std::string_view defaultUserAgent();

inline constexpr int kDefaultMaxRedirects = 5;
// The timeout that sets no time limit on any wait.
inline constexpr int kNoTimeout = -1;

// A final status from 400 to 599: kind HttpRequestError, the status text as
// received for message (e.g. "404 Not Found"), and the code as a number.
class HttpRequestError : public Error {
 public:
  HttpRequestError(int statusCode, std::string statusText)
      : Error(ErrorKind::ekHttpRequestError, std::move(statusText)), statusCode_(statusCode) {}

  // The status code, 400 to 599.
  int statusCode() const { return statusCode_; }

 private:
  int statusCode_;
};

// A client's settings, by name. Each default is what the scraper program
// uses; set only what differs: `newHttpClient({.timeoutMs = 10000})`.
struct FetchOptions {
  // Sent as the "user-agent" line of every request; empty sends none.
  std::string userAgent{defaultUserAgent()};
  // The most redirects one request follows, 0 or more (see
  // `FetchClient::redirectLimitReached`).
  int maxRedirects = kDefaultMaxRedirects;
  // The context for https targets, not owned: it must outlive the client.
  // Null takes the default context (`getDefaultSSL`) at the first https
  // connection.
  TlsContext* tls = nullptr;
  // kNoTimeout, or a positive number of milliseconds that bounds each
  // network wait (see `FetchClient::timeout`).
  int timeoutMs = kNoTimeout;
  // Copied into every request; a request's own headers replace those of
  // the same name.
  HeaderTable headers{};
};

class FetchClient {
 public:
  // A client that is not connected. Raises AssertionDefect for a negative
  // redirect limit or a timeout other than kNoTimeout or positive.
  explicit FetchClient(FetchOptions options);
  // The same settings by position, as the program passes them.
  FetchClient(std::string userAgent, int maxRedirects, TlsContext* tls, HeaderTable headers,
              int timeoutMs = kNoTimeout);
  FetchClient(FetchClient&&) noexcept;
  FetchClient& operator=(FetchClient&&) noexcept;
  ~FetchClient();

  // The body of the final response of a GET of `address`.
  std::string getContent(std::string_view address);
  // One request with redirects followed; the final response.
  FetchResponse request(std::string_view address, std::string_view method = "GET",
                        std::string_view body = {}, const HeaderTable* headers = nullptr);
  // Closes the open connection, if any.
  void close();

  bool connected() const { return connection_ != nullptr; }
  // The time limit in milliseconds, or kNoTimeout. Each connect (over all
  // addresses of the host), each TLS handshake as a whole, and each single
  // read and write that waits longer raises TimeoutError; name resolution
  // is not bounded.
  int timeout() const { return timeoutMs_; }
  // The address of the last exchange that the latest request made, after
  // redirects: the final response's address once `request` or `getContent`
  // has returned or raised HttpRequestError. Empty before any request.
  const std::string& finalAddress() const { return finalAddress_; }
  // The status code of the last response that the latest request received
  // (after redirects, the final one; also when getContent raised
  // HttpRequestError for it). 0 before any request and when the latest
  // one failed before any response arrived.
  int finalStatus() const { return finalStatus_; }
  // True when the latest request followed as many redirects as the limit
  // allows and the response it stopped at is itself a redirect (301, 302,
  // 303, 307, 308): `request` returned that response, and `getContent`
  // returned its body as if it were the page.
  bool redirectLimitReached() const { return redirectLimitReached_; }

 private:
  // One request and its response on a fitting connection.
  FetchResponse exchange(const AddressParts& target, std::string_view method, std::string_view body,
                         const HeaderTable* headers);
  // Makes sure a connection to `target` is open; true when it was reused.
  bool connectTo(const AddressParts& target, std::uint16_t port, bool tls);

  std::string userAgent_;
  int maxRedirects_;
  TlsContext* tls_;
  HeaderTable headers_;
  int timeoutMs_;
  std::string finalAddress_;
  int finalStatus_ = 0;
  bool redirectLimitReached_ = false;
  AddressParts currentTarget_;
  std::unique_ptr<Connection> connection_;
  std::unique_ptr<ConnectionBuffer> buffer_;
};

// A client with the given settings; `newHttpClient()` has every default.
FetchClient newHttpClient(FetchOptions options = {});
// The same settings by position, as the program passes them (the default
// user agent, five redirects, the default TLS context, empty default
// headers, no time limit).
FetchClient newHttpClient(std::string_view userAgent, int maxRedirects, TlsContext* tls,
                          HeaderTable headers, int timeoutMs = kNoTimeout);

// The body of `response`, or HttpRequestError for a status from 400 to 599.
std::string responseContent(FetchResponse&& response);

}  // namespace scraper
