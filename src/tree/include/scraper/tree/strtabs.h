// String tables: the attribute table of an element.
//
// A `StringTable` maps byte-string keys to byte-string values by open
// addressing with linear probing. The slot a key lands in is observable:
// entries are visited in ascending slot index, and that is the order in
// which an element's attributes are printed. Capacity starts at 64 slots and
// doubles when a new key arrives while `counter * 3 > capacity * 2`.
//
// Only occupied slots are stored (a small table keeps its entries sorted by
// slot index; a larger one adds a slot-to-entry index), so a two-attribute
// table costs two entries, not 64 slots. Tables live in a tree's arena and
// `StringTable` is a cheap shared handle to one; a default-constructed
// handle is the absent table, which has no keys. A table of an element
// shares the element's tree: either handle keeps both alive, and the views
// that `getValue` and `forEachEntry` give are valid while some handle to
// that tree exists. Threads: a table shares its tree's rules (xmltree.h):
// many threads may read it once the tree is shared; `put` is a change.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "scraper/tree/detail/arena_ref.h"

namespace scraper {

// How keys are hashed and compared.
enum class TableMode : std::uint8_t {
  tmCaseSensitive,  // murmurHash, byte-exact equality
  tmIgnoreCase,     // hashIgnoreCase, ASCII case folded
  tmIgnoreStyle,    // hashIgnoreStyle, ASCII case folded and '_' ignored
};

struct StringTableObj;

// Shared reference to a table, or the absent table.
class StringTable {
 public:
  // The absent table.
  StringTable() = default;
  // True when a table is present.
  explicit operator bool() const { return obj_ != nullptr; }
  // True when both refer to the same table (or both are absent).
  friend bool operator==(const StringTable& a, const StringTable& b) { return a.obj_ == b.obj_; }

 private:
  friend struct detail::HandleAccess;
  StringTable(StringTableObj* obj, detail::ArenaCount* arena) : obj_(obj), arena_(arena) {}

  StringTableObj* obj_ = nullptr;
  detail::ArenaRef arena_;
};

// A new empty table of 64 slots in an arena of its own.
StringTable newStringTable(TableMode mode);
// A new table with one `put` per pair, in order.
StringTable newStringTable(
    std::initializer_list<std::pair<std::string_view, std::string_view>> pairs, TableMode mode);

// Inserts `key` with `value`, or replaces the value of the same key (the key
// first written is kept). Both are copied in. The table must be present.
void put(const StringTable& t, std::string_view key, std::string_view value);
// True when the table holds the same key under its mode; false when absent.
bool hasKey(const StringTable& t, std::string_view key);
// The value stored for the key, or nothing (also for the absent table). The
// view lasts as long as a handle to the table's tree.
std::optional<std::string_view> getValue(const StringTable& t, std::string_view key);
// The slot index holding the key, or -1 when absent (also for the absent table).
std::int64_t slotOf(const StringTable& t, std::string_view key);
// Number of keys held; 0 for the absent table.
std::int64_t len(const StringTable& t);
// Number of slots; 0 for the absent table.
std::int64_t capacity(const StringTable& t);

// Calls `visit(context, key, value)` for each entry in ascending slot index;
// nothing for the absent table.
void visitEntries(const StringTable& t,
                  void (*visit)(void* context, std::string_view key, std::string_view value),
                  void* context);

// Calls `f(key, value)` for each entry in ascending slot index; `f` may be
// a temporary or a named callable.
template <class F>
void forEachEntry(const StringTable& t, F&& f) {
  using Fn = std::remove_reference_t<F>;
  visitEntries(
      t, [](void* c, std::string_view k, std::string_view v) { (*static_cast<Fn*>(c))(k, v); },
      const_cast<void*>(static_cast<const void*>(&f)));
}

// MurmurHash3, x86 32-bit variant, seed 0.
std::uint32_t murmurHash(std::string_view bytes);
// One-at-a-time hash (64-bit) over the bytes with A-Z lowered.
std::uint64_t hashIgnoreCase(std::string_view bytes);
// As `hashIgnoreCase`, skipping every '_'.
std::uint64_t hashIgnoreStyle(std::string_view bytes);

// Three-way byte comparison: first differing unsigned byte, else length difference.
int cmp(std::string_view a, std::string_view b);
// As `cmp` after lowering A-Z in both.
int cmpIgnoreCase(std::string_view a, std::string_view b);
// As `cmpIgnoreCase`, skipping every '_' in both.
int cmpIgnoreStyle(std::string_view a, std::string_view b);

}  // namespace scraper
