// Not part of the API (our own libraries' seam, may change): giving
// elements under construction their children in one array.
#pragma once

#include <cstddef>
#include <vector>

#include "scraper/tree/detail/arena_ref.h"
#include "scraper/tree/xmltree.h"

namespace scraper {

// Collects the children of elements under construction on one shared stack,
// then gives each element its children in a single exactly-sized array.
// Use: mark = c.mark(); c.push(child)...; c.finish(element, mark). Marks
// nest like the elements being built.
class ChildCollector {
 public:
  ChildCollector() = default;
  ~ChildCollector();
  ChildCollector(const ChildCollector&) = delete;
  ChildCollector& operator=(const ChildCollector&) = delete;

  // The current stack height, to pass to `finish`.
  std::size_t mark() const { return stack_.size(); }
  // Puts a child on the stack; an absent node is ignored.
  void push(const XmlNode& child);
  // Appends every child pushed since `mark` to `element`, in order, and
  // drops them from the stack. The element must be an element.
  void finish(const XmlNode& element, std::size_t mark);

 private:
  // A pushed child. Children from the arena of the first one pushed (for a
  // builder: every child) are kept alive by `home_` and carry no reference
  // of their own; any other holds one reference to its arena.
  struct Pending {
    XmlNodeObj* obj;
    XmlArena* foreign;  // nullptr: from `home_`
  };
  std::vector<Pending> stack_;
  detail::ArenaRef home_;
};

}  // namespace scraper
