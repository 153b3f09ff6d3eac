// The page source of the real program: the HTTP/1.1 client with TLS.
#pragma once

#include <memory>

#include "scraper/flow.h"

namespace scraper {

// Obtains the default TLS context and creates the HTTP client.
std::unique_ptr<PageSource> makeHttpPageSource();

}  // namespace scraper
