// The element index of a tree written in document order (internal to the
// tree module).
//
// A tree writer numbers its elements as it makes them. While every element
// is followed, in that numbering, by exactly its descendants, a search
// below an element need not walk the tree: the elements below it are the
// `descendants` numbers after its own. The index keeps, per number, a
// one-byte key of the element's tag and where the element lies, so such a
// search reads a byte per element and touches only elements whose key is
// the name's.
//
// This type owns that rule: it numbers the elements, checks each finished
// element's children against the order, answers look-ups, and is the one
// place where the index stops being valid (`invalidate`). Once invalid it
// is never valid again; searches then walk the tree.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "node_obj.h"

namespace scraper {

class ElementIndex {
 public:
  // True while look-ups may be made.
  bool valid() const { return valid_; }
  // Drops the index for good: called by every change of the group other
  // than a writer's own, and by the index itself when the order breaks.
  void invalidate();

  // Numbers `e`, just made by the writer with `tag`, as the next element.
  void add(XmlElementObj& e, std::string_view tag) {
    if (!valid_) return;
    e.order = static_cast<std::uint32_t>(count_);
    const char* at = reinterpret_cast<const char*>(&e);
    // Read unsigned, an element below the base lies as far out as one past the end.
    if (base_ == nullptr || static_cast<std::size_t>(at - base_) >= kSegmentBytes) [[unlikely]] {
      startSegment(at);
      if (!valid_) return;
    }
    if (count_ == capacity_) [[unlikely]]
      grow();
    keys_[count_] = keyOf(tag);
    places_[count_] = segmentBits_ | static_cast<std::uint32_t>((at - base_) >> 3);
    // Numbers are 32 bits: the last one is never handed out.
    if (++count_ == UINT32_MAX) invalidate();
  }

  // Records that `e` was given the `n` children `kids` at once, and drops
  // the index unless they are in document order: the element children
  // follow one another, each with its own descendants, right behind `e`.
  void close(XmlElementObj& e, const KidRef* kids, std::size_t n) {
    if (!valid_) return;
    std::uint32_t next = e.order + 1;
    bool inOrder = true;
    for (std::size_t i = 0; i < n; ++i) {
      if (kidKind(kids[i]) != NodeKind::xnElement) continue;
      const XmlElementObj* k = asElement(kidNode(kids[i]));
      inOrder = inOrder && k->order == next;
      next = k->order + k->descendants + 1;
    }
    e.descendants = next - e.order - 1;
    if (!inOrder) invalidate();
  }

  // Calls `visit(element)` for each element below `e` whose tag key is that
  // of `name`, in document order. The index must be valid.
  template <class F>
  void forEachCandidate(const XmlElementObj& e, std::string_view name, F&& visit) const {
    const std::uint8_t* keys = keys_.get();
    const std::uint8_t key = keyOf(name);
    std::uint32_t n = e.order + 1;
    const std::uint32_t end = n + e.descendants;
#if defined(__SSE2__)
    const __m128i wanted = _mm_set1_epi8(static_cast<char>(key));
    for (; n + 16 <= end; n += 16) {
      const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(keys + n));
      for (auto hits = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, wanted)));
           hits != 0; hits &= hits - 1)
        visit(elementAt(n + static_cast<std::uint32_t>(__builtin_ctz(hits))));
    }
#endif
    for (; n < end; ++n) {
      if (keys[n] == key) visit(elementAt(n));
    }
  }

 private:
  // The one-byte key of a tag: equal tags have equal keys; a search
  // compares the tag itself where the key matches.
  static std::uint8_t keyOf(std::string_view tag) {
    if (tag.empty()) return 0;
    const auto first = static_cast<unsigned>(static_cast<unsigned char>(tag.front()));
    const auto last = static_cast<unsigned>(static_cast<unsigned char>(tag.back()));
    return static_cast<std::uint8_t>(first ^ (last << 1) ^ (tag.size() << 5));
  }

  const XmlElementObj* elementAt(std::uint32_t n) const {
    const std::uint32_t place = places_[n];
    return reinterpret_cast<const XmlElementObj*>(
        segments_[place >> kOffsetBits] +
        (static_cast<std::size_t>(place & ((1u << kOffsetBits) - 1)) << 3));
  }

  void startSegment(const char* at);
  void grow();

  // A place: its segment's number, then its offset from the segment's base
  // in 8-byte units (elements are 8-byte aligned). A segment spans 2 MB,
  // the largest chunk, so a chunk's elements need one or two.
  static constexpr unsigned kOffsetBits = 18;
  static constexpr std::size_t kSegmentBytes = std::size_t{8} << kOffsetBits;

  bool valid_ = true;
  // `count_` entries of room for `capacity_`.
  std::unique_ptr<std::uint8_t[]> keys_;
  std::unique_ptr<std::uint32_t[]> places_;
  std::size_t count_ = 0;
  std::size_t capacity_ = 0;
  // The segments' bases; new places are in the last one, at `base_`, whose
  // number `segmentBits_` holds shifted into place.
  std::vector<const char*> segments_;
  const char* base_ = nullptr;
  std::uint32_t segmentBits_ = 0;
};

}  // namespace scraper
