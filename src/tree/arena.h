// The storage behind trees and attribute tables.
//
// An `XmlArena` owns every node, string, child array and attribute table
// made from it, allocated by bumping a pointer through large chunks. Linking
// a node or table of one arena into another merges the two into one group
// (union by size): the group is reference counted by the handles
// (`XmlNode`, `StringTable`, `XmlDocument`) that point into any of its
// arenas and is freed, whole, with its last handle. So a handle keeps alive
// everything reachable from it, every node reachable from a handle is in
// that handle's group, and new storage for a node always comes from its
// group's root. Finding a group writes nothing and a shared group's count
// is atomic (see arena_ref.h), so many threads may read one group;
// allocating, merging and setting client integers need it to themselves.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "scraper/tree/detail/arena_ref.h"

namespace scraper {

class ElementIndex;
class PaddedView;
using detail::ArenaRef;

// Bytes past the end of anything an arena hands out that may be read, and
// are never handed out themselves (see `XmlArena::padded`).
inline constexpr std::size_t kReadSlack = 32;

class XmlArena : public detail::ArenaCount {
 public:
  // A new arena with a reference count of 0.
  static XmlArena* create();

  // The root arena of this arena's group.
  XmlArena* root() { return static_cast<XmlArena*>(group()); }
  // Merges the group of `other` into this arena's group (no-op when they are
  // already one). Allocate from `root()` afterwards.
  void merge(XmlArena* other);

  // The client integer of a non-element node of this group (kept aside,
  // since it is rarely set); 0 when never set. Call on the root.
  std::int64_t clientDataOf(const void* node) const;
  // Sets it. Call on the root.
  void setClientDataOf(const void* node, std::int64_t value);

  // Where an allocation goes. Element nodes have a region of their own,
  // which holds nothing else, so that a tree written in document order
  // lies there in that order. Child arrays, which recursive walks read,
  // come next; attribute tables and text nodes, which walks never touch,
  // apart. Text nodes, millions of a few bytes each, are packed to 4
  // bytes; everything else is aligned to 8.
  enum Region : std::uint8_t { kElements = 0, kKids = 1, kPayload = 2, kTexts = 3 };

  // The alignment of every allocation from `region`.
  static constexpr std::size_t alignmentOf(Region region) { return region == kTexts ? 4 : 8; }

  // `size` bytes aligned to `alignmentOf(region)`, valid until the arena
  // is freed.
  void* allocate(std::size_t size, Region region) {
    size = roundUp(size, region);
    Bump& b = bumps_[region];
    if (static_cast<std::size_t>(b.end - b.next) < size) return allocateSlow(size, b);
    void* p = b.next;
    b.next += size;
    return p;
  }

  // The element index of this group (call on the root), or null when it
  // has none: only a group begun by a tree writer has one.
  ElementIndex* elementIndex() const { return index_.get(); }
  // Gives this arena, the root of a new group, an empty element index.
  void startElementIndex();

  // A block for `count` items of `itemSize` bytes whose capacity is a power
  // of two (at least `count`); returns that capacity in `capacity`. Blocks
  // given back with `recycle` are reused.
  void* allocateBlock(std::size_t itemSize, std::uint32_t count, std::uint32_t& capacity);
  // Gives back a block from `allocateBlock` of that capacity.
  void recycle(void* block, std::size_t itemSize, std::uint32_t capacity);

  // Grows a block from `allocate` of `oldSize` bytes to `newSize` in place
  // when it is the last one handed out and its chunk has room; returns
  // whether it did.
  bool extendInPlace(void* block, std::size_t oldSize, std::size_t newSize, Region region) {
    const std::size_t oldRounded = roundUp(oldSize, region);
    const std::size_t newRounded = roundUp(newSize, region);
    Bump& b = bumps_[region];
    if (static_cast<char*>(block) + oldRounded != b.next) return false;
    if (static_cast<std::size_t>(b.end - static_cast<char*>(block)) < newRounded) [[unlikely]] {
      if (static_cast<std::size_t>(b.limit - static_cast<char*>(block)) < newRounded) return false;
      touchUpTo(b, static_cast<char*>(block) + newRounded);
    }
    b.next = static_cast<char*>(block) + newRounded;
    return true;
  }

  // A view of `bytes`, which lie in storage of this arena's group, that
  // may be read `kReadSlack` bytes past its end (defined in the tree's
  // padded_view.h).
  PaddedView padded(std::string_view bytes) const;
  // Whether `bytes` lie in one allocation of this arena's group, the
  // check of debug builds behind `padded`.
  bool holds(std::string_view bytes) const;

  // Bytes taken from the system for chunks, by the whole group.
  std::size_t bytesReserved();
  // Bytes handed out by the group, padding included, minus recycled blocks.
  std::size_t bytesUsed();

 private:
  friend class detail::ArenaCount;
  XmlArena() = default;
  ~XmlArena();
  XmlArena(const XmlArena&) = delete;
  XmlArena& operator=(const XmlArena&) = delete;
  void destroy();
  static std::size_t roundUp(std::size_t size, Region region) {
    return (size + alignmentOf(region) - 1) & ~(alignmentOf(region) - 1);
  }
  // A region's current chunk: allocations are bumped from `next` up to
  // `end`, the part of the chunk already written to; `limit` is where the
  // chunk's room ends (its read slack behind it).
  struct Bump {
    char* next = nullptr;
    char* end = nullptr;
    char* limit = nullptr;
    std::size_t chunkSize = 8 * 1024;
  };
  void* allocateSlow(std::size_t size, Bump& b);
  // Makes the chunk's bytes up to `until` (at most `limit`) usable by
  // moving `end` on, touching the memory in steps.
  static void touchUpTo(Bump& b, char* until);

  Bump bumps_[4];
  std::size_t reserved_ = 0;
  std::size_t recycled_ = 0;
  // Every block taken from the system, with its size.
  struct Chunk {
    char* start;
    std::size_t size;
    bool mapped;  // from mmap, not malloc
  };
  std::vector<Chunk> chunks_;
  // Kept for the group by its root; merging drops it.
  std::unique_ptr<ElementIndex> index_;
  // At a root: the other arenas of the group, freed with it.
  std::vector<XmlArena*> members_;
  std::unordered_map<const void*, std::int64_t> clientData_;
  // Free blocks by size in bytes, as a power of two exponent; each block's
  // first word links to the next.
  void* freeBlocks_[48] = {};
};

// The arena of an `ArenaRef` (for handles see handle_access.h).
inline XmlArena* arenaOf(const detail::ArenaRef& r) { return static_cast<XmlArena*>(r.get()); }
inline XmlArena* arenaOf(detail::ArenaCount* a) { return static_cast<XmlArena*>(a); }

}  // namespace scraper
