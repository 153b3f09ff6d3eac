// The element tree: nodes, their children, their search by name and their
// text form.
//
// An `XmlNode` is a cheap shared handle to a node. A tree's nodes live in
// one arena (the HTML reader builds a page through one, `XmlDocument` is one
// for trees built by hand), which allocates nodes and copies their strings
// by bumping a pointer, so a page of millions of nodes costs no heap
// allocation per node. Every handle keeps its whole tree alive, so search
// results and children stay valid after the root is released. There are no
// parent links: walk down from a node you hold. A child may be added to
// several parents and is then one shared object. A default-constructed
// handle is the absent node.
//
// Lifetimes: the views that `tag` and `text` return (like `getValue` of an
// attribute table) point into the tree's storage and are valid exactly as
// long as some handle to a node or table of that tree exists; copy them
// into a std::string to keep them longer. `textContent` returns its own
// string.
//
// Errors: element-only operations on another kind raise
// `scraper::Error` of kind AssertionDefect ("... n.k == xnElement Got
// <kind>"); an index out of range raises IndexDefect; a tree nested deeper
// than the call-depth limit makes the recursive operations (`findAll`,
// `toString`) raise CallDepthError. The tree is unchanged by any of them.
//
// Threads: separate trees work in separate threads, and a tree may be
// handed to another thread with all its handles. Many threads may read one
// tree at once (every operation here but `add`, `setAttrs`,
// `setClientData`, `put` and an `XmlDocument`'s constructors only reads):
// through `XmlNodeView`s, which take no count, while a handle holds the
// tree; or through handles once `shareAcrossThreads` has made its counts
// atomic. A change needs the tree to itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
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
class XmlNodeView;
template <class Node>
class BasicChildRange;

// Shared reference to a node, or the absent node.
class XmlNode {
 public:
  // The absent node.
  XmlNode() = default;
  // True when a node is present.
  explicit operator bool() const { return obj_ != nullptr; }
  // True when both refer to the same node object (or both are absent).
  friend bool operator==(const XmlNode& a, const XmlNode& b) { return a.obj_ == b.obj_; }

  // A handle to the node a view refers to (absent for the absent view).
  explicit XmlNode(XmlNodeView v);

  // The child at `i` (shared). The node must be an element and
  // 0 <= i < len(node), else AssertionDefect / IndexDefect.
  XmlNode operator[](std::int64_t i) const;

 private:
  friend struct detail::HandleAccess;
  friend class XmlNodeView;
  XmlNode(XmlNodeObj* obj, detail::ArenaCount* arena) : obj_(obj), arena_(arena) {}

  XmlNodeObj* obj_ = nullptr;
  detail::ArenaRef arena_;
};

// A borrowed reference to a node, or the absent node: a handle without a
// count. Copying one is free and changes nothing, so any number of threads
// may walk and search one tree through views, shared or not, while some
// `XmlNode` to the tree lives; like the views `tag` gives, a view is valid
// exactly that long. Every call below that reads takes a view, and an
// `XmlNode` converts to one for free; `XmlNode(view)` makes a handle again.
class XmlNodeView {
 public:
  // The absent node.
  XmlNodeView() = default;
  // The node `n` refers to, without a count. Implicit, so that a handle
  // goes wherever a view is asked for; a view kept in a variable needs a
  // handle kept too (`XmlNodeView v = parseHtml(page);` dangles at once).
  XmlNodeView(const XmlNode& n);
  // True when a node is present.
  explicit operator bool() const { return obj_ != nullptr; }
  // True when both refer to the same node object (or both are absent).
  friend bool operator==(XmlNodeView a, XmlNodeView b) { return a.obj_ == b.obj_; }

  // The child at `i`, as a view; as for `XmlNode`, else AssertionDefect /
  // IndexDefect.
  XmlNodeView operator[](std::int64_t i) const;

 private:
  friend struct detail::HandleAccess;
  friend class XmlNode;
  XmlNodeView(XmlNodeObj* obj, detail::ArenaCount* arena) : obj_(obj), arena_(arena) {}

  XmlNodeObj* obj_ = nullptr;
  detail::ArenaCount* arena_ = nullptr;
};

inline XmlNodeView::XmlNodeView(const XmlNode& n) : obj_(n.obj_), arena_(n.arena_.get()) {}
inline XmlNode::XmlNode(XmlNodeView v) : obj_(v.obj_), arena_(v.arena_) {}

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
NodeKind kind(XmlNodeView n);
// The element's name. Element only. The view lasts as long as a handle to
// the tree (see the top of this file).
std::string_view tag(XmlNodeView n);
// The text, comment or CDATA content, entity name or verbatim text. Not for
// elements. The view lasts as long as a handle to the tree.
std::string_view text(XmlNodeView n);
// Number of children of an element; 0 for other kinds and the absent node.
// Signed, like the index of `n[i]`; walk with range-for over `children(n)`,
// whose `size()` is unsigned.
std::int64_t len(XmlNodeView n);
// Appends `son` (shared, not copied) to `father`'s children. Father must be
// an element; an absent son is ignored. Changes both trees: the son's tree
// joins the father's.
void add(const XmlNode& father, const XmlNode& son);
// The element's attribute table (shared), or the absent table when none
// was set. Element only.
StringTable attrs(XmlNodeView n);
// hasKey(attrs(n), key), without making a handle to the table. Element only.
bool hasAttr(XmlNodeView n, std::string_view key);
// getValue(attrs(n), key), without making a handle to the table. Element
// only. The view lasts as long as a handle to the tree.
std::optional<std::string_view> getAttr(XmlNodeView n, std::string_view key);
// forEachEntry(attrs(n), f), without making a handle to the table: calls
// `f(key, value)` for each attribute in slot order. Element only.
template <class F>
void forEachAttr(XmlNodeView n, F&& f);
// visitEntries(attrs(n), visit, context), without making a handle to the
// table. Element only.
void visitAttrs(XmlNodeView n,
                void (*visit)(void* context, std::string_view key, std::string_view value),
                void* context);
