#include "tree/strtabs.h"

#include <cstring>

#include "runtime/error.h"
#include "tree/table_obj.h"

namespace scraper {

namespace {

constexpr std::uint8_t kStartCapacityLog = 6;  // 64 slots

std::uint64_t myhash(TableMode mode, std::string_view key) {
  switch (mode) {
    case TableMode::tmCaseSensitive: return murmurHash(key);
    case TableMode::tmIgnoreCase: return hashIgnoreCase(key);
    case TableMode::tmIgnoreStyle: return hashIgnoreStyle(key);
  }
  return murmurHash(key);
}

bool sameKey(TableMode mode, std::string_view a, std::string_view b) {
  switch (mode) {
    case TableMode::tmCaseSensitive:
      return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size()) == 0);
    case TableMode::tmIgnoreCase: return a.size() == b.size() && cmpIgnoreCase(a, b) == 0;
    case TableMode::tmIgnoreStyle: return cmpIgnoreStyle(a, b) == 0;
  }
  return false;
}

std::uint32_t capacityOf(const StringTableObj& t) { return std::uint32_t{1} << t.capacityLog; }

std::uint32_t homeSlot(const StringTableObj& t, std::string_view key, std::uint32_t capacity) {
  return static_cast<std::uint32_t>(myhash(t.mode, key) & (capacity - 1));
}

std::uint32_t nextTry(std::uint32_t h, std::uint32_t mask) { return (h + 1) & mask; }

bool isSmall(const StringTableObj& t) { return t.counter <= kSmallTableKeys; }

// The entry in slot `h` of a small table, or -1 for a free slot.
int smallEntryAt(const StringTableObj& t, std::uint32_t h) {
  for (std::uint32_t j = 0; j < t.counter; ++j) {
    if (t.smallSlots[j] == h) return static_cast<int>(j);
  }
  return -1;
}

struct Found {
  std::int64_t slot = -1;
  std::int64_t entry = -1;
};

Found rawGet(const StringTableObj& t, std::string_view key) {
  const std::uint32_t mask = capacityOf(t) - 1;
  std::uint32_t h = homeSlot(t, key, mask + 1);
  if (isSmall(t)) {
    for (int j = smallEntryAt(t, h); j >= 0; j = smallEntryAt(t, h)) {
      if (sameKey(t.mode, t.entries[j].key(), key)) return {h, j};
      h = nextTry(h, mask);
    }
    return {};
  }
  for (std::uint32_t idx = t.slotIndex[h]; idx != 0; idx = t.slotIndex[h]) {
    if (sameKey(t.mode, t.entries[idx - 1].key(), key)) return {h, idx - 1};
    h = nextTry(h, mask);
  }
  return {};
}

bool mustRehash(std::int64_t length, std::int64_t counter) {
  SCRAPER_ASSERT_TEXT(length > counter, "length > counter", "");
  return length * 2 < counter * 3 || length - counter < 4;
}

TableEntry makeEntry(XmlArena& arena, std::string_view key, std::string_view value) {
  char* bytes = static_cast<char*>(arena.allocate(key.size() + value.size()));
  if (!key.empty()) std::memcpy(bytes, key.data(), key.size());
  if (!value.empty()) std::memcpy(bytes + key.size(), value.data(), value.size());
  return TableEntry{bytes, static_cast<std::uint32_t>(key.size()),
                    static_cast<std::uint32_t>(value.size())};
}

// Makes room for one more entry at the end of the entry array.
void reserveEntry(StringTableObj& t, XmlArena& arena) {
  if (t.counter < t.entryCapacity) return;
  std::uint32_t newCapacity = 0;
  auto* grown = static_cast<TableEntry*>(
      arena.allocateBlock(sizeof(TableEntry), t.counter + 1, newCapacity));
  if (t.counter > 0) std::memcpy(grown, t.entries, sizeof(TableEntry) * t.counter);
  if (t.entryCapacity > 0) arena.recycle(t.entries, sizeof(TableEntry), t.entryCapacity);
  t.entries = grown;
  t.entryCapacity = newCapacity;
}

std::uint32_t* newSlotIndex(XmlArena& arena, std::uint32_t capacity) {
  std::uint32_t got = 0;
  auto* index = static_cast<std::uint32_t*>(arena.allocateBlock(sizeof(std::uint32_t), capacity, got));
  std::memset(index, 0, sizeof(std::uint32_t) * capacity);
  return index;
}

// Turns a full small table into an indexed one; entries keep their slots.
void indexSlots(StringTableObj& t, XmlArena& arena) {
  std::uint8_t slots[kSmallTableKeys];
  std::memcpy(slots, t.smallSlots, sizeof slots);
  t.slotIndex = newSlotIndex(arena, capacityOf(t));
  for (std::uint32_t j = 0; j < t.counter; ++j) t.slotIndex[slots[j]] = j + 1;
}

