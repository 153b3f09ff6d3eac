// Bytes that may be read past their end (internal to the tree module).
#pragma once

#include <cassert>
#include <cstddef>
#include <string_view>

#include "arena.h"
#include "shared_names.h"

namespace scraper {

// A view of bytes in an arena group's storage, behind whose end
// `kReadSlack` more bytes may be read (never written): the fast copies and
// escapes load 16 or 32 bytes at a time without a tail loop. Only the
// arena, which leaves that slack behind everything it hands out, makes one.
class PaddedView {
 public:
  const char* data() const { return data_; }
  std::size_t size() const { return size_; }

 private:
  friend class XmlArena;
  PaddedView(const char* data, std::size_t size) : data_(data), size_(size) {}

  const char* data_;
  std::size_t size_;
};

inline PaddedView XmlArena::padded(std::string_view bytes) const {
  assert((holds(bytes) || isSharedName(bytes)) &&
         "padded views are of the group's own storage or the shared names");
  return PaddedView(bytes.data(), bytes.size());
}

}  // namespace scraper
