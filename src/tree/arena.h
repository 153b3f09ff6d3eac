// The storage behind trees and attribute tables.
//
// An `XmlArena` owns every node, string, child array and attribute table
// made from it, allocated by bumping a pointer through large chunks. It is
// reference counted by the handles (`XmlNode`, `StringTable`, `XmlDocument`)
// that point into it and is freed, whole, with its last handle. Linking a
// node or table of one arena into another makes the receiving arena hold a
// reference to the other, so a handle keeps everything reachable from it
// alive. Single-threaded: the counts are plain integers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace scraper {

class XmlArena {
 public:
  // A new arena with a reference count of 0.
  static XmlArena* create();

  // Takes one more reference.
  void retain() { ++refs_; }
  // Drops one reference; the last one frees the arena and all it holds.
  void release() {
    if (--refs_ == 0) destroy();
  }

  // `size` bytes aligned to 8, valid until the arena is freed.
  void* allocate(std::size_t size) {
    size = (size + 7) & ~std::size_t{7};
    if (static_cast<std::size_t>(end_ - next_) < size) return allocateSlow(size);
    void* p = next_;
    next_ += size;
    return p;
  }

  // A block for `count` items of `itemSize` bytes whose capacity is a power
  // of two (at least `count`); returns that capacity in `capacity`. Blocks
  // given back with `recycle` are reused.
  void* allocateBlock(std::size_t itemSize, std::uint32_t count, std::uint32_t& capacity);
  // Gives back a block from `allocateBlock` of that capacity.
  void recycle(void* block, std::size_t itemSize, std::uint32_t capacity);

  // A copy of `bytes` in the arena (no terminator).
  const char* copy(std::string_view bytes);

  // Makes this arena keep `other` alive (no-op for itself).
  void hold(XmlArena* other);

  // Bytes taken from the system for chunks.
  std::size_t bytesReserved() const { return reserved_; }
  // Bytes handed out, padding included, minus recycled blocks.
  std::size_t bytesUsed() const;

 private:
  XmlArena() = default;
  ~XmlArena();
  XmlArena(const XmlArena&) = delete;
  XmlArena& operator=(const XmlArena&) = delete;
  void destroy();
  void* allocateSlow(std::size_t size);

  std::uint64_t refs_ = 0;
  char* next_ = nullptr;
  char* end_ = nullptr;
  std::size_t reserved_ = 0;
  std::size_t recycled_ = 0;
  std::size_t chunkSize_ = 16 * 1024;
  std::vector<void*> chunks_;
  std::vector<XmlArena*> held_;
  // Free blocks by size in bytes, as a power of two exponent; each block's
  // first word links to the next.
  void* freeBlocks_[48] = {};
};

// A counted pointer to an arena: the common part of every handle.
class ArenaRef {
 public:
  ArenaRef() = default;
  explicit ArenaRef(XmlArena* a) : arena_(a) {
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
    XmlArena* t = arena_;
    arena_ = o.arena_;
    o.arena_ = t;
  }
  XmlArena* get() const { return arena_; }

 private:
  XmlArena* arena_ = nullptr;
};

}  // namespace scraper
