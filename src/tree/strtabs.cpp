#include "scraper/tree/strtabs.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <string>

#include "byte_copy.h"
#include "murmur_hash.h"
#include "scraper/runtime/detail/raise.h"
#include "scraper/runtime/error.h"
#include "table_obj.h"

namespace scraper {

namespace {

constexpr std::uint8_t kStartCapacityLog = 6;  // 64 slots
constexpr std::uint32_t kSmallMask = kSmallTableSlots - 1;

std::uint64_t myhash(TableMode mode, std::string_view key) {
  switch (mode) {
    case TableMode::tmCaseSensitive:
      return murmurHashInline(key);
    case TableMode::tmIgnoreCase:
      return hashIgnoreCase(key);
    case TableMode::tmIgnoreStyle:
      return hashIgnoreStyle(key);
  }
  return murmurHash(key);
}

bool myCmp(TableMode mode, std::string_view a, std::string_view b) {
  switch (mode) {
    case TableMode::tmCaseSensitive:
      return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size()) == 0);
    case TableMode::tmIgnoreCase:
      return a.size() == b.size() && cmpIgnoreCase(a, b) == 0;
    case TableMode::tmIgnoreStyle:
      return cmpIgnoreStyle(a, b) == 0;
  }
  return false;
}

std::uint32_t nextTry(std::uint32_t h, std::uint32_t mask) {
  return (h + 1) & mask;
}

bool mustRehash(std::int64_t length, std::int64_t counter) {
  SCRAPER_ASSERT_TEXT(length > counter, "length > counter", "");
  return length * 2 < counter * 3 || length - counter < 4;
}

// ---- Records ----

std::size_t varintSize(std::uint32_t v) {
  std::size_t n = 1;
  while (v >= 0x80) {
    v >>= 7;
    ++n;
  }
  return n;
}

std::uint8_t* putVarint(std::uint8_t* p, std::uint32_t v) {
  while (v >= 0x80) {
    *p++ = static_cast<std::uint8_t>(v | 0x80);
    v >>= 7;
  }
  *p++ = static_cast<std::uint8_t>(v);
  return p;
}

// The bytes of a key's head (see kSharedKeyHead) and stored bytes.
std::size_t keySize(std::string_view key) {
  if (sharedAttrNameNumber(key) != 0) return 1;
  if (key.size() < kSharedKeyHead) return 1 + key.size();
  return std::max<std::size_t>(2, varintSize(static_cast<std::uint32_t>(key.size()))) + key.size();
}

std::size_t recordSize(std::string_view key, std::string_view value) {
  return keySize(key) + varintSize(static_cast<std::uint32_t>(value.size())) + value.size();
}

std::uint8_t* writeRecord(std::uint8_t* p, std::string_view key, std::string_view value) {
  const std::uint8_t shared = sharedAttrNameNumber(key);
  const auto keyLen = static_cast<std::uint32_t>(key.size());
  if (keyHasShortHead(key, shared)) {
    *p++ = shortKeyHead(key, shared);
  } else {
    // A varint of at least two bytes, whose first has the high bit.
    *p++ = static_cast<std::uint8_t>(keyLen | 0x80);
    p = putVarint(p, keyLen >> 7);
  }
  p = putVarint(p, static_cast<std::uint32_t>(value.size()));
  const std::size_t stored = storedKeySize(key, shared);
  copyBytes(reinterpret_cast<char*>(p), key.data(), stored);
  p += stored;
  copyBytes(reinterpret_cast<char*>(p), value.data(), value.size());
  return p + value.size();
}

// ---- Table shape ----

TableMode modeOfLarge(const LargeTable& l) {
  return static_cast<TableMode>(l.head >> 1);
}
TableMode modeOf(const StringTableObj& t) {
  const std::uint8_t* body = bodyOf(t);
  return isSmallBody(body) ? modeOfBody(body)
                            : modeOfLarge(*reinterpret_cast<const LargeTable*>(body));
}
LargeTable& large(const StringTableObj& t) {
  return *reinterpret_cast<LargeTable*>(const_cast<std::uint8_t*>(bodyOf(t)));
}
bool isSmall(const StringTableObj& t) {
  return isSmallBody(bodyOf(t));
}
std::uint32_t counterOf(const StringTableObj& t) {
  const std::uint8_t* body = bodyOf(t);
  return isSmallBody(body) ? smallCount(body) : reinterpret_cast<const LargeTable*>(body)->counter;
}

