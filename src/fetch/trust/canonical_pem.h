// PEM text in its canonical form, read without the TLS library.
//
// Consumes the text of a PEM file and produces its blocks (name and decoded
// bytes) when the text has the form that tools write: LF line ends, lines
// outside blocks that do not start with "-", blocks made of an exact
// "-----BEGIN <name>-----" line, no header, base64 lines of 64 characters
// (the last one shorter or equal) with padding only at the end and no bits
// beyond the data, then the matching END line. The TLS library's PEM reader
// reads such text to the same blocks; anything else is declined, and the
// caller hands it to that reader.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace scraper {

struct CanonicalPemBlock {
  std::string_view name;  // inside the text
  std::size_t offset = 0;  // decoded bytes, in the bytes store
  std::size_t length = 0;
};

// The blocks of `text` in order, their bytes appended to `bytes`; false
// (with `blocks` and `bytes` in any state) when `text` is not canonical.
bool readCanonicalPem(std::string_view text, std::vector<CanonicalPemBlock>& blocks,
                      std::string& bytes);

}  // namespace scraper
