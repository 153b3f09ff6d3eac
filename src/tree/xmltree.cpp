/*
 * Gives node handles and views their operations: making nodes, reading them, and changing
 * children, attributes and client data. Accessors such as tag and attrs reject a wrong node first,
 * then work on the object behind the handle. Arenas merge into one group when a child or table
 * from another arena is attached, and new storage comes from the group's root. Changing children
 * also invalidates the element index, after which findAll walks the tree. ChildCollector does the
 * work of add for many children at once: push stacks them, and finish attaches those above a mark.
 */
#include "scraper/tree/xmltree.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>

#include "byte_copy.h"
#include "element_index.h"
#include "node_obj.h"
#include "scraper/runtime/detail/raise.h"
#include "scraper/runtime/detail/stack_trace.h"
#include "scraper/runtime/error.h"
#include "scraper/tree/detail/child_collector.h"
#include "scraper/tree/detail/tree_memory.h"

namespace scraper {

namespace {

void requirePresent(XmlNodeView n) {
  SCRAPER_ASSERT_TEXT(n, "n != nil", "");
}

// Repeats the test in two steps to give the right message: a null node fails on "n != nil" before
// its kind is read, and a text node reports "Got xnText".
void failElement(XmlNodeView n) {
  requirePresent(n);
  SCRAPER_ASSERT_TEXT(isElement(objOf(n)), "n.k == xnElement",
                      "Got " + std::string(toString(objOf(n)->k)));
}

// A change of the group's children not made by its writer: its element
// index no longer describes it.
void dropElementIndex(XmlArena& arena) {
  // The index belongs to the root, so callers merge groups first and then drop the index of the
  // merged group.
  if (ElementIndex* index = arena.root()->elementIndex()) index->invalidate();
}

// The check every element accessor makes, inline; the failure is out of line.
inline void requireElement(XmlNodeView n) {
  if (!n || !isElement(objOf(n))) [[unlikely]]
    failElement(n);
}

}  // namespace

namespace {

// Gives `e` room for `extra` more children, from the group's root arena.
void reserveKids(XmlElementObj& e, XmlArena& arena, std::uint32_t extra) {
  const std::uint32_t capacity = kidsCapacity(&e);
  const std::uint32_t needed = e.count + extra;
  if (needed <= capacity) return;
  std::uint32_t grownCapacity = 0;
  auto* grown = static_cast<KidRef*>(arena.allocateBlock(sizeof(KidRef), needed, grownCapacity));
  // Copied while the flags and e.kids still describe the old storage, which recycle may hand out
  // again.
  if (e.count > 0) std::memcpy(grown, kidArray(&e), sizeof(KidRef) * e.count);
  // An exact array is only recycled when its size is a block size.
  if ((e.flags & kKidInline) == 0 && capacity > 0 && std::has_single_bit(capacity)) {
    // An exact array of 4 goes back for reuse, one of 3 stays where it is, and an inline child has
    // no array to give back.
    arena.recycle(e.kids, sizeof(KidRef), capacity);
  }
  // Growing 3 exact children by one needs 4 places and gets a block of 4; the next child needs 5
  // and gets 8.
  e.kids = grown;
  e.flags = static_cast<std::uint8_t>(e.flags & ~(kKidsExact | kKidInline));
  // A block's capacity is the power of two at or above the count it holds,
  // which is what `kidsCapacity` derives once the count reaches `needed`.
}

}  // namespace

std::string_view toString(NodeKind k) {
  switch (k) {
    case NodeKind::xnText:
      return "xnText";
    case NodeKind::xnVerbatimText:
      return "xnVerbatimText";
    case NodeKind::xnElement:
      return "xnElement";
    case NodeKind::xnCData:
      return "xnCData";
    case NodeKind::xnEntity:
      return "xnEntity";
    case NodeKind::xnComment:
      return "xnComment";
  }
  return "?";
}

XmlDocument::XmlDocument() : arena_(XmlArena::create()) {}

namespace {

// A handle to a new node made in the group of `arena`.
XmlNode newNodeIn(const detail::ArenaRef& arena, NodeKind kind, std::string_view text) {
  // The node's storage is the root's, while the handle carries the document's own arena, which may
  // no longer be the root once groups have merged.
  return nodeHandle(makeNode(*arenaOf(arena)->root(), kind, text), arenaOf(arena));
}

}  // namespace

XmlNode XmlDocument::newXmlNode(NodeKind kind) { return newNodeIn(arena_, kind, {}); }
XmlNode XmlDocument::newElement(std::string_view tag) {
  return newNodeIn(arena_, NodeKind::xnElement, tag);
}
XmlNode XmlDocument::newText(std::string_view text) {
  return newNodeIn(arena_, NodeKind::xnText, text);
}
XmlNode XmlDocument::newComment(std::string_view text) {
  return newNodeIn(arena_, NodeKind::xnComment, text);
}
XmlNode XmlDocument::newCData(std::string_view text) {
  return newNodeIn(arena_, NodeKind::xnCData, text);
}
XmlNode XmlDocument::newVerbatimText(std::string_view text) {
  return newNodeIn(arena_, NodeKind::xnVerbatimText, text);
}
XmlNode XmlDocument::newEntity(std::string_view name) {
  return newNodeIn(arena_, NodeKind::xnEntity, name);
}
StringTable XmlDocument::newStringTable(TableMode mode) {
  return newStringTableIn(arenaOf(arena_)->root(), mode);
}
std::size_t XmlDocument::bytesUsed() const {
  return arenaOf(arena_)->bytesUsed();
}
std::size_t XmlDocument::bytesReserved() const {
  return arenaOf(arena_)->bytesReserved();
}

std::size_t bytesReserved(const XmlNode& n) { return n ? arenaOf(n)->bytesReserved() : 0; }

// Starts a group of its own from a temporary document; add or ChildCollector later merges it into
// the parent's group.
XmlNode newXmlNode(NodeKind kind) {
  return XmlDocument().newXmlNode(kind);
}
XmlNode newElement(std::string_view tag) {
  return XmlDocument().newElement(tag);
}
XmlNode newText(std::string_view text) {
  return XmlDocument().newText(text);
}
XmlNode newComment(std::string_view text) {
  return XmlDocument().newComment(text);
}
XmlNode newCData(std::string_view text) {
  return XmlDocument().newCData(text);
}

namespace {

// The child at `i` of the node `n` refers to, checked as operator[] says.
XmlNodeObj* childAt(XmlNodeView n, std::int64_t i) {
  requireElement(n);
  const XmlElementObj* e = asElement(objOf(n));
  // The index is signed, so -1 is refused here instead of wrapping to a large position.
  if (i < 0 || i >= static_cast<std::int64_t>(e->count)) {
    std::string message = "index ";
    appendDecimal(message, i);
    message += " not in 0 .. ";
    // Subtracting after the cast gives "0 .. -1" for an element without children.
    appendDecimal(message, static_cast<std::int64_t>(e->count) - 1);
    SCRAPER_RAISE(ekIndexDefect, message);
  }
  return kidNode(kidArray(e)[i]);
}

}  // namespace

XmlNode XmlNode::operator[](std::int64_t i) const {
  return XmlNode(childAt(*this, i), arenaOf(arena_));
}

XmlNodeView XmlNodeView::operator[](std::int64_t i) const {
  return XmlNodeView(childAt(*this, i), arena_);
}

NodeKind kind(XmlNodeView n) {
  requirePresent(n);
  return objOf(n)->k;
}

std::string_view tag(XmlNodeView n) {
  requireElement(n);
  return nodeString(objOf(n));
}

std::string_view text(XmlNodeView n) {
  requirePresent(n);
  SCRAPER_ASSERT_TEXT(
      !isElement(objOf(n)), "n.k != xnElement",
      "field 'fText' is not accessible for type 'XmlNodeObj' using 'k = xnElement'");
  return nodeString(objOf(n));
}

ChildRange children(const XmlNode& n) { return ChildRange(n); }
BasicChildRange<XmlNodeView> children(XmlNodeView n) { return BasicChildRange<XmlNodeView>(n); }

void shareAcrossThreads(const XmlNode& n) {
  if (n) arenaOf(n)->share();
}

bool isDocumentRoot(XmlNodeView n) {
  return n && isElement(objOf(n)) && (objOf(n)->flags & kDocumentRoot) != 0;
}

// Null nodes and nodes other than elements count as having no children, where tag or attrs would
// fail.
std::int64_t len(XmlNodeView n) {
  if (!n || !isElement(objOf(n))) return 0;
  return asElement(objOf(n))->count;
}

void add(const XmlNode& father, const XmlNode& son) {
  requirePresent(father);
  SCRAPER_ASSERT_TEXT(isElement(objOf(father)), "father.k == xnElement",
                      "Got " + std::string(toString(objOf(father)->k)));
  if (!son) return;
  XmlElementObj& e = *asElement(objOf(father));
  XmlArena* arena = arenaOf(father);
  // Merging comes first: it settles which arena is the root, and both the index to drop and the
  // storage for the child list are taken from there.
  arena->merge(arenaOf(son));
  dropElementIndex(*arena);
  if (e.count == 0) {
    // The first child is kept in the element without an array; a second makes reserveKids move it
    // to a block.
    e.onlyKid = makeKid(objOf(son));
    e.flags = static_cast<std::uint8_t>(e.flags | kKidInline);
    e.count = 1;
    noteKid(e, e.onlyKid);
    return;
  }
  reserveKids(e, *arena->root(), 1);
  e.kids[e.count] = makeKid(objOf(son));
  noteKid(e, e.kids[e.count++]);
}

StringTable attrs(XmlNodeView n) {
  requireElement(n);
  StringTableObj* t = asElement(objOf(n))->attrs;
  return t == nullptr ? StringTable() : tableHandle(t, arenaOf(n));
}

bool hasAttr(XmlNodeView n, std::string_view key) {
  requireElement(n);
  const StringTableObj* t = asElement(objOf(n))->attrs;
  return t != nullptr && tableHolds(*t, key);
}

std::optional<std::string_view> getAttr(XmlNodeView n, std::string_view key) {
  requireElement(n);
  const StringTableObj* t = asElement(objOf(n))->attrs;
  if (t == nullptr) return std::nullopt;
  return tableValue(*t, key);
}

void visitAttrs(XmlNodeView n,
                void (*visit)(void* context, std::string_view key, std::string_view value),
                void* context) {
  requireElement(n);
  if (const StringTableObj* t = asElement(objOf(n))->attrs) visitTable(*t, visit, context);
}

// The element takes the table itself, not a copy, so elements given the same handle see each
// other's changes. Merging first brings the table's storage into the element's group.
void setAttrs(const XmlNode& n, const StringTable& table) {
  requireElement(n);
  XmlElementObj& e = *asElement(objOf(n));
  if (table) arenaOf(n)->merge(arenaOf(table));
  e.attrs = objOf(table);
}

std::int64_t clientData(XmlNodeView n) {
  if (!n) return 0;
  const XmlNodeObj* o = objOf(n);
  // A value of 100 sits in an element itself; 300, or the value of another kind of node, is kept
  // by the root.
  if (isElement(o) && (o->flags & kClientAside) == 0) return o->small;
  return arenaOf(n)->root()->clientDataOf(o);
}

void setClientData(const XmlNode& n, std::int64_t value) {
  requirePresent(n);
  XmlNodeObj* o = objOf(n);
  if (!isElement(o)) {
    arenaOf(n)->root()->setClientDataOf(o, value);
    return;
  }
  if (value >= INT8_MIN && value <= INT8_MAX) {
    // The side value is reset while the flag still tells that there is one: going from 300 to 5
    // sets the side value to 0, clears the flag and stores 5.
    if ((o->flags & kClientAside) != 0) arenaOf(n)->root()->setClientDataOf(o, 0);
    o->flags = static_cast<std::uint8_t>(o->flags & ~kClientAside);
    o->small = static_cast<std::int8_t>(value);
    return;
  }
  arenaOf(n)->root()->setClientDataOf(o, value);
  o->flags = static_cast<std::uint8_t>(o->flags | kClientAside);
  o->small = 0;
}

// Gives back the references push took for entries that finish never reached; finish removes its
// own entries, so none is released twice.
ChildCollector::~ChildCollector() {
  for (const Pending& p : stack_) {
    if (p.foreign != nullptr) p.foreign->release();
  }
}

void ChildCollector::push(const XmlNode& child) {
  if (!child) return;
  XmlArena* arena = arenaOf(child);
  // The first child's arena becomes home_, one reference that serves every child from it; a child
  // from elsewhere needs its own until finish has merged its arena.
  if (arenaOf(home_) == nullptr) home_ = ArenaRef(arena);
  if (arena == arenaOf(home_)) {
    stack_.push_back(Pending{objOf(child), nullptr});
    return;
  }
  arena->retain();
  stack_.push_back(Pending{objOf(child), arena});
}

// Unlike TreeWriter::finish, this also extends an element that already has children. The mark must
// not exceed the stack's size.
void ChildCollector::finish(const XmlNode& element, std::size_t mark) {
  requireElement(element);
  XmlElementObj& e = *asElement(objOf(element));
  const std::size_t n = stack_.size() - mark;
  if (n == 0) return;
  SCRAPER_ASSERT_TEXT(e.count + n <= UINT32_MAX, "len(n) < 2^32", "");
  // Every child joins the element's group, which then holds it; a builder
  // makes all nodes from one arena, so this is a pointer compare per child.
  XmlArena* arena = arenaOf(element);
  for (std::size_t i = mark; i < stack_.size(); ++i) {
    XmlArena* from = stack_[i].foreign != nullptr ? stack_[i].foreign : arenaOf(home_);
    if (from != arena) arena->merge(from);
  }
  dropElementIndex(*arena);
  // Taken after the merges, which may have changed the root.
  XmlArena& root = *arena->root();
  if (e.count == 0 && n == 1) {
    e.onlyKid = makeKid(stack_[mark].obj);
    e.flags = static_cast<std::uint8_t>(e.flags | kKidInline);
    e.count = 1;
    noteKid(e, e.onlyKid);
  } else {
    if (e.count == 0) {
      // Exactly sized: most elements never get another child.
      e.kids = static_cast<KidRef*>(root.allocate(sizeof(KidRef) * n, XmlArena::kKids));
      e.flags = static_cast<std::uint8_t>(e.flags | kKidsExact);
    } else {
      reserveKids(e, root, static_cast<std::uint32_t>(n));
    }
    for (std::size_t i = mark; i < stack_.size(); ++i) {
      e.kids[e.count] = makeKid(stack_[i].obj);
      noteKid(e, e.kids[e.count++]);
    }
  }
  // Released only now: until the merge, this reference may be all that keeps a foreign arena
  // alive.
  for (std::size_t i = mark; i < stack_.size(); ++i) {
    if (stack_[i].foreign != nullptr) stack_[i].foreign->release();
  }
  stack_.resize(mark);
}

}  // namespace scraper