std::uint32_t capacityOf(const StringTableObj& t) {
  return isSmall(t) ? kSmallMask + 1 : std::uint32_t{1} << large(t).capacityLog;
}

std::uint32_t homeSlot(TableMode mode, std::string_view key, std::uint32_t capacity) {
  return static_cast<std::uint32_t>(myhash(mode, key) & (capacity - 1));
}

// ---- Small tables: records sorted by slot, each led by its slot byte ----

const std::uint8_t* smallBegin(const std::uint8_t* body) {
  return body + kSmallHead;
}

// Where a small body ends.
const std::uint8_t* smallEnd(const std::uint8_t* body) {
  const std::uint8_t* p = smallBegin(body);
  for (std::uint32_t n = smallCount(body); n > 0; --n) p = readRecord(p + 1).end;
  return p;
}

// The record in slot `h`, or nullptr for a free slot.
const std::uint8_t* smallRecordAt(const std::uint8_t* body, std::uint32_t h) {
  const std::uint8_t* p = smallBegin(body);
  for (std::uint32_t n = smallCount(body); n > 0; --n, p = readRecord(p + 1).end) {
    if (*p == h) return p;
  }
  return nullptr;
}

// A body of `newLen` bytes holding the first `oldLen` bytes of `t`'s small
// body: that body grown in place, or a copy. The table still refers to the
// old body, which stays intact, until the caller hands the result to
// `setBody`.
std::uint8_t* resizeSmall(StringTableObj& t, XmlArena& arena, std::size_t oldLen,
                          std::size_t newLen) {
  SCRAPER_ASSERT_TEXT(newLen <= UINT32_MAX, "len(table) < 2^32", "");
  std::uint8_t* body = bodyOf(t);
  if (newLen <= oldLen || arena.extendInPlace(body, oldLen, newLen, XmlArena::kPayload))
    return body;
  auto* grown = static_cast<std::uint8_t*>(arena.allocate(newLen, XmlArena::kPayload));
  std::memcpy(grown, body, oldLen);
  return grown;
}

// spliceSmall where the record does not go last: the key or value may
// point into this table, which the move below can overwrite, so the record
// is built aside first (on the stack when short).
void spliceSmallAside(StringTableObj& t, XmlArena& arena, std::size_t oldLen, std::size_t offset,
                      std::size_t oldSize, std::uint32_t h, std::string_view key,
                      std::string_view value, std::uint8_t added) {
  const std::size_t newSize = 1 + recordSize(key, value);
  const std::size_t tail = oldLen - offset - oldSize;
  std::uint8_t shortRecord[256];
  std::string longRecord;
  std::uint8_t* record = shortRecord;
  if (newSize > sizeof shortRecord) {
    longRecord.resize(newSize);
    record = reinterpret_cast<std::uint8_t*>(longRecord.data());
  }
  record[0] = static_cast<std::uint8_t>(h);
  writeRecord(record + 1, key, value);
  std::uint8_t* body = resizeSmall(t, arena, oldLen, oldLen + newSize - oldSize);
  std::memmove(body + offset + newSize, body + offset + oldSize, tail);
  std::memcpy(body + offset, record, newSize);
  body[1] = static_cast<std::uint8_t>(body[1] + added);
  setBody(t, body);
}

}  // namespace

void spliceSmall(StringTableObj& t, XmlArena& arena, std::size_t bodyLen, std::size_t offset,
                 std::size_t oldSize, std::uint32_t h, std::string_view key,
                 std::string_view value, std::uint8_t added) {
  if (offset == bodyLen && oldSize == 0) {
    // A new last record is written past every existing byte, and a body
    // that moved stays intact where it was until `setBody`, so a key or
    // value taken from this table is still readable while it is copied.
    std::uint8_t* body = resizeSmall(t, arena, bodyLen, bodyLen + 1 + recordSize(key, value));
    body[offset] = static_cast<std::uint8_t>(h);
    writeRecord(body + offset + 1, key, value);
    body[1] = static_cast<std::uint8_t>(body[1] + added);
    setBody(t, body);
    return;
  }
  spliceSmallAside(t, arena, bodyLen, offset, oldSize, h, key, value, added);
}

