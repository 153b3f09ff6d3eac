// Not part of the API: the shared count behind the tree's handles. It may
// change in any release; use `XmlNode` and `StringTable`.
//
// Every node and table lives in an arena; arenas linked by `add` or
// `setAttrs` form one group, counted by the handles that point into any of
// its arenas and freed, whole, with the last of them. A handle holds an
// `ArenaRef`, so copying one costs an increment (and, in a shared group, a
// call). Finding a group writes nothing, so many threads may read one
// group. The count is a plain integer until the group is shared (`share`),
// and atomic from then on: a program with one thread pays no atomic
// operation per copy, and a shared tree's handles may be copied and dropped
// in many threads at once.
#pragma once

#include <cstddef>

namespace scraper {
class XmlArena;
}

namespace scraper::detail {

// Our own libraries' access to what a handle refers to (defined where the
// tree's storage is).
struct HandleAccess;

// The counted part of an arena: its group's root and the group's count.
class ArenaCount {
 public:
  // The root of this arena's group. Reads only: a merge points every
  // arena it moves at the new root.
  ArenaCount* group() { return parent_ == nullptr ? this : parent_; }
  // Takes one more reference to the group.
  void retain() {
    // The usual handle: into the one arena of an unshared group.
    if (parent_ == nullptr) [[likely]] {
      ++refs_;
      return;
    }
    ArenaCount* r = parent_;
    if (r->isShared()) {
      r->retainShared();
    } else {
      ++r->refs_;
    }
  }
  // Drops one reference; the group's last one frees all its arenas (in a
  // shared group, after every other thread's last use of them).
  void release() {
    ArenaCount* r = this;
    if (parent_ != nullptr) [[unlikely]] {
      r = parent_;
      if (r->isShared()) {
        r->releaseShared();
        return;
      }
    }
    if (--r->refs_ == 0) r->destroyGroup();
  }
  // Makes the group's count atomic for the rest of its life. Call it while
  // the group's handles are all in one thread.
  void share() {
    ArenaCount* r = group();
    r->parent_ = r;
  }

 private:
  friend class scraper::XmlArena;
  ArenaCount() = default;
  ~ArenaCount() = default;
  ArenaCount(const ArenaCount&) = delete;
  ArenaCount& operator=(const ArenaCount&) = delete;
  // Frees the group whose root this is.
  void destroyGroup();
  // At a group's root: whether the group is shared (its root's parent is
  // then itself).
  bool isShared() const { return parent_ != nullptr; }
  // `retain` and `release` at the root of a shared group: atomic.
  void retainShared();
  void releaseShared();

  // At a group's root: the handles into the group. A handle takes at least
  // a word, so a word counts them all.
  std::size_t refs_ = 0;
  // The group's root at an arena merged into another group; at a root,
  // null, or the arena itself once the group is shared. So the usual
  // handle, into an unshared group of one arena, tests one word.
  ArenaCount* parent_ = nullptr;
};

// A counted pointer to an arena: the common part of every handle.
class ArenaRef {
 public:
  ArenaRef() = default;
  explicit ArenaRef(ArenaCount* a) : arena_(a) {
    if (arena_ != nullptr) arena_->retain();
  }
  ArenaRef(const ArenaRef& o) : ArenaRef(o.arena_) {}
  ArenaRef(ArenaRef&& o) noexcept : arena_(o.arena_) { o.arena_ = nullptr; }
  ArenaRef& operator=(const ArenaRef& o) {
    ArenaRef copy(o);
    swap(copy);
    return *this;
  }
  ArenaRef& operator=(ArenaRef&& o) noexcept {
    ArenaRef moved(static_cast<ArenaRef&&>(o));
    swap(moved);
    return *this;
  }
  ~ArenaRef() {
    if (arena_ != nullptr) arena_->release();
  }
  void swap(ArenaRef& o) noexcept {
    ArenaCount* t = arena_;
    arena_ = o.arena_;
    o.arena_ = t;
  }
  ArenaCount* get() const { return arena_; }

 private:
  ArenaCount* arena_ = nullptr;
};

}  // namespace scraper::detail
