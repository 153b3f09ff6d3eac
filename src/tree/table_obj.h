// The layout of a string table (internal to the tree module).
//
// Only occupied slots are stored, as packed records: the key's head (below),
// the value length as a 7-bit varint, then the key and value bytes. A key
// that is one of the shared attribute names (shared_names.h) is stored as
// its number in the head, without its bytes. A table's
// body is small or large, as its first byte says:
// - small (odd first byte, 1 | mode << 1): up to 8 keys, always 64 slots;
//   the second byte counts the keys and the records follow, sorted by slot
//   index, each led by its slot number;
// - large (even first byte, a `LargeTable`): adds a slot-to-record index.
// A table is one block of at least 8 bytes, 8-aligned. A new table keeps
// its small body in the block itself, so most tables cost two bytes more
// than their records. Once the body has to move (it grew where the block
// could not, or became large), the block's first word holds the body's
// address instead, stored low byte first: an 8-aligned address makes that
// byte even.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>

#include "byte_copy.h"
#include "handle_access.h"
#include "murmur_hash.h"
#include "scraper/tree/strtabs.h"
#include "shared_names.h"

namespace scraper {

inline constexpr std::uint32_t kSmallTableKeys = 8;
inline constexpr std::uint32_t kSmallTableSlots = 64;
// The first byte of a small body has this bit; that of an address or a
// `LargeTable` does not.
inline constexpr std::uint8_t kSmallBody = 1;
// A small body's mode and key count, before its records.
inline constexpr std::size_t kSmallHead = 2;

struct alignas(8) StringTableObj {
  // The start of the block: a small body, or the address of the body.
  std::uint8_t block[8];
};
static_assert(sizeof(void*) <= sizeof(StringTableObj) &&
                  XmlArena::alignmentOf(XmlArena::kPayload) >= sizeof(StringTableObj),
              "every table's block holds an address, whose first byte is even");

struct LargeTable {
  std::uint8_t head;  // mode << 1: even, unlike a small body's first byte
  std::uint8_t capacityLog;
  std::uint32_t counter;
  // Per slot: 1 + the offset of its record in `records`, or 0 when free.
  std::uint32_t* slotIndex;
  // Records in insertion order; a replaced value leaves its old record
  // unreferenced behind.
  std::uint8_t* records;
  std::uint32_t recordsLen;
  std::uint32_t recordsCapacity;
};

// The body of `t`: the block itself, or where its first word points.
inline std::uint8_t* bodyOf(StringTableObj& t) {
  if ((t.block[0] & kSmallBody) != 0) [[likely]]
    return t.block;
  std::uintptr_t address = 0;
  for (std::size_t i = sizeof address; i-- > 0;) address = (address << 8) | t.block[i];
  return reinterpret_cast<std::uint8_t*>(address);
}
inline const std::uint8_t* bodyOf(const StringTableObj& t) {
  return bodyOf(const_cast<StringTableObj&>(t));
}

// Makes `body` (8-aligned, from the table's group) the body of `t`.
inline void setBody(StringTableObj& t, void* body) {
  if (body == t.block) return;
  auto address = reinterpret_cast<std::uintptr_t>(body);
  for (std::size_t i = 0; i < sizeof address; ++i) {
    t.block[i] = static_cast<std::uint8_t>(address);
    address >>= 8;
  }
}

inline bool isSmallBody(const std::uint8_t* body) {
  return (body[0] & kSmallBody) != 0;
}
inline TableMode modeOfBody(const std::uint8_t* body) {
  return static_cast<TableMode>(body[0] >> 1);
}

const std::uint8_t* getVarint(const std::uint8_t* p, std::uint32_t& v);

// A record's key head, its first byte: below 0x40, the length of the key,
// whose bytes follow the value length; from 0x40 to 0x7F, the shared
// attribute name numbered head - 0x3F, whose bytes are not stored; from
// 0x80 on, the first byte of a varint of the key's length, then at least
// 64 (a length from 64 to 127 takes two bytes, the second 0). A key that is
// a shared name is always stored as its number.
inline constexpr std::uint32_t kSharedKeyHead = 0x40;

// The one-byte head of `key` whose shared attribute name number is
// `shared`; `keyHasShortHead` must hold.
inline std::uint8_t shortKeyHead(std::string_view key, std::uint8_t shared) {
  return static_cast<std::uint8_t>(shared != 0 ? kSharedKeyHead - 1 + shared : key.size());
}
inline bool keyHasShortHead(std::string_view key, std::uint8_t shared) {
  return shared != 0 || key.size() < kSharedKeyHead;
}
// The bytes of `key` that its record stores.
inline std::size_t storedKeySize(std::string_view key, std::uint8_t shared) {
  return shared != 0 ? 0 : key.size();
}

struct Record {
  std::string_view key;
  std::string_view value;
  const std::uint8_t* end;
};

// readRecord for a record with a key head or value length of two varint
// bytes or more.
Record readLongRecord(const std::uint8_t* p);

// A record without its slot byte: key head, value length, key, value.
// Nearly every head and length fits one byte: that case is decoded here,
// without a loop, and the walks over records keep their lengths in
// registers.
inline Record readRecord(const std::uint8_t* p) {
  const std::uint32_t head = p[0];
  const std::uint32_t valueLen = p[1];
  if (((head | valueLen) & 0x80) != 0) [[unlikely]]
    return readLongRecord(p);
  const char* bytes = reinterpret_cast<const char*>(p + 2);
  if (head >= kSharedKeyHead) {
    return Record{sharedAttrName(static_cast<std::uint8_t>(head - (kSharedKeyHead - 1))),
                  {bytes, valueLen},
                  p + 2 + valueLen};
  }
  return Record{{bytes, head}, {bytes + head, valueLen}, p + 2 + head + valueLen};
}

// The number of keys of a small body.
inline std::uint32_t smallCount(const std::uint8_t* body) {
  return body[1];
}

// A new empty table of `mode` allocated from `arena`, a group's root.
// Inline: a reader makes one for every tag with attributes.
inline StringTableObj* newTableObj(XmlArena& arena, TableMode mode) {
  // The block ends the region's allocations, so that the first puts of a
  // builder can grow it in place.
  auto* t = static_cast<StringTableObj*>(arena.allocate(kSmallHead, XmlArena::kPayload));
  t->block[0] = static_cast<std::uint8_t>(kSmallBody | static_cast<std::uint8_t>(mode) << 1);
  t->block[1] = 0;
  return t;
}
// Where a key goes in a small table: its probe's start, smallHome(key),
// and its shared attribute name number, sharedAttrNameNumber(key).
struct KeyPlace {
  std::uint32_t home;
  std::uint8_t shared;
};

// A new case-sensitive table holding `key` = `value` at `place` (see
// KeyPlace), allocated from `arena`, a group's root; null, having
// allocated nothing, when the key's head or the value's length needs more
// than one byte. Inline: a reader makes one for nearly every tag with
// attributes.
inline StringTableObj* newTableWith(XmlArena& arena, std::string_view key, KeyPlace place,
                                    std::string_view value) {
  if (!keyHasShortHead(key, place.shared) || value.size() >= 0x80) [[unlikely]]
    return nullptr;
  const std::size_t keySize = storedKeySize(key, place.shared);
  // The record runs on past the eight bytes of the block: written through
  // the allocation, not through the block's array.
  auto* const b = static_cast<std::uint8_t*>(
      arena.allocate(kSmallHead + 3 + keySize + value.size(), XmlArena::kPayload));
  b[0] = static_cast<std::uint8_t>(kSmallBody |
                                   static_cast<std::uint8_t>(TableMode::tmCaseSensitive) << 1);
  b[1] = 1;
  b[2] = static_cast<std::uint8_t>(place.home);
  b[3] = shortKeyHead(key, place.shared);
  b[4] = static_cast<std::uint8_t>(value.size());
  copyBytes(reinterpret_cast<char*>(b + 5), key.data(), keySize);
  copyBytes(reinterpret_cast<char*>(b + 5 + keySize), value.data(), value.size());
  return reinterpret_cast<StringTableObj*>(b);
}
// A new empty table of 64 slots allocated from `arena`, a group's root.
StringTable newStringTableIn(XmlArena* arena, TableMode mode);
// hasKey on a present table.
bool tableHolds(const StringTableObj& t, std::string_view key);
// getValue on a present table.
std::optional<std::string_view> tableValue(const StringTableObj& t, std::string_view key);
// visitEntries on a present table.
void visitTable(const StringTableObj& t,
                void (*visit)(void* context, std::string_view key, std::string_view value),
                void* context);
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

// The slots of a small body's records as bits of `used`, the last of them
// in `lastSlot` and the body's end in `end`; false, as soon as it is found,
// when one record's key has the bytes of `key`, whose shared attribute name
// number is `shared`. Records are compared by their heads first: a shared
// name is always stored as its number.
inline bool smallSlotsWithout(const std::uint8_t* body, std::string_view key, std::uint8_t shared,
                              std::uint64_t& used, std::uint32_t& lastSlot,
                              const std::uint8_t*& end) {
  used = 0;
  lastSlot = 0;
  // The one-byte head of a record of this key; 0x80, which no one-byte
  // head is, when the key's head is longer.
  const std::uint32_t same = keyHasShortHead(key, shared) ? shortKeyHead(key, shared) : 0x80;
  const std::uint8_t* p = body + kSmallHead;
  for (std::uint32_t n = smallCount(body); n > 0; --n) {
    const std::uint8_t* const r = p + 1;
    const std::uint32_t head = r[0];
    const std::uint32_t valueLen = r[1];
    const std::uint8_t* next;
    if (((head | valueLen) & 0x80) != 0) [[unlikely]] {
      const Record longer = readLongRecord(r);
      if (sameBytes(longer.key, key)) return false;
      next = longer.end;
    } else {
      if (head == same &&
          (shared != 0 || sameBytes({reinterpret_cast<const char*>(r + 2), head}, key)))
        return false;
      next = r + 2 + (head < kSharedKeyHead ? head : 0) + valueLen;
    }
    used |= std::uint64_t{1} << *p;
    lastSlot = *p;
    p = next;
  }
  end = p;
  return true;
}

// The slot a key's probe in a small table starts at.
inline std::uint32_t smallHome(std::string_view key) {
  return murmurHashInline(key) & (kSmallTableSlots - 1);
}

// Where a key new to a small table goes: the first free slot from its
// `home` (smallHome) on, wrapping, since no key the probe passes can be the
// same. `used` holds the table's slots, one of which at least is free.
inline std::uint32_t freeSmallSlot(std::uint32_t home, std::uint64_t used) {
  const auto skipped =
      static_cast<std::uint32_t>(std::countr_one(std::rotr(used, static_cast<int>(home))));
  return (home + skipped) & (kSmallTableSlots - 1);
}

// Replaces `oldSize` bytes at `offset` of a small body of `bodyLen` bytes
// by a record for slot `h`, and adds `added` (0 or 1) to its key count;
// the key or value may lie in the table itself.
void spliceSmall(StringTableObj& t, XmlArena& arena, std::size_t bodyLen, std::size_t offset,
                 std::size_t oldSize, std::uint32_t h, std::string_view key,
                 std::string_view value, std::uint8_t added);

// Whether `bytes` lies in the `len` bytes at `body`.
inline bool inBody(const std::uint8_t* body, std::size_t len, std::string_view bytes) {
  const auto* first = reinterpret_cast<const char*>(body);
  const auto* last = first + len;
  return bytes.data() < last && bytes.data() + bytes.size() > first;
}

// Inserts the record of a key new to a small table with room for it into
// slot `h`, which is free, keeping the records in slot order, and counts
// the key; `shared` is sharedAttrNameNumber(key), `end` is where the body
// ends, and `last` says that `h` is above every slot in use. The usual
// case, a one-byte key head and value length and a body that ends its
// chunk's allocations, grows in place here; any other goes through
// `spliceSmall`.
[[gnu::always_inline]] inline void insertSmall(StringTableObj& t, XmlArena& arena,
                                               std::uint32_t h, std::string_view key,
                                               std::uint8_t shared, std::string_view value,
                                               bool last, const std::uint8_t* end) {
  std::uint8_t* const body = bodyOf(t);
  const std::size_t bodyLen = static_cast<std::size_t>(end - body);
  std::uint8_t* at = body + bodyLen;
  if (!last) {
    at = body + kSmallHead;
    while (at < end && *at < h) at = const_cast<std::uint8_t*>(readRecord(at + 1).end);
  }
  const std::size_t keySize = storedKeySize(key, shared);
  const std::size_t size = 3 + keySize + value.size();
  // Moving the records behind the new one must not move the bytes being
  // copied.
  if (keyHasShortHead(key, shared) && value.size() < 0x80 &&
      (at == end || (!inBody(body, bodyLen, key) && !inBody(body, bodyLen, value))) &&
      arena.extendInPlace(body, bodyLen, bodyLen + size, XmlArena::kPayload)) {
    if (at != end) std::memmove(at + size, at, static_cast<std::size_t>(end - at));
    at[0] = static_cast<std::uint8_t>(h);
    at[1] = shortKeyHead(key, shared);
    at[2] = static_cast<std::uint8_t>(value.size());
    copyBytes(reinterpret_cast<char*>(at + 3), key.data(), keySize);
    copyBytes(reinterpret_cast<char*>(at + 3 + keySize), value.data(), value.size());
    ++body[1];
    return;
  }
  spliceSmall(t, arena, bodyLen, static_cast<std::size_t>(at - body), 0, h, key, value, 1);
}

// `putInto` for the put that most of a page's attributes are: a key new to
// a small case-sensitive table with room for it. Returns false, having
// changed nothing, for any other put. `place()` gives the key's KeyPlace.
template <class Place>
[[gnu::always_inline]] inline bool putNewSmall(StringTableObj& t, XmlArena& arena,
                                               std::string_view key, std::string_view value,
                                               Place place) {
  const std::uint8_t* const body = bodyOf(t);
  if (body[0] != (kSmallBody | static_cast<std::uint8_t>(TableMode::tmCaseSensitive) << 1))
    return false;
  if (smallCount(body) >= kSmallTableKeys) return false;
  std::uint64_t used;
  std::uint32_t lastSlot;
  const std::uint8_t* end;
  const KeyPlace p = place();
  if (!smallSlotsWithout(body, key, p.shared, used, lastSlot, end)) return false;
  const std::uint32_t h = freeSmallSlot(p.home, used);
  insertSmall(t, arena, h, key, p.shared, value, used == 0 || h > lastSlot, end);
  return true;
}
[[gnu::always_inline]] inline bool putNewSmall(StringTableObj& t, XmlArena& arena,
                                               std::string_view key, std::string_view value) {
  return putNewSmall(t, arena, key, value,
                     [key] { return KeyPlace{smallHome(key), sharedAttrNameNumber(key)}; });
}

// Calls `f(key, value)` for each entry in ascending slot index.
template <class F>
void forEachRecord(const StringTableObj& t, F&& f) {
  const std::uint8_t* const body = bodyOf(t);
  if (isSmallBody(body)) {
    const std::uint8_t* p = body + kSmallHead;
    for (std::uint32_t n = smallCount(body); n > 0; --n) {
      const Record r = readRecord(p + 1);
      f(r.key, r.value);
      p = r.end;
    }
    return;
  }
  const LargeTable& l = *reinterpret_cast<const LargeTable*>(body);
  const std::uint32_t capacity = std::uint32_t{1} << l.capacityLog;
  for (std::uint32_t s = 0; s < capacity; ++s) {
    if (const std::uint32_t idx = l.slotIndex[s]) {
      const Record r = readRecord(l.records + idx - 1);
      f(r.key, r.value);
    }
  }
}

}  // namespace scraper
