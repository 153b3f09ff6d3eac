// The layout of tree nodes (internal to the tree module).
//
// Every node starts with `XmlNodeObj`; its string (text or tag) follows the
// fixed part in the same allocation. Elements carry the extra fields of
// `XmlElementObj`, including the arena they live in, which their child
// arrays come from and which holds every foreign arena linked below them.
#pragma once

#include <cstdint>
#include <string_view>

#include "tree/arena.h"
#include "tree/table_obj.h"
#include "tree/xmltree.h"

namespace scraper {

struct XmlNodeObj {
  NodeKind k;
  std::uint32_t textLen;
  std::int64_t clientData;
};

struct XmlElementObj : XmlNodeObj {
  XmlNodeObj** kids;
  std::uint32_t count;
  std::uint32_t capacity;
  StringTableObj* attrs;
  XmlArena* home;
};

inline bool isElement(const XmlNodeObj* n) { return n->k == NodeKind::xnElement; }

inline const XmlElementObj* asElement(const XmlNodeObj* n) {
  return static_cast<const XmlElementObj*>(n);
}
inline XmlElementObj* asElement(XmlNodeObj* n) { return static_cast<XmlElementObj*>(n); }

// The text of a non-element, or the tag of an element.
inline std::string_view nodeString(const XmlNodeObj* n) {
  const char* bytes = isElement(n) ? reinterpret_cast<const char*>(asElement(n) + 1)
                                   : reinterpret_cast<const char*>(n + 1);
  return {bytes, n->textLen};
}

}  // namespace scraper
