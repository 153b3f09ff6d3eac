/*
 * Takes the newest queued error code before clearing the queue, then formats it, cut to fit the
 * buffer.
 */
#include "tls/library_error.h"

#include <openssl/err.h>

namespace scraper {

std::string libraryErrorText() {
  unsigned long code = ERR_peek_last_error();
  ERR_clear_error();
  if (code == 0) return "No error reported.";
  char buffer[256];
  ERR_error_string_n(code, buffer, sizeof buffer);
  return buffer;
}

}  // namespace scraper