namespace {

// ---- Large tables: records in insertion order plus a slot index ----

std::uint32_t appendRecord(LargeTable& l, XmlArena& arena, std::string_view key,
                           std::string_view value) {
  const std::size_t size = recordSize(key, value);
  SCRAPER_ASSERT_TEXT(l.recordsLen + size <= UINT32_MAX, "len(table) < 2^32", "");
  const std::uint32_t offset = l.recordsLen;
  if (offset + size > l.recordsCapacity) {
    std::size_t grownCapacity = 2 * (static_cast<std::size_t>(l.recordsCapacity) + size);
    if (grownCapacity > UINT32_MAX) grownCapacity = UINT32_MAX;
    if (l.records == nullptr ||
        !arena.extendInPlace(l.records, l.recordsCapacity, grownCapacity, XmlArena::kPayload)) {
      auto* grown = static_cast<std::uint8_t*>(arena.allocate(grownCapacity, XmlArena::kPayload));
      if (l.recordsLen > 0) std::memcpy(grown, l.records, l.recordsLen);
      l.records = grown;
    }
    l.recordsCapacity = static_cast<std::uint32_t>(grownCapacity);
  }
  // Written past every existing record, and a moved buffer leaves the old
  // one intact in the arena, so a key or value taken from this table stays
  // readable while it is copied.
  writeRecord(l.records + offset, key, value);
  l.recordsLen = static_cast<std::uint32_t>(offset + size);
  return offset;
}

std::uint32_t* newSlotIndex(XmlArena& arena, std::uint32_t capacity) {
  auto* index = static_cast<std::uint32_t*>(
      arena.allocate(sizeof(std::uint32_t) * capacity, XmlArena::kPayload));
  std::memset(index, 0, sizeof(std::uint32_t) * capacity);
  return index;
}

// A large body holding the keys of `t`'s full small body, each in its
// slot; the table keeps the small body until the caller hands the result
// to `setBody`.
LargeTable* makeLarge(const StringTableObj& t, XmlArena& arena) {
  const std::uint8_t* body = bodyOf(t);
  auto* l = static_cast<LargeTable*>(arena.allocate(sizeof(LargeTable), XmlArena::kPayload));
  *l = LargeTable{static_cast<std::uint8_t>(static_cast<std::uint8_t>(modeOfBody(body)) << 1),
                  kStartCapacityLog,
                  smallCount(body),
                  newSlotIndex(arena, kSmallMask + 1),
                  nullptr,
                  0,
                  0};
  const std::uint8_t* p = smallBegin(body);
  for (std::uint32_t n = smallCount(body); n > 0; --n) {
    const std::uint8_t slot = *p;
    Record r = readRecord(p + 1);
    l->slotIndex[slot] = appendRecord(*l, arena, r.key, r.value) + 1;
    p = r.end;
  }
  return l;
}

// Doubles the slots, placing the keys again in ascending order of their
// old slots.
void enlarge(LargeTable& l, XmlArena& arena) {
  const std::uint32_t oldCapacity = std::uint32_t{1} << l.capacityLog;
  const std::uint32_t newCapacity = oldCapacity * 2;
  std::uint32_t* fresh = newSlotIndex(arena, newCapacity);
  for (std::uint32_t s = 0; s < oldCapacity; ++s) {
    const std::uint32_t idx = l.slotIndex[s];
    if (idx == 0) continue;
    std::uint32_t h = homeSlot(modeOfLarge(l), readRecord(l.records + idx - 1).key, newCapacity);
    while (fresh[h] != 0) h = nextTry(h, newCapacity - 1);
    fresh[h] = idx;
  }
  l.slotIndex = fresh;
  ++l.capacityLog;
}

// ---- Look-up ----

struct Found {
  std::int64_t slot = -1;
  const std::uint8_t* record = nullptr;  // small: at its slot byte
  // For a missing key: the free slot that ended the probe, where an insert
  // at the same capacity puts the key.
  std::uint32_t freeSlot = 0;
};

Found rawGet(const StringTableObj& t, std::string_view key) {
  const TableMode mode = modeOf(t);
  if (isSmall(t)) {
    const std::uint8_t* body = bodyOf(t);
    std::uint32_t h = homeSlot(mode, key, kSmallMask + 1);
    for (const std::uint8_t* p = smallRecordAt(body, h); p != nullptr;
         p = smallRecordAt(body, h)) {
      if (myCmp(mode, readRecord(p + 1).key, key)) return {h, p};
      h = nextTry(h, kSmallMask);
    }
    return {-1, nullptr, h};
  }
  const LargeTable& l = large(t);
  const std::uint32_t mask = (std::uint32_t{1} << l.capacityLog) - 1;
  std::uint32_t h = homeSlot(mode, key, mask + 1);
  for (std::uint32_t idx = l.slotIndex[h]; idx != 0; idx = l.slotIndex[h]) {
    const std::uint8_t* p = l.records + idx - 1;
    if (myCmp(mode, readRecord(p).key, key)) return {h, p};
    h = nextTry(h, mask);
  }
  return {-1, nullptr, h};
}

// Puts a new key into slot `h`, the free slot its probe ends at, and
// counts it.
void rawInsert(StringTableObj& t, XmlArena& arena, std::uint32_t h, std::string_view key,
               std::string_view value) {
  const std::uint32_t counter = counterOf(t);
  if (counter < kSmallTableKeys) {
    insertSmall(t, arena, h, key, sharedAttrNameNumber(key), value, false, smallEnd(bodyOf(t)));
    return;
  }
  if (counter == kSmallTableKeys) {
    // Turning small keeps every key's slot, so `h` is still free. The key
    // may lie in the small body: it is copied before the table lets go of
    // that body.
    LargeTable* l = makeLarge(t, arena);
    l->slotIndex[h] = appendRecord(*l, arena, key, value) + 1;
    ++l->counter;
    setBody(t, l);
    return;
  }
  LargeTable& l = large(t);
  l.slotIndex[h] = appendRecord(l, arena, key, value) + 1;
  ++l.counter;
}

// The free slot where a new key goes after the table has grown.
std::uint32_t freeSlotFor(const StringTableObj& t, std::string_view key) {
  const LargeTable& l = large(t);
  const std::uint32_t mask = (std::uint32_t{1} << l.capacityLog) - 1;
  std::uint32_t h = homeSlot(modeOfLarge(l), key, mask + 1);
  while (l.slotIndex[h] != 0) h = nextTry(h, mask);
  return h;
}

}  // namespace

