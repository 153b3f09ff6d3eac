// Writing whole byte runs to a file descriptor.
#pragma once

#include <string_view>

namespace scraper {

// Writes all of `bytes` to `fd`, continuing after partial writes and
// interruptions and waiting (poll(2)) while a non-blocking `fd` is full;
// stops at any other failure. True when every byte was written; otherwise
// false with errno telling why. Safe in a signal handler: it calls nothing
// but write(2) and poll(2).
bool writeAll(int fd, std::string_view bytes);

}  // namespace scraper
