// Helpers shared by the fuzz targets: the invariant check that reports a
// failure with the input's context, and escape checks for the text form.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace scraper::fuzz {

// Stops the fuzzer with a message when an invariant does not hold; the
// input that broke it is saved by libFuzzer as the crash reproducer.
[[noreturn]] inline void invariantFailed(const char* what, std::string_view detail = {}) {
  std::fprintf(stderr, "invariant failed: %s\n", what);
  if (!detail.empty()) {
    std::fprintf(stderr, "  detail (%zu bytes): %.*s\n", detail.size(),
                 static_cast<int>(detail.size() > 400 ? 400 : detail.size()), detail.data());
  }
  std::abort();
}

#define FUZZ_CHECK(condition, detail)                                         \
  do {                                                                        \
    if (!(condition)) ::scraper::fuzz::invariantFailed(#condition, (detail)); \
  } while (false)

// Undoes the escapes of the text form (&lt; &gt; &amp; &quot; &apos;). Returns
// false when `escaped` holds a raw byte of `forbidden` or an "&" that starts
// none of the escapes `allowedRefs` lists.
inline bool unescape(std::string_view escaped, std::string_view forbidden, bool allowApos,
                     std::string& out) {
  struct Ref {
    std::string_view text;
    char byte;
  };
  static constexpr Ref kRefs[] = {
      {"&lt;", '<'}, {"&gt;", '>'}, {"&amp;", '&'}, {"&quot;", '"'}, {"&apos;", '\''}};
  out.clear();
  for (std::size_t i = 0; i < escaped.size();) {
    char c = escaped[i];
    if (c == '&') {
      bool matched = false;
      for (const Ref& r : kRefs) {
        if (r.byte == '\'' && !allowApos) continue;
        if (escaped.substr(i).starts_with(r.text)) {
          out += r.byte;
          i += r.text.size();
          matched = true;
          break;
        }
      }
      if (!matched) return false;
      continue;
    }
    if (forbidden.find(c) != std::string_view::npos) return false;
    out += c;
    ++i;
  }
  return true;
}

}  // namespace scraper::fuzz
