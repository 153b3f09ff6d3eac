// Not part of the API (our own libraries' seam, may change): writing one
// tree into one arena, the interface of a tree builder.
//
// A reader that makes millions of nodes in a row needs none of what a handle
// gives: every node it makes lives in the writer's own arena, which the
// writer keeps alive, and every element gets its children once, when it is
// complete. So nodes are made, stacked and joined as plain references
// (`WrittenNode`), with no reference counts and no arena checks; `handle`
// turns a finished node into an ordinary `XmlNode`. The trees are the same
// as those built with `XmlDocument`, `ChildCollector` and `setAttrs`, and a
// tree written in document order can be searched through an index.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "scraper/tree/detail/arena_ref.h"
#include "scraper/tree/strtabs.h"
#include "scraper/tree/xmltree.h"

namespace scraper {

struct KeyPlace;

// A node made by a `TreeWriter`, to be given back to the same writer; the
// default value is no node.
class WrittenNode {
 public:
  // No node.
  WrittenNode() = default;
  // True when it refers to a node.
  explicit operator bool() const { return ref_ != 0; }

 private:
  friend class TreeWriter;
  explicit WrittenNode(std::uintptr_t ref) : ref_(ref) {}
  // The node's address with a tag of its kind in the low bits, as a child array
  // holds it.
  std::uintptr_t ref_ = 0;
};

class TreeWriter {
 public:
  // A writer with a new, empty arena.
  TreeWriter();
  TreeWriter(const TreeWriter&) = delete;
  TreeWriter& operator=(const TreeWriter&) = delete;

  // An element with `tag` copied in and client integer `code`.
  WrittenNode element(std::string_view tag, std::int16_t code);
  // The same for a tag whose `sharedTag` is `shared`: a reader that meets
  // the same few names again and again asks for each number once.
  WrittenNode element(std::string_view tag, std::int16_t code, std::uint8_t shared);
  // The number under which trees share `tag` instead of copying it, or 0.
  static std::uint8_t sharedTag(std::string_view tag);
  // The element "document" that holds a page's top-level nodes, the one
  // node for which isDocumentRoot is true.
  WrittenNode documentRoot();
  // A text, comment or CDATA node holding a copy of `text`.
  WrittenNode content(NodeKind kind, std::string_view text);
  // Gives `element` a new, empty case-sensitive table and returns it.
  StringTableObj* newAttrs(WrittenNode element);
  // Gives `element` a new case-sensitive table holding `key` = `value` and
  // returns it: `newAttrs` and a first `putAttr` in one step.
  StringTableObj* newAttrs(WrittenNode element, std::string_view key, std::string_view value);
  // `put` into a table from `newAttrs`.
  void putAttr(StringTableObj* table, std::string_view key, std::string_view value);
  // The tag of an element of this writer.
  static std::string_view tagOf(WrittenNode element);

  // The current stack height, to pass to `finish`.
  std::size_t mark() const { return stack_.size(); }
  // Stacks a node of this writer.
  void push(WrittenNode child) { stack_.push_back(child.ref_); }
  // Gives `element`, which has no children yet, every node stacked since
  // `mark`, in order, and drops them from the stack.
  void finish(WrittenNode element, std::size_t mark);

  // A handle to a node of this writer (absent for no node).
  XmlNode handle(WrittenNode n) const;

 private:
  detail::ArenaRef arena_;
  // Where everything is allocated: the writer's own arena, the root of its
  // group unless a handle merged the group into another (storage from it
  // stays valid then, and the merge dropped the index).
  XmlArena* root_;
  std::vector<std::uintptr_t> stack_;
  // The probe start and shared name number of attribute names of up to 8
  // bytes, one name per place: a page repeats a few names, so each is
  // hashed and looked up about once.
  struct NameHome {
    std::uint64_t bytes = 0;  // the name, little-endian, zero-filled
    std::uint8_t size = 0;    // 0: no name yet
    std::uint8_t home = 0;
    std::uint8_t shared = 0;
  };
  std::array<NameHome, 64> homes_{};
  KeyPlace placeOf(std::string_view key);
};

}  // namespace scraper
