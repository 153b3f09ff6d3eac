// The HTTP/1.1 client.
//
// Takes an address text and produces the body of the page it names: one
// request per exchange over plain TCP or TLS, redirects followed up to a
// limit, 4xx and 5xx answers raised as `HttpRequestError`. One connection
// is kept open and used again while host, scheme and port stay the same.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "scraper/fetch/connection.h"
#include "scraper/fetch/connection_buffer.h"
#include "scraper/fetch/header_table.h"
#include "scraper/fetch/response_reader.h"
#include "scraper/fetch/uri.h"

namespace scraper {

class TlsContext;

// The client's own product token and version, e.g. "scraper/0.1.0".
std::string_view defaultUserAgent();

inline constexpr int kDefaultMaxRedirects = 5;

class FetchClient {
 public:
  // A client that is not connected; `tls` is used for https targets and
  // may be null when none is ever fetched.
  FetchClient(std::string userAgent, int maxRedirects, TlsContext* tls, HeaderTable headers);
  FetchClient(FetchClient&&) = default;
  FetchClient& operator=(FetchClient&&) = default;
  ~FetchClient() = default;

  // The body of the final response of a GET of `address`.
  std::string getContent(std::string_view address);
  // One request with redirects followed; the final response.
  FetchResponse request(std::string_view address, std::string_view method = "GET",
                        std::string_view body = {}, const HeaderTable* headers = nullptr);
  // Closes the open connection, if any.
  void close();

  bool connected() const { return connection_ != nullptr; }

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
  AddressParts currentTarget_;
  std::unique_ptr<Connection> connection_;
  std::unique_ptr<ConnectionBuffer> buffer_;
};

// A client with the given settings (the program: the default user agent,
// five redirects, the default TLS context, empty default headers).
FetchClient newHttpClient(std::string_view userAgent, int maxRedirects, TlsContext* tls,
                          HeaderTable headers);

// The body of `response`, or `HttpRequestError` with its status text for a
// status from 400 to 599.
std::string responseContent(FetchResponse&& response);

}  // namespace scraper
