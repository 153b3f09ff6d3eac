// The element tree: nodes, their search by name and their text form.
//
// An `XmlNode` is a cheap shared handle to a node stored in an `XmlArena`.
// The HTML reader builds a page through one `XmlDocument`, which allocates
// nodes and copies their strings by bumping a pointer, so a page of millions
// of nodes costs no heap allocation per node. Every handle keeps the arena
// alive, so search results stay valid after the root is released. There are
// no parent links; a child may be added to several parents and is then one
// shared object. A default-constructed handle is the absent node.
//
// Element-only operations on another kind end the run with an
// AssertionDefect "... n.k == xnElement Got <kind>"; an index out of range
// raises IndexDefect.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "scraper/tree/detail/arena_ref.h"
#include "scraper/tree/strtabs.h"

namespace scraper {

enum class NodeKind : std::uint8_t {
  xnText,
  xnVerbatimText,
  xnElement,
  xnCData,
  xnEntity,
  xnComment,
};

// The kind's name: "xnText", "xnVerbatimText", "xnElement", "xnCData",
// "xnEntity" or "xnComment".
std::string_view toString(NodeKind k);

struct XmlNodeObj;

// Shared reference to a node, or the absent node.
class XmlNode {
 public:
  // The absent node.
  XmlNode() = default;
  // True when a node is present.
  explicit operator bool() const { return obj_ != nullptr; }
  // True when both refer to the same node object (or both are absent).
  friend bool operator==(const XmlNode& a, const XmlNode& b) { return a.obj_ == b.obj_; }

  // The child at `i` (shared). The node must be an element and
  // 0 <= i < len(node), else AssertionDefect / IndexDefect.
  XmlNode operator[](std::int64_t i) const;

  // Internal: the node object and an arena that keeps it alive.
  XmlNode(XmlNodeObj* obj, detail::ArenaCount* arena) : obj_(obj), arena_(arena) {}
  XmlNodeObj* obj() const { return obj_; }
  detail::ArenaCount* arena() const { return arena_.get(); }

 private:
  XmlNodeObj* obj_ = nullptr;
  detail::ArenaRef arena_;
};

// A shared arena from which a whole tree is built. Copies share the arena;
// nodes made from it stay valid while any handle to the arena exists.
class XmlDocument {
 public:
  // A new, empty arena.
  XmlDocument();

  // A node of `kind` with empty strings, no children and no table.
  XmlNode newXmlNode(NodeKind kind);
  // An element with `tag` copied in, no children and no table.
  XmlNode newElement(std::string_view tag);
  // An xnText node holding a copy of `text`.
  XmlNode newText(std::string_view text);
  // An xnComment node holding a copy of `text`.
  XmlNode newComment(std::string_view text);
  // An xnCData node holding a copy of `text`.
  XmlNode newCData(std::string_view text);
  // An xnVerbatimText node holding a copy of `text` (printed unescaped).
  XmlNode newVerbatimText(std::string_view text);
  // An xnEntity node for the entity `name` (without '&' and ';').
  XmlNode newEntity(std::string_view name);
  // An empty table of 64 slots in this arena.
  StringTable newStringTable(TableMode mode);

  // Bytes handed out by the arena so far.
  std::size_t bytesUsed() const;
  // Bytes the arena has taken from the system.
  std::size_t bytesReserved() const;
  detail::ArenaCount* arena() const { return arena_.get(); }

 private:
  detail::ArenaRef arena_;
};

// Constructors that each use an arena of their own (for small trees; the
// builder of a page uses one `XmlDocument`).
XmlNode newXmlNode(NodeKind kind);
XmlNode newElement(std::string_view tag);
XmlNode newText(std::string_view text);
XmlNode newComment(std::string_view text);
XmlNode newCData(std::string_view text);

// The node's kind. The node must be present.
NodeKind kind(const XmlNode& n);
// The element's name. Element only.
std::string_view tag(const XmlNode& n);
// The text, comment or CDATA content, entity name or verbatim text. Not for
// elements.
std::string_view text(const XmlNode& n);
// Number of children of an element; 0 for other kinds and the absent node.
std::int64_t len(const XmlNode& n);
// Appends `son` (shared, not copied) to `father`'s children. Father must be
// an element; an absent son is ignored.
void add(const XmlNode& father, const XmlNode& son);
// The element's attribute table (shared), or the absent table when none
// was set. Element only.
StringTable attrs(const XmlNode& n);
// hasKey(attrs(n), key), without making a handle to the table. Element only.
bool hasAttr(const XmlNode& n, std::string_view key);
// Makes the element refer to `table` (absent clears it). Element only.
void setAttrs(const XmlNode& n, const StringTable& table);
// The node's client integer; 0 for the absent node.
std::int64_t clientData(const XmlNode& n);
// Sets the node's client integer. The node must be present.
void setClientData(const XmlNode& n, std::int64_t value);

// The elements strictly below `n` whose tag equals `name` byte for byte, in
// document order (pre-order). A non-element `n` yields nothing.
std::vector<XmlNode> findAll(const XmlNode& n, std::string_view name);
// The same, appended to `result`.
void findAll(const XmlNode& n, std::string_view name, std::vector<XmlNode>& result);
// The node and everything below it as indented markup (no final line feed).
std::string toString(const XmlNode& n);

}  // namespace scraper
