// The layout of a string table (internal to the tree module).
//
// Only occupied slots are stored, as packed records: the key length and the
// value length as 7-bit varints, then the key and value bytes. A small
// table (up to 8 keys, always 64 slots) keeps its records sorted by slot
// index, each led by its slot number, right behind one mode byte. A larger
// one points to a `LargeTable` that adds a slot-to-record index.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "byte_copy.h"
#include "murmur_hash.h"
#include "scraper/tree/arena.h"
#include "scraper/tree/strtabs.h"

namespace scraper {

inline constexpr std::uint32_t kSmallTableKeys = 8;
inline constexpr std::uint32_t kSmallTableSlots = 64;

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

// readRecord for a record with a length of two varint bytes or more.
Record readLongRecord(const std::uint8_t* p);

// A record without its slot byte: key length, value length, key, value.
// Nearly every length fits one byte: that case is decoded here, without a
// loop, and the walks over records keep their lengths in registers.
inline Record readRecord(const std::uint8_t* p) {
  const std::uint32_t keyLen = p[0];
  const std::uint32_t valueLen = p[1];
  if (((keyLen | valueLen) & 0x80) != 0) [[unlikely]]
    return readLongRecord(p);
  const char* bytes = reinterpret_cast<const char*>(p + 2);
  return Record{{bytes, keyLen}, {bytes + keyLen, valueLen}, p + 2 + keyLen + valueLen};
}

inline bool isSmall(const StringTableObj& t) {
  return t.counter <= kSmallTableKeys;
}

// A new empty table of `mode` allocated from `arena`, a group's root.
// Inline: a reader makes one for every tag with attributes.
inline StringTableObj* newTableObj(XmlArena& arena, TableMode mode) {
  // The mode byte comes right after the header, in the same block, so that
  // the first puts of a builder can grow it in place.
  auto* t =
      static_cast<StringTableObj*>(arena.allocate(sizeof(StringTableObj) + 1, XmlArena::kPayload));
  t->data = reinterpret_cast<std::uint8_t*>(t + 1);
  t->data[0] = static_cast<std::uint8_t>(mode);
  t->dataLen = 1;
  t->counter = 0;
  return t;
}
// A new empty table of 64 slots allocated from `arena`, a group's root.
StringTable newStringTableIn(XmlArena* arena, TableMode mode);
// hasKey on a present table.
bool tableHolds(const StringTableObj& t, std::string_view key);
// `put` on a table of the group whose root is `arena`.
void putInto(StringTableObj& t, XmlArena& arena, std::string_view key, std::string_view value);

// Whether the bytes of `a` and `b` are equal; keys are short, so a byte
// loop beats a library call.
inline bool sameBytes(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

// The slots of a small table's records as bits of `used`, and the last of
// them in `lastSlot`; false, as soon as it is found, when one record's key
// has the bytes of `key`.
inline bool smallSlotsWithout(const StringTableObj& t, std::string_view key, std::uint64_t& used,
                              std::uint32_t& lastSlot) {
  used = 0;
  lastSlot = 0;
  const std::uint8_t* const end = t.data + t.dataLen;
  for (const std::uint8_t* p = t.data + 1; p < end;) {
    const Record r = readRecord(p + 1);
    if (sameBytes(r.key, key)) return false;
    used |= std::uint64_t{1} << *p;
    lastSlot = *p;
    p = r.end;
  }
  return true;
}

// Where a key new to a small table goes: the first free slot from its home
// on (wrapping), since no key the probe passes can be the same. `used`
// holds the table's slots, one of which at least is free.
inline std::uint32_t freeSmallSlot(std::string_view key, std::uint64_t used) {
  const std::uint32_t home = murmurHashInline(key) & (kSmallTableSlots - 1);
  const auto skipped =
      static_cast<std::uint32_t>(std::countr_one(std::rotr(used, static_cast<int>(home))));
  return (home + skipped) & (kSmallTableSlots - 1);
}

// Replaces `oldSize` bytes at `offset` of a small table's data by a record
// for slot `h`; the key or value may lie in the table itself.
void spliceSmall(StringTableObj& t, XmlArena& arena, std::size_t offset, std::size_t oldSize,
                 std::uint32_t h, std::string_view key, std::string_view value);

// Whether `bytes` lies in the table's data.
inline bool inTable(const StringTableObj& t, std::string_view bytes) {
  const auto* first = reinterpret_cast<const char*>(t.data);
  const auto* last = first + t.dataLen;
  return bytes.data() < last && bytes.data() + bytes.size() > first;
}

// Inserts the record of a key new to a small table with room for it into
// slot `h`, which is free, keeping the records in slot order; `last` says
// that `h` is above every slot in use. The usual case, one-byte lengths and
// a table whose bytes end its chunk's allocations, grows in place here;
// any other goes through `spliceSmall`. The caller counts the key.
[[gnu::always_inline]] inline void insertSmall(StringTableObj& t, XmlArena& arena,
                                               std::uint32_t h, std::string_view key,
                                               std::string_view value, bool last) {
  std::uint8_t* const end = t.data + t.dataLen;
  std::uint8_t* at = end;
  if (!last) {
    at = t.data + 1;
    while (at < end && *at < h) at = const_cast<std::uint8_t*>(readRecord(at + 1).end);
  }
  const std::size_t size = 3 + key.size() + value.size();
  // Moving the records behind the new one must not move the bytes being
  // copied.
  if (key.size() < 0x80 && value.size() < 0x80 &&
      (at == end || (!inTable(t, key) && !inTable(t, value))) &&
      arena.extendInPlace(t.data, t.dataLen, t.dataLen + size, XmlArena::kPayload)) {
    if (at != end) std::memmove(at + size, at, static_cast<std::size_t>(end - at));
    at[0] = static_cast<std::uint8_t>(h);
    at[1] = static_cast<std::uint8_t>(key.size());
    at[2] = static_cast<std::uint8_t>(value.size());
    copyBytes(reinterpret_cast<char*>(at + 3), key.data(), key.size());
    copyBytes(reinterpret_cast<char*>(at + 3 + key.size()), value.data(), value.size());
    t.dataLen = static_cast<std::uint32_t>(t.dataLen + size);
    return;
  }
  spliceSmall(t, arena, static_cast<std::size_t>(at - t.data), 0, h, key, value);
}

// `putInto` for the put that most of a page's attributes are: a key new to
// a small case-sensitive table with room for it. Returns false, having
// changed nothing, for any other put.
[[gnu::always_inline]] inline bool putNewSmall(StringTableObj& t, XmlArena& arena,
                                               std::string_view key, std::string_view value) {
  if (t.counter >= kSmallTableKeys) return false;
  if (static_cast<TableMode>(t.data[0]) != TableMode::tmCaseSensitive) return false;
  std::uint64_t used;
  std::uint32_t lastSlot;
  if (!smallSlotsWithout(t, key, used, lastSlot)) return false;
  const std::uint32_t h = freeSmallSlot(key, used);
  insertSmall(t, arena, h, key, value, used == 0 || h > lastSlot);
  ++t.counter;
  return true;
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