// Doubles the slots of an indexed table, placing the keys again in
// ascending order of their old slots.
void enlarge(StringTableObj& t, XmlArena& arena) {
  const std::uint32_t oldCapacity = capacityOf(t);
  const std::uint32_t newCapacity = oldCapacity * 2;
  std::uint32_t* old = t.slotIndex;
  std::uint32_t* fresh = newSlotIndex(arena, newCapacity);
  for (std::uint32_t s = 0; s < oldCapacity; ++s) {
    std::uint32_t idx = old[s];
    if (idx == 0) continue;
    std::uint32_t h = homeSlot(t, t.entries[idx - 1].key(), newCapacity);
    while (fresh[h] != 0) h = nextTry(h, newCapacity - 1);
    fresh[h] = idx;
  }
  arena.recycle(old, sizeof(std::uint32_t), oldCapacity);
  t.slotIndex = fresh;
  ++t.capacityLog;
}

void rawInsert(StringTableObj& t, XmlArena& arena, TableEntry entry) {
  const std::uint32_t mask = capacityOf(t) - 1;
  std::uint32_t h = homeSlot(t, entry.key(), mask + 1);
  if (t.counter < kSmallTableKeys) {
    while (smallEntryAt(t, h) >= 0) h = nextTry(h, mask);
    reserveEntry(t, arena);
    std::uint32_t at = 0;
    while (at < t.counter && t.smallSlots[at] < h) ++at;
    std::memmove(t.entries + at + 1, t.entries + at, sizeof(TableEntry) * (t.counter - at));
    std::memmove(t.smallSlots + at + 1, t.smallSlots + at, t.counter - at);
    t.entries[at] = entry;
    t.smallSlots[at] = static_cast<std::uint8_t>(h);
    return;
  }
  if (t.counter == kSmallTableKeys) indexSlots(t, arena);
  while (t.slotIndex[h] != 0) h = nextTry(h, mask);
  reserveEntry(t, arena);
  t.entries[t.counter] = entry;
  t.slotIndex[h] = t.counter + 1;
}

}  // namespace

StringTable newStringTableIn(XmlArena* arena, TableMode mode) {
  auto* t = static_cast<StringTableObj*>(arena->allocate(sizeof(StringTableObj)));
  std::memset(static_cast<void*>(t), 0, sizeof(StringTableObj));
  t->capacityLog = kStartCapacityLog;
  t->mode = mode;
  return StringTable(t, arena);
}

StringTable newStringTable(TableMode mode) { return newStringTableIn(XmlArena::create(), mode); }

StringTable newStringTable(std::initializer_list<std::pair<std::string_view, std::string_view>> pairs,
                           TableMode mode) {
  StringTable t = newStringTable(mode);
  for (const auto& [key, value] : pairs) put(t, key, value);
  return t;
}

void put(const StringTable& table, std::string_view key, std::string_view value) {
  SCRAPER_ASSERT_TEXT(table, "t != nil", "");
  StringTableObj& t = *table.obj();
  XmlArena& arena = *table.arena()->root();
  Found found = rawGet(t, key);
  if (found.entry >= 0) {
    TableEntry& e = t.entries[found.entry];
    if (value.size() <= e.valueLen) {
      // The bytes belong to this table: a value that fits is overwritten.
      if (!value.empty()) std::memcpy(const_cast<char*>(e.bytes) + e.keyLen, value.data(), value.size());
      e.valueLen = static_cast<std::uint32_t>(value.size());
    } else {
      e = makeEntry(arena, e.key(), value);
    }
    return;
  }
  SCRAPER_ASSERT_TEXT(key.size() <= UINT32_MAX && value.size() <= UINT32_MAX,
                      "len(key) and len(value) < 2^32", "");
  if (mustRehash(capacityOf(t), t.counter)) enlarge(t, arena);
  rawInsert(t, arena, makeEntry(arena, key, value));
  ++t.counter;
}

bool hasKey(const StringTable& t, std::string_view key) {
  return t && rawGet(*t.obj(), key).entry >= 0;
}

std::optional<std::string_view> getValue(const StringTable& t, std::string_view key) {
  if (!t) return std::nullopt;
  Found found = rawGet(*t.obj(), key);
  if (found.entry < 0) return std::nullopt;
  return t.obj()->entries[found.entry].value();
}

std::int64_t slotOf(const StringTable& t, std::string_view key) {
  return t ? rawGet(*t.obj(), key).slot : -1;
}

std::int64_t len(const StringTable& t) { return t ? t.obj()->counter : 0; }

std::int64_t capacity(const StringTable& t) { return t ? capacityOf(*t.obj()) : 0; }

TableMode mode(const StringTable& t) { return t ? t.obj()->mode : TableMode::tmCaseSensitive; }

void visitEntries(const StringTable& table,
                  void (*visit)(void* context, std::string_view key, std::string_view value),
                  void* context) {
  if (!table) return;
  const StringTableObj& t = *table.obj();
  if (isSmall(t)) {
    for (std::uint32_t j = 0; j < t.counter; ++j) {
      visit(context, t.entries[j].key(), t.entries[j].value());
    }
    return;
  }
  const std::uint32_t capacity = capacityOf(t);
  for (std::uint32_t s = 0; s < capacity; ++s) {
    if (std::uint32_t idx = t.slotIndex[s]) {
      visit(context, t.entries[idx - 1].key(), t.entries[idx - 1].value());
    }
  }
}

}  // namespace scraper
