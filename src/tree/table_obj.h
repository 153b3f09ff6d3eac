// The layout of a string table (internal to the tree module).
//
// Only occupied slots are stored, as packed records: the key length and the
// value length as 7-bit varints, then the key and value bytes. A small
// table (up to 8 keys, always 64 slots) keeps its records sorted by slot
// index, each led by its slot number, right behind one mode byte. A larger
// one points to a `LargeTable` that adds a slot-to-record index.
#pragma once

#include <cstdint>
#include <string_view>

#include "tree/strtabs.h"

namespace scraper {

inline constexpr std::uint32_t kSmallTableKeys = 8;

struct StringTableObj {
  // Small: the mode byte, then the records. Large: a `LargeTable`.
  std::uint8_t* data;
  // Small: bytes used in `data`.
  std::uint32_t dataLen;
  std::uint32_t counter;
};

struct LargeTable {
  TableMode mode;  // first, like the mode byte of a small table
  std::uint8_t capacityLog;
  // Per slot: 1 + the offset of its record in `records`, or 0 when free.
  std::uint32_t* slotIndex;
  // Records in insertion order; a replaced value leaves its old record
  // unreferenced behind.
  std::uint8_t* records;
  std::uint32_t recordsLen;
  std::uint32_t recordsCapacity;
};

}  // namespace scraper
