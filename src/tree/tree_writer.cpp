/*
 * Builds a tree in one arena: element and content make nodes, newAttrs and putAttr fill attribute
 * tables, and finish gives an element the child refs lying on stack_ above a mark. Inner elements
 * are finished before the one around them, since each finish cuts the stack back to its own mark.
 * The element index is kept up on the way, by element for a tag and by finish for a child list, so
 * findAll can use it instead of walking.
 */
#include "scraper/tree/detail/tree_writer.h"

#include <cstdint>
#include <cstring>

#include "element_index.h"
#include "node_obj.h"
#include "scraper/runtime/detail/byte_order.h"
#include "scraper/runtime/detail/raise.h"
#include "scraper/runtime/error.h"
#include "table_obj.h"

namespace scraper {

// root_ is read from arena_, so arena_ has to be declared first. The index starts before the first
// element, because element only adds to an index that exists.
TreeWriter::TreeWriter() : arena_(XmlArena::create()), root_(arenaOf(arena_)) {
  root_->startElementIndex();
}

WrittenNode TreeWriter::element(std::string_view tag, std::int16_t code) {
  return element(tag, code, sharedNameNumber(tag));
}

std::uint8_t TreeWriter::sharedTag(std::string_view tag) {
  return sharedNameNumber(tag);
}

WrittenNode TreeWriter::element(std::string_view tag, std::int16_t code, std::uint8_t shared) {
  XmlElementObj* e = makeElementNode(*root_, tag, shared);
  if (ElementIndex* index = root_->elementIndex()) index->add(*e, tag);
  // Codes from -128 to 127 fit in the node; 200, say, goes to the arena's side store, and
  // kClientAside tells clientData to look there.
  if (code >= INT8_MIN && code <= INT8_MAX) [[likely]] {
    e->small = static_cast<std::int8_t>(code);
  } else {
    root_->setClientDataOf(e, code);
    e->flags = static_cast<std::uint8_t>(e->flags | kClientAside);
  }
  return WrittenNode(makeKid(e));
}

WrittenNode TreeWriter::documentRoot() {
  WrittenNode root = element("document", 0);
  XmlNodeObj* e = kidNode(root.ref_);
  e->flags = static_cast<std::uint8_t>(e->flags | kDocumentRoot);
  return root;
}

WrittenNode TreeWriter::content(NodeKind kind, std::string_view text) {
  return WrittenNode(makeKid(makeTextNode(*root_, kind, text)));
}

StringTableObj* TreeWriter::newAttrs(WrittenNode element) {
  StringTableObj* table = newTableObj(*root_, TableMode::tmCaseSensitive);
  asElement(kidNode(element.ref_))->attrs = table;
  return table;
}

// Looks up a key of 1 to 8 bytes in homes_, a 64-slot cache, so a repeated key skips smallHome and
// sharedAttrNameNumber. Keys that meet in a slot replace each other.
[[gnu::always_inline]] inline KeyPlace TreeWriter::placeOf(std::string_view key) {
  const std::size_t n = key.size();
  // Empty or longer than 8:
  if (n - 1 >= 8) return KeyPlace{smallHome(key), sharedAttrNameNumber(key)};
  const char* p = key.data();
  std::uint64_t bytes;
  if (n >= 4) {
    // Two overlapping words: their common bytes are the same.
    bytes = loadLittle32(p) | std::uint64_t{loadLittle32(p + n - 4)} << (8 * (n - 4));
  } else {
    // For 1 to 3 bytes, the first, middle and last cover the key: with n = 2, p[1] is read twice
    // and lands at bit 8 both times.
    bytes = static_cast<unsigned char>(p[0]) |
            std::uint64_t{static_cast<unsigned char>(p[n / 2])} << (8 * (n / 2)) |
            std::uint64_t{static_cast<unsigned char>(p[n - 1])} << (8 * (n - 1));
  }
  NameHome& place = homes_[((bytes + n) * 0x9e3779b97f4a7c15u) >> 58];
  // The size is compared too, since a key ending in a zero byte packs to the same number as the
  // key without it.
  if (place.bytes != bytes || place.size != n) [[unlikely]] {
    place.bytes = bytes;
    place.size = static_cast<std::uint8_t>(n);
    place.home = static_cast<std::uint8_t>(smallHome(key));
    place.shared = sharedAttrNameNumber(key);
  }
  return KeyPlace{place.home, place.shared};
}

StringTableObj* TreeWriter::newAttrs(WrittenNode element, std::string_view key,
                                     std::string_view value) {
  StringTableObj* table = newTableWith(*root_, key, placeOf(key), value);
  if (table == nullptr) [[unlikely]] {
    table = newTableObj(*root_, TableMode::tmCaseSensitive);
    putInto(*table, *root_, key, value);
  }
  asElement(kidNode(element.ref_))->attrs = table;
  return table;
}

void TreeWriter::putAttr(StringTableObj* table, std::string_view key, std::string_view value) {
  if (!putNewSmall(*table, *root_, key, value, [this, key] { return placeOf(key); }))
    putInto(*table, *root_, key, value);
}

std::string_view TreeWriter::tagOf(WrittenNode element) {
  return nodeString(kidNode(element.ref_));
}

// With 5 refs on the stack and mark 3, the top 2 become the children and 3 stay for the enclosing
// element. The mark must not exceed the stack's size, or n wraps.
void TreeWriter::finish(WrittenNode element, std::size_t mark) {
  const std::size_t n = stack_.size() - mark;
  if (n == 0) return;
  XmlElementObj& e = *asElement(kidNode(element.ref_));
  SCRAPER_ASSERT_TEXT(e.count == 0 && n <= UINT32_MAX, "len(n) == 0 and count < 2^32", "");
  const KidRef* kids = stack_.data() + mark;
  if (n == 1) {
    e.onlyKid = kids[0];
    e.flags = static_cast<std::uint8_t>(e.flags | kKidInline);
  } else {
    // Exactly sized: a finished element gets no more children.
    e.kids = static_cast<KidRef*>(root_->allocate(sizeof(KidRef) * n, XmlArena::kKids));
    e.flags = static_cast<std::uint8_t>(e.flags | kKidsExact);
    std::memcpy(e.kids, kids, sizeof(KidRef) * n);
  }
  e.count = static_cast<std::uint32_t>(n);
  for (std::size_t i = 0; i < n; ++i) noteKid(e, kids[i]);
  if (ElementIndex* index = root_->elementIndex()) index->close(e, kids, n);
  // Cut last, because kids points into the stack and is read up to here.
  stack_.resize(mark);
}

XmlNode TreeWriter::handle(WrittenNode n) const {
  return n ? nodeHandle(kidNode(n.ref_), arenaOf(arena_)) : XmlNode();
}

}  // namespace scraper
