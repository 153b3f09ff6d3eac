// Writing whole byte runs to a file descriptor.
#pragma once

#include <string_view>

namespace scraper {

// Writes all of `bytes` to `fd`, continuing after partial writes and
// interruptions; stops silently on any other failure. Safe in a signal
// handler: it calls nothing but write(2).
void writeAll(int fd, std::string_view bytes);

}  // namespace scraper
