// The TLS library's error queue as text for the messages users read.
#pragma once

#include <string>

namespace scraper {

// The library's text for its most recent queued error ("No error reported."
// when the queue is empty); empties the queue.
std::string libraryErrorText();

}  // namespace scraper
