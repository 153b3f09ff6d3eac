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

const std::uint8_t* getVarint(const std::uint8_t* p, std::uint32_t& v);

struct Record {
  std::string_view key;
  std::string_view value;
  const std::uint8_t* end;
};

// A record without its slot byte: key length, value length, key, value.
inline Record readRecord(const std::uint8_t* p) {
  std::uint32_t keyLen = *p;
  if (keyLen < 0x80) {
    ++p;
  } else {
    p = getVarint(p, keyLen);
  }
  std::uint32_t valueLen = *p;
  if (valueLen < 0x80) {
    ++p;
  } else {
    p = getVarint(p, valueLen);
  }
  const char* bytes = reinterpret_cast<const char*>(p);
  return Record{{bytes, keyLen}, {bytes + keyLen, valueLen}, p + keyLen + valueLen};
}

inline bool isSmall(const StringTableObj& t) {
  return t.counter <= kSmallTableKeys;
}

// Calls `f(key, value)` for each entry in ascending slot index.
template <class F>
void forEachRecord(const StringTableObj& t, F&& f) {
  if (isSmall(t)) {
    const std::uint8_t* const end = t.data + t.dataLen;
    for (const std::uint8_t* p = t.data + 1; p < end;) {
      const Record r = readRecord(p + 1);
      f(r.key, r.value);
      p = r.end;
    }
    return;
  }
  const LargeTable& l = *reinterpret_cast<const LargeTable*>(t.data);
  const std::uint32_t capacity = std::uint32_t{1} << l.capacityLog;
  for (std::uint32_t s = 0; s < capacity; ++s) {
    if (const std::uint32_t idx = l.slotIndex[s]) {
      const Record r = readRecord(l.records + idx - 1);
      f(r.key, r.value);
    }
  }
}

}  // namespace scraper
