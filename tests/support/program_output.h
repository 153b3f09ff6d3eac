// Reading what the program printed.
#pragma once

#include <string>

namespace scraper::testing {

// The line that ends the unhandled-error report on standard error.
inline std::string reportLine(const std::string& message, const std::string& kind) {
  return "Error: unhandled exception: " + message + " [" + kind + "]\n";
}

// The program's descriptor list and the header line of each descriptor.
inline const char* const kDescriptorListLine =
    "(desc: @[(name: \"alink\", html_tag: \"a\", html_context_tag: \"div\", contains_string: "
    "\"\", attrs: \"href\"), (name: \"anotherlin\", html_tag: \"a\", html_context_tag: \"div\", "
    "contains_string: \"\", attrs: \"href\"), (name: \"anotherlin\", html_tag: \"a\", "
    "html_context_tag: \"div\", contains_string: \"\", attrs: \"href\"), (name: \"anotherlin\", "
    "html_tag: \"sdfga\", html_context_tag: \"didfgv\", contains_string: \"\", attrs: "
    "\"hdsfgref\")])\n";
inline std::string descriptorHeader(int i) {
  const char* const a =
      "(name: \"anotherlin\", html_tag: \"a\", html_context_tag: \"div\", contains_string: \"\", "
      "attrs: \"href\")";
  const char* const texts[] = {
      "(name: \"alink\", html_tag: \"a\", html_context_tag: \"div\", contains_string: \"\", "
      "attrs: \"href\")",
      a, a,
      "(name: \"anotherlin\", html_tag: \"sdfga\", html_context_tag: \"didfgv\", "
      "contains_string: \"\", attrs: \"hdsfgref\")"};
  return "descriptor " + std::to_string(i) + " content: " + texts[i] + "\n";
}

// The report of a run on a page in which no descriptor finds anything.
inline std::string emptyReport() {
  return std::string(kDescriptorListLine) + descriptorHeader(0) + descriptorHeader(1) +
         descriptorHeader(2) + descriptorHeader(3);
}

}  // namespace scraper::testing
