// The bytes of a request head.
//
// The request line carries the target as the address gives it, except for
// the bytes HTTP does not allow in a request target: a space, the other
// control bytes (0x00-0x1F, 0x7F) and every byte from 0x80 on go out as
// "%" and two upper-case hex digits. Everything else, "%" and existing
// escapes included, is sent unchanged, and nothing is decoded. The host
// line carries the host and port exactly as written.
#pragma once

#include <string>
#include <string_view>

#include "scraper/fetch/header_table.h"
#include "scraper/fetch/uri.h"

namespace scraper {

// Appends the request target of `target`: "/" unless the path begins with
// one, the path, then "?" and the query when the query is not empty; the
// bytes named above escaped.
void appendRequestTarget(std::string& out, const AddressParts& target);

// The whole head: the request line, the host and connection lines unless
// `headers` holds them, a line per value of every header, and the empty
// line.
std::string generateHeaders(std::string_view method, const AddressParts& target,
                            const HeaderTable& headers);

}  // namespace scraper
