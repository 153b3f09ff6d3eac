// Writing one tree into one arena through plain node pointers.
//
// A reader that makes millions of nodes in a row needs none of what a handle
// gives: every node it makes lives in the writer's own arena, which the
// writer keeps alive, and every element gets its children once, when it is
// complete. So nodes are made, stacked and joined as raw pointers, with no
// reference counts and no arena checks; `handle` turns a finished node into
// an ordinary `XmlNode`. The trees are the same as those built with
// `XmlDocument`, `ChildCollector` and `setAttrs`.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "node_obj.h"
#include "scraper/runtime/error.h"
#include "scraper/tree/arena.h"
#include "scraper/tree/strtabs.h"
#include "scraper/tree/xmltree.h"

namespace scraper {

class TreeWriter {
 public:
  // A writer with a new, empty arena.
  TreeWriter() : arena_(XmlArena::create()), root_(arena_.get()) {
    root_->setElementsInOrder(true);
  }
  TreeWriter(const TreeWriter&) = delete;
  TreeWriter& operator=(const TreeWriter&) = delete;

  // An element with `tag` copied in and client integer `code` (16 bits).
  XmlNodeObj* element(std::string_view tag, std::int16_t code) {
    XmlNodeObj* e = makeNode(*root_, NodeKind::xnElement, tag);
    root_->indexElement(e, tagKey(tag));
    e->small = code;
    asElement(e)->order = created_;
    if (++created_ == 0) root_->setElementsInOrder(false);  // numbers ran out
    return e;
  }
  // A text, comment or CDATA node holding a copy of `text`.
  XmlNodeObj* content(NodeKind kind, std::string_view text) { return makeNode(*root_, kind, text); }
  // Gives `element` a new, empty case-sensitive table and returns it.
  StringTableObj* newAttrs(XmlNodeObj* element) {
    StringTableObj* table = newTableObj(*root_, TableMode::tmCaseSensitive);
    asElement(element)->attrs = table;
    return table;
  }
  // `put` into a table from `newAttrs`.
  [[gnu::always_inline]] void putAttr(StringTableObj* table, std::string_view key,
                                      std::string_view value) {
    if (!putNewSmallInPlace(*table, *root_, key, value)) putInto(*table, *root_, key, value);
  }

  // The current stack height, to pass to `finish`.
  std::size_t mark() const { return stack_.size(); }
  // Stacks a child made by this writer.
  void push(XmlNodeObj* child) { stack_.push_back(makeKid(child)); }
  // Stacks any node; one of another arena joins this writer's group.
  void push(const XmlNode& child) {
    if (!child) return;
    adopt(child);
    push(child.obj());
  }
  // Makes `node`'s group part of this writer's, so that children stacked
  // here may be given to it.
  void adopt(const XmlNode& node) {
    if (node && node.arena() != arena_.get()) {
      arena_.get()->merge(node.arena());
      root_ = arena_.get()->root();
    }
  }
  // Gives `element`, which has no children yet, every child stacked since
  // `mark`, in order, and drops them from the stack.
  void finish(XmlNodeObj* element, std::size_t mark) {
    const std::size_t n = stack_.size() - mark;
    if (n == 0) return;
    XmlElementObj& e = *asElement(element);
    SCRAPER_ASSERT_TEXT(e.count == 0 && n <= UINT32_MAX, "len(n) == 0 and count < 2^32", "");
    if (n == 1) {
      e.onlyKid = stack_[mark];
      e.flags = static_cast<std::uint8_t>(e.flags | kKidInline);
    } else {
      // Exactly sized: a finished element gets no more children.
      e.kids = static_cast<KidRef*>(root_->allocate(sizeof(KidRef) * n, XmlArena::kKids));
      e.flags = static_cast<std::uint8_t>(e.flags | kKidsExact);
      std::memcpy(e.kids, stack_.data() + mark, sizeof(KidRef) * n);
    }
    e.count = static_cast<std::uint32_t>(n);
    // In document order the element children follow one another, each
    // with its own descendants, right behind the element: anything else
    // (an element made and dropped, children stacked out of order) leaves
    // the group to ordinary walks.
    std::uint32_t next = e.order + 1;
    bool inOrder = true;
    for (std::size_t i = mark; i < stack_.size(); ++i) {
      noteKid(e, stack_[i]);
      if (kidKind(stack_[i]) != NodeKind::xnElement) continue;
      const XmlElementObj* k = asElement(kidNode(stack_[i]));
      inOrder = inOrder && k->order == next;
      next = k->order + k->descendants + 1;
    }
    e.descendants = next - e.order - 1;
    if (!inOrder) root_->setElementsInOrder(false);
    stack_.resize(mark);
  }

  // A handle to a node of this writer (absent for null).
  XmlNode handle(XmlNodeObj* n) const {
    return n == nullptr ? XmlNode() : XmlNode(n, arena_.get());
  }

 private:
  ArenaRef arena_;
  // The group's root, where everything is allocated; it only changes when
  // a foreign node is pushed.
  XmlArena* root_;
  std::vector<KidRef> stack_;
  // Elements made so far: the next one's `order`.
  std::uint32_t created_ = 0;
};

}  // namespace scraper
