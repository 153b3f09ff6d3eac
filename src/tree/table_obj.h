// The layout of a string table (internal to the tree module).
#pragma once

#include <cstdint>
#include <string_view>

#include "tree/strtabs.h"

namespace scraper {

// One occupied slot: key and value bytes stored back to back.
struct TableEntry {
  const char* bytes;
  std::uint32_t keyLen;
  std::uint32_t valueLen;
  std::string_view key() const { return {bytes, keyLen}; }
  std::string_view value() const { return {bytes + keyLen, valueLen}; }
};

// Tables of up to this many keys keep their entries sorted by slot with the
// slot numbers inline; larger ones index the slots.
inline constexpr std::uint32_t kSmallTableKeys = 8;

struct StringTableObj {
  // Small: sorted by slot index. Large: in insertion order.
  TableEntry* entries;
  union {
    // Small: the slot index of each entry (capacity is 64 while small).
    std::uint8_t smallSlots[kSmallTableKeys];
    // Large: per slot, 1 + the index of its entry, or 0 for a free slot.
    std::uint32_t* slotIndex;
  };
  std::uint32_t counter;
  std::uint32_t entryCapacity;
  std::uint8_t capacityLog;
  TableMode mode;
};

}  // namespace scraper