const std::uint8_t* getVarint(const std::uint8_t* p, std::uint32_t& v) {
  v = 0;
  for (unsigned shift = 0;; shift += 7) {
    const std::uint8_t b = *p++;
    v |= static_cast<std::uint32_t>(b & 0x7f) << shift;
    if (b < 0x80) return p;
  }
}

Record readLongRecord(const std::uint8_t* p) {
  std::uint32_t valueLen;
  if (p[0] >= kSharedKeyHead && p[0] < 0x80) {
    const std::string_view key =
        sharedAttrName(static_cast<std::uint8_t>(p[0] - (kSharedKeyHead - 1)));
    p = getVarint(p + 1, valueLen);
    return Record{key, {reinterpret_cast<const char*>(p), valueLen}, p + valueLen};
  }
  std::uint32_t keyLen;
  p = getVarint(p, keyLen);
  p = getVarint(p, valueLen);
  const char* bytes = reinterpret_cast<const char*>(p);
  return Record{{bytes, keyLen}, {bytes + keyLen, valueLen}, p + keyLen + valueLen};
}

StringTable newStringTableIn(XmlArena* arena, TableMode mode) {
  return tableHandle(newTableObj(*arena, mode), arena);
}

StringTable newStringTable(TableMode mode) {
  return newStringTableIn(XmlArena::create(), mode);
}

