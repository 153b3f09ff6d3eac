// Not part of the API: the shared count behind the tree's handles. It may
// change in any release; use `XmlNode` and `StringTable`.
//
// Every node and table lives in an arena; arenas linked by `add` or
// `setAttrs` form one group, counted by the handles that point into any of
// its arenas and freed, whole, with the last of them. A handle holds an
// `ArenaRef`, so copying one costs an increment and no call.
#pragma once

#include <cstdint>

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
  // The root of this arena's group.
  ArenaCount* group() {
    // Most groups are one arena: a handle's count is then its own.
    if (parent_ == nullptr) [[likely]]
      return this;
    ArenaCount* r = this;
    while (r->parent_ != nullptr) r = r->parent_;
    // Path halving keeps later look-ups short.
    for (ArenaCount* a = this; a->parent_ != nullptr && a->parent_ != r;) {
      ArenaCount* next = a->parent_;
      a->parent_ = r;
      a = next;
    }
    return r;
  }
  // Takes one more reference to the group.
  void retain() { ++group()->refs_; }
  // Drops one reference; the group's last one frees all its arenas.
  void release() {
    ArenaCount* r = group();
    if (--r->refs_ == 0) r->destroyGroup();
  }

 private:
  friend class scraper::XmlArena;
  ArenaCount() = default;
  ~ArenaCount() = default;
  ArenaCount(const ArenaCount&) = delete;
  ArenaCount& operator=(const ArenaCount&) = delete;
  // Frees the group whose root this is.
  void destroyGroup();

  std::uint64_t refs_ = 0;
  // Set while this arena is merged into another group.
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