// Makes the element refer to `table` (absent clears it). Element only.
// The table's tree joins the element's.
void setAttrs(const XmlNode& n, const StringTable& table);
// The node's client integer; 0 for the absent node.
std::int64_t clientData(XmlNodeView n);
// Sets the node's client integer. The node must be present.
void setClientData(const XmlNode& n, std::int64_t value);

// The children of an element in order, as a range for range-for; empty for
// another kind and for the absent node. The range holds a handle to the
// element, so it keeps the tree alive while it is walked, and gives a
// handle per child.
BasicChildRange<XmlNode> children(const XmlNode& n);
// The same of a view: views of the children, with no count taken.
BasicChildRange<XmlNodeView> children(XmlNodeView n);
// All text below `n` in document order: the content of every text,
// verbatim-text and CDATA node (comments and entity nodes are skipped). A
// text, verbatim-text, CDATA or comment node gives its own content; an
// entity node and the absent node give "". Not recursive: any depth works.
std::string textContent(XmlNodeView n);
// Lets handles into `n`'s whole tree (nodes, tables and documents) be
// copied and dropped in many threads at once, by making its counts atomic
// for the rest of its life. Call it before a second thread gets a handle;
// reading then needs nothing more. Trees that `add` joins to it are shared
// too. Nothing for the absent node.
void shareAcrossThreads(const XmlNode& n);
// True only for the wrapper element "document" that parseHtml makes to hold
// a page's top-level nodes; false for every element of the page, one named
// "document" included, and for the absent node.
bool isDocumentRoot(XmlNodeView n);

// Where `findAll` looks.
enum class FindScope : std::uint8_t {
  fsDescendants,          // only the nodes strictly below the start node
  fsSelfAndDescendants,   // the start node first, then those below it
};

template <class F>
void forEachAttr(XmlNodeView n, F&& f) {
  using Fn = std::remove_reference_t<F>;
  visitAttrs(
      n, [](void* c, std::string_view k, std::string_view v) { (*static_cast<Fn*>(c))(k, v); },
      const_cast<void*>(static_cast<const void*>(&f)));
}

// The elements below `n` (and `n` itself, with fsSelfAndDescendants) whose
// tag equals `name` byte for byte, in document order (pre-order). A
// non-element `n` yields nothing. The results are shared handles, valid
// after `n` is released.
std::vector<XmlNode> findAll(XmlNodeView n, std::string_view name,
                             FindScope scope = FindScope::fsDescendants);
// The same, appended to `result`.
void findAll(XmlNodeView n, std::string_view name, std::vector<XmlNode>& result,
             FindScope scope = FindScope::fsDescendants);
// The same, appended to `result` as views (valid while a handle to the tree
// lives), with no count taken.
void findAll(XmlNodeView n, std::string_view name, std::vector<XmlNodeView>& result,
             FindScope scope = FindScope::fsDescendants);
// The node and everything below it as indented markup (no final line feed).
std::string toString(XmlNodeView n);

// The children of one element, from `children`: handles (`XmlNode`, and
// the range holds one to the element) or views (`XmlNodeView`).
template <class Node>
class BasicChildRange {
 public:
  class iterator {
   public:
    using value_type = Node;
    using difference_type = std::ptrdiff_t;
    iterator() = default;
    // The child.
    Node operator*() const { return (*element_)[at_]; }
    iterator& operator++() {
      ++at_;
      return *this;
    }
    iterator operator++(int) {
      iterator was = *this;
      ++at_;
      return was;
    }
    friend bool operator==(const iterator& a, const iterator& b) { return a.at_ == b.at_; }

   private:
    friend class BasicChildRange;
    iterator(const Node* element, std::int64_t at) : element_(element), at_(at) {}
    const Node* element_ = nullptr;
    std::int64_t at_ = 0;
  };

  // The children of `element`, as `children(element)` gives them.
  explicit BasicChildRange(const Node& element)
      : element_(element), size_(static_cast<std::size_t>(len(element))) {}

  iterator begin() const { return {&element_, 0}; }
  iterator end() const { return {&element_, static_cast<std::int64_t>(size_)}; }
  // The number of children when the range was made.
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

 private:
  Node element_;
  std::size_t size_;
};

// The children of an element as handles.
using ChildRange = BasicChildRange<XmlNode>;

}  // namespace scraper