StringTable newStringTable(
    std::initializer_list<std::pair<std::string_view, std::string_view>> pairs, TableMode mode) {
  StringTable t = newStringTable(mode);
  for (const auto& [key, value] : pairs) put(t, key, value);
  return t;
}

void put(const StringTable& table, std::string_view key, std::string_view value) {
  SCRAPER_ASSERT_TEXT(table, "t != nil", "");
  putInto(*objOf(table), *arenaOf(table)->root(), key, value);
}

void putInto(StringTableObj& t, XmlArena& arena, std::string_view key, std::string_view value) {
  SCRAPER_ASSERT_TEXT(key.size() + value.size() < UINT32_MAX / 2, "len(key & value) < 2^31", "");
  if (putNewSmall(t, arena, key, value)) return;
  const Found found = rawGet(t, key);
  if (found.record != nullptr) {
    // The key first written stays; only the value changes.
    if (isSmall(t)) {
      const std::uint8_t* body = bodyOf(t);
      const std::uint8_t* p = found.record;
      const Record r = readRecord(p + 1);
      const std::string keptKey(r.key);
      spliceSmall(t, arena, static_cast<std::size_t>(smallEnd(body) - body),
                  static_cast<std::size_t>(p - body), static_cast<std::size_t>(r.end - p),
                  static_cast<std::uint32_t>(found.slot), keptKey, value, 0);
    } else {
      LargeTable& l = large(t);
      const std::string keptKey(readRecord(found.record).key);
      l.slotIndex[found.slot] = appendRecord(l, arena, keptKey, value) + 1;
    }
    return;
  }
  std::uint32_t h = found.freeSlot;
  if (mustRehash(capacityOf(t), counterOf(t))) {
    enlarge(large(t), arena);
    h = freeSlotFor(t, key);
  }
  rawInsert(t, arena, h, key, value);
}

// Whether a small case-sensitive body holds `key`. Its few records are
// compared in place: equal bytes are what the probe would stop at, and
// hashing the key would cost more than the comparisons.
bool smallHoldsExactly(const std::uint8_t* body, std::string_view key) {
  const std::uint8_t* p = smallBegin(body);
  for (std::uint32_t n = smallCount(body); n > 0; --n) {
    const Record r = readRecord(p + 1);
    if (r.key.size() == key.size() && sameBytes(r.key, key)) return true;
    p = r.end;
  }
  return false;
}

bool tableHolds(const StringTableObj& t, std::string_view key) {
  const std::uint8_t* body = bodyOf(t);
  if (body[0] == (kSmallBody | static_cast<std::uint8_t>(TableMode::tmCaseSensitive) << 1))
    return smallHoldsExactly(body, key);
  return rawGet(t, key).record != nullptr;
}

bool hasKey(const StringTable& t, std::string_view key) {
  return t && tableHolds(*objOf(t), key);
}

std::optional<std::string_view> tableValue(const StringTableObj& t, std::string_view key) {
  const Found found = rawGet(t, key);
  if (found.record == nullptr) return std::nullopt;
  return readRecord(found.record + (isSmall(t) ? 1 : 0)).value;
}

std::optional<std::string_view> getValue(const StringTable& t, std::string_view key) {
  if (!t) return std::nullopt;
  return tableValue(*objOf(t), key);
}

std::int64_t slotOf(const StringTable& t, std::string_view key) {
  return t ? rawGet(*objOf(t), key).slot : -1;
}

std::int64_t len(const StringTable& t) {
  return t ? counterOf(*objOf(t)) : 0;
}

std::int64_t capacity(const StringTable& t) {
  return t ? capacityOf(*objOf(t)) : 0;
}

void visitTable(const StringTableObj& t,
                void (*visit)(void* context, std::string_view key, std::string_view value),
                void* context) {
  forEachRecord(t, [&](std::string_view key, std::string_view value) { visit(context, key, value); });
}

void visitEntries(const StringTable& table,
                  void (*visit)(void* context, std::string_view key, std::string_view value),
                  void* context) {
  if (table) visitTable(*objOf(table), visit, context);
}

}  // namespace scraper
