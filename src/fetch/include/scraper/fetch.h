// The fetch library: an HTTP/1.1 client with TLS that turns an address into
// the bytes of the page it names.
//
// A `FetchClient` sends one GET (or another method) over plain TCP or, for
// https addresses, over TLS verified against the system's CA store (the
// process-wide default context of `getDefaultSSL`, or a `TlsContext` of the
// caller's); it follows up to a set number of redirects, reads the response
// (chunked, by length or to the end of the connection) and returns the body
// exactly as received. Every failure is raised as a `scraper::Error` with a
// kind and a message: a 4xx or 5xx answer as `HttpRequestError` with the
// status code, a wait beyond the client's time limit as kind TimeoutError.
// `newHttpClient(FetchOptions)` sets a client up by name. `parseUri` splits
// an address, `resolveReference` resolves a reference against a base;
// `HeaderTable` holds request and response header fields.
#pragma once

#include "scraper/fetch/header_table.h"
#include "scraper/fetch/http_client.h"
#include "scraper/fetch/response.h"
#include "scraper/fetch/tls.h"
#include "scraper/fetch/uri.h"
#include "scraper/runtime/error.h"
