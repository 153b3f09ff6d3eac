// The layout of tree nodes (internal to the tree module).
//
// Every node starts with `XmlNodeObj`. A text-like node's string is stored
// in the same allocation, right behind its header: a node of up to 255
// bytes has a 3-byte header (kind, flags, length), a longer one an 8-byte
// header; text-like nodes are packed to 4 bytes, and their client integer,
// rarely set, is kept by the arena group. An element is 32 bytes with
// 8-byte references, 24 with 4-byte ones, when its tag is one of the shared
// names (shared_names.h), as nearly every tag of a page is; any other tag
// follows the element in the same allocation, after its 4-byte length. An
// only child needs no array.
#pragma once

#include <bit>
#include <cassert>
#include <cstdint>
#include <cstring>
#include <new>
#include <string_view>

#include "byte_copy.h"
#include "handle_access.h"
#include "scraper/runtime/detail/raise.h"
#include "scraper/runtime/error.h"
#include "scraper/tree/xmltree.h"
#include "shared_names.h"
#include "table_obj.h"

namespace scraper {

// Element flag: `kids` was allocated for exactly `count` children.
inline constexpr std::uint8_t kKidsExact = 1;
// Element flag: the only child is stored in `onlyKid`, with no array.
inline constexpr std::uint8_t kKidInline = 4;
// Element flag: the client integer does not fit `XmlNodeObj::small` and is
// kept by the arena group, like that of other kinds.
inline constexpr std::uint8_t kClientAside = 8;
// Element flag: at least one child is an element, so a search for
// elements must look below this one.
inline constexpr std::uint8_t kElementKids = 16;
// Element flag: the wrapper "document" that a reader makes to hold a page's
// top-level nodes (see `TreeWriter::documentRoot`).
inline constexpr std::uint8_t kDocumentRoot = 32;
// Text-like flag: the header is kind, flags, one length byte, then the text.
inline constexpr std::uint8_t kShortText = 2;
inline constexpr std::size_t kShortTextHeader = 3;
inline constexpr std::size_t kShortTextMax = 255;

struct XmlNodeObj;

// A child reference: the node's address with a tag in the low 2 bits
// (nodes are at least 4-byte aligned) that says element, text, or another
// kind, which the node itself holds. Walks skip text children without
// touching them, and the text form reads a text node's kind from its tag.
using KidRef = std::uintptr_t;
inline constexpr KidRef kTextTag = 0;
inline constexpr KidRef kElementTag = 1;
inline constexpr KidRef kOtherTag = 2;
inline constexpr KidRef kTagBits = 3;

struct XmlNodeObj {
  NodeKind k;
  std::uint8_t flags;
  // Elements: the client integer when it fits 8 bits (the builder's tag
  // numbers always do). Short texts overlay this and what follows with
  // their length and text.
  std::int8_t small;
  // Elements: the number of the shared name that is the tag, or 0 when the
  // tag follows the element.
  std::uint8_t name;
  union {
    // Long texts: the text's length.
    std::uint32_t textLen;
    // Elements: the number of children.
    std::uint32_t count;
  };
};

struct XmlElementObj : XmlNodeObj {
  union {
    KidRef* kids;
    KidRef onlyKid;
  };
  StringTableObj* attrs;
  // Kept by the group's element index (see element_index.h), and only
  // meaningful while it is valid: the element's number in the order of
  // creation, and how many elements lie below it.
  std::uint32_t order;
  std::uint32_t descendants;
};

// 32 bytes with 8-byte references, 24 with 4-byte ones.
static_assert(sizeof(XmlElementObj) == (sizeof(void*) == 8 ? 32 : 24),
              "an element is its fields without padding");
static_assert(sizeof(void*) == 4 || sizeof(void*) == 8, "references are 4 or 8 bytes");

static_assert(alignof(XmlNodeObj) <= XmlArena::alignmentOf(XmlArena::kTexts) &&
                  XmlArena::alignmentOf(XmlArena::kTexts) > kTagBits,
              "text nodes leave the tag bits of their address free");
static_assert(alignof(XmlElementObj) <= XmlArena::alignmentOf(XmlArena::kElements),
              "elements are aligned as their fields need");

// The tag of each kind, two bits per kind number.
inline constexpr unsigned kTagsOfKinds = kOtherTag << 2 * 5 | kOtherTag << 2 * 4 |
                                         kOtherTag << 2 * 3 | kElementTag << 2 * 2 |
                                         kOtherTag << 2 * 1 | kTextTag;

inline KidRef makeKid(XmlNodeObj* n) {
  const auto kind = static_cast<unsigned>(n->k);
  return reinterpret_cast<std::uintptr_t>(n) | ((kTagsOfKinds >> 2 * kind) & kTagBits);
}
inline KidRef makeKid(XmlElementObj* e) {
  return reinterpret_cast<std::uintptr_t>(e) | kElementTag;
}
inline XmlNodeObj* kidNode(KidRef r) {
  return reinterpret_cast<XmlNodeObj*>(r & ~kTagBits);
}
inline NodeKind kidKind(KidRef r) {
  switch (r & kTagBits) {
    case kTextTag:
      return NodeKind::xnText;
    case kElementTag:
      return NodeKind::xnElement;
    default:
      return kidNode(r)->k;
  }
}

// Bytes to allocate for a node of `kind` with a string of `len` bytes;
// `shared`: an element's tag is a shared name.
inline std::size_t nodeSize(NodeKind kind, std::size_t len, bool shared = false) {
  if (kind != NodeKind::xnElement) {
    return (len <= kShortTextMax ? kShortTextHeader : sizeof(XmlNodeObj)) + len;
  }
  return shared ? sizeof(XmlElementObj) : sizeof(XmlElementObj) + sizeof(std::uint32_t) + len;
}

inline bool isElement(const XmlNodeObj* n) {
  return n->k == NodeKind::xnElement;
}

inline const XmlElementObj* asElement(const XmlNodeObj* n) {
  return static_cast<const XmlElementObj*>(n);
}
inline XmlElementObj* asElement(XmlNodeObj* n) {
  return static_cast<XmlElementObj*>(n);
}

// Sets `kElementKids` on `e` when `kid`, one of its children, is an element.
inline void noteKid(XmlElementObj& e, KidRef kid) {
  if ((kid & kTagBits) == kElementTag)
    e.flags = static_cast<std::uint8_t>(e.flags | kElementKids);
}

// The element's children, in order.
inline const KidRef* kidArray(const XmlElementObj* e) {
  return (e->flags & kKidInline) != 0 ? &e->onlyKid : e->kids;
}

// The children an element's array has room for.
inline std::uint32_t kidsCapacity(const XmlElementObj* e) {
  if (e->count == 0) return 0;
  if ((e->flags & kKidInline) != 0) return 1;
  return (e->flags & kKidsExact) != 0 ? e->count : std::bit_ceil(e->count);
}

// The element's tag: a shared name, or the bytes behind it.
inline std::string_view elementTag(const XmlElementObj* e) {
  if (e->name != 0) [[likely]]
    return sharedName(e->name);
  const char* const behind = reinterpret_cast<const char*>(e + 1);
  std::uint32_t len;
  std::memcpy(&len, behind, sizeof len);
  return {behind + sizeof len, len};
}

// The text of a non-element, or the tag of an element.
inline std::string_view nodeString(const XmlNodeObj* n) {
  if (isElement(n)) return elementTag(asElement(n));
  const auto* header = reinterpret_cast<const std::uint8_t*>(n);
  if ((n->flags & kShortText) != 0) {
    return {reinterpret_cast<const char*>(header + kShortTextHeader), header[2]};
  }
  return {reinterpret_cast<const char*>(n + 1), n->textLen};
}

// An element with `tag` (a shared name, or a copy), no children, table or
// client integer, allocated from `arena`; `shared` is sharedNameNumber(tag).
// Inline: a reader makes one per element.
inline XmlElementObj* makeElementNode(XmlArena& arena, std::string_view tag,
                                      std::uint8_t shared) {
  SCRAPER_ASSERT_TEXT(tag.size() <= UINT32_MAX, "len(text) < 2^32", "");
  assert(shared == sharedNameNumber(tag) && "the number is the tag's own");
  void* memory = arena.allocate(nodeSize(NodeKind::xnElement, tag.size(), shared != 0),
                                XmlArena::kElements);
  auto* e = ::new (memory) XmlElementObj{};
  e->k = NodeKind::xnElement;
  e->name = shared;
  if (shared == 0) {
    // The tag's length and bytes follow the element: addressed from the
    // allocation, not from the element.
    char* const behind = static_cast<char*>(memory) + sizeof(XmlElementObj);
    const auto len = static_cast<std::uint32_t>(tag.size());
    std::memcpy(behind, &len, sizeof len);
    copyBytes(behind + sizeof len, tag.data(), tag.size());
  }
  return e;
}
inline XmlElementObj* makeElementNode(XmlArena& arena, std::string_view tag) {
  return makeElementNode(arena, tag, sharedNameNumber(tag));
}

// A node of `kind`, which is not an element, holding a copy of `text`,
// allocated from `arena`. Inline: a reader makes one per text.
inline XmlNodeObj* makeTextNode(XmlArena& arena, NodeKind kind, std::string_view text) {
  SCRAPER_ASSERT_TEXT(kind != NodeKind::xnElement && text.size() <= UINT32_MAX,
                      "kind is not element and len(text) < 2^32", "");
  void* memory = arena.allocate(nodeSize(kind, text.size()), XmlArena::kTexts);
  char* bytes;
  XmlNodeObj* n;
  if (text.size() <= kShortTextMax) {
    // Kind, flags and the length byte, then the text: the allocation may
    // be shorter than a whole `XmlNodeObj`, so only these bytes are written.
    auto* header = static_cast<unsigned char*>(memory);
    header[0] = static_cast<unsigned char>(kind);
    header[1] = kShortText;
    header[2] = static_cast<unsigned char>(text.size());
    n = static_cast<XmlNodeObj*>(memory);
    bytes = reinterpret_cast<char*>(header + kShortTextHeader);
  } else {
    n = ::new (memory) XmlNodeObj{};
    n->k = kind;
    n->textLen = static_cast<std::uint32_t>(text.size());
    bytes = reinterpret_cast<char*>(n + 1);
  }
  copyBytes(bytes, text.data(), text.size());
  return n;
}

// A node of `kind` holding a copy of `bytes` (the tag of an element), with
// no children, table or client integer, allocated from `arena`.
inline XmlNodeObj* makeNode(XmlArena& arena, NodeKind kind, std::string_view bytes) {
  if (kind == NodeKind::xnElement) return makeElementNode(arena, bytes);
  return makeTextNode(arena, kind, bytes);
}

}  // namespace scraper
