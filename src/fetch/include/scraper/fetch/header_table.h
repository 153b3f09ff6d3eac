// Header tables of requests and responses.
//
// A table maps a header name to the list of its values in arrival order.
// Names are folded to ASCII lower case when stored and when looked up, so
// lookups ignore case and the names that are sent are lower case. Entries
// keep the order in which their names first arrived.
//
// The values of one name share one byte buffer and a list of end offsets,
// so a name repeated many times costs its value bytes and four bytes per
// repetition, not an allocation each.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace scraper {

// The values of one header name, in arrival order.
class HeaderValues {
 public:
  // Steps through the values as views into the list's buffer.
  class Iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = std::string_view;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = std::string_view;

    Iterator() = default;
    Iterator(const HeaderValues* list, std::size_t index) : list_(list), index_(index) {}
    std::string_view operator*() const { return (*list_)[index_]; }
    Iterator& operator++() {
      ++index_;
      return *this;
    }
    Iterator operator++(int) {
      Iterator before = *this;
      ++index_;
      return before;
    }
    bool operator==(const Iterator& other) const { return index_ == other.index_; }

   private:
    const HeaderValues* list_ = nullptr;
    std::size_t index_ = 0;
  };

  // The number of values.
  std::size_t size() const { return ends_.size(); }
  // True when the list holds no value.
  bool empty() const { return ends_.empty(); }
  // Value `i` (i < size()).
  std::string_view operator[](std::size_t i) const;
  // The first value (the list is not empty).
  std::string_view front() const { return (*this)[0]; }
  // The last value (the list is not empty).
  std::string_view back() const { return (*this)[size() - 1]; }
  Iterator begin() const { return Iterator(this, 0); }
  Iterator end() const { return Iterator(this, size()); }

  // Appends `value`.
  void append(std::string_view value);
  // Replaces the list with the single value `value`.
  void assign(std::string_view value);

 private:
  std::string bytes_;                // the values, one after the other
  std::vector<std::uint32_t> ends_;  // where each value ends in bytes_
};

class HeaderTable {
 public:
  struct Field {
    std::string name;  // lower case
    HeaderValues values;
  };

  // Replaces the list of `name` with the single value `value`.
  void set(std::string_view name, std::string_view value);
  // Appends `value` to the list of `name`.
  void add(std::string_view name, std::string_view value);
  // True when `name` has a list.
  bool contains(std::string_view name) const;
  // The first value of `name`; empty when the name is absent.
  std::string_view value(std::string_view name) const;
  // All values of `name` in arrival order; empty when the name is absent.
  const HeaderValues& values(std::string_view name) const;
  // The number of distinct names.
  std::size_t size() const { return fields_.size(); }
  // True when the table holds no name.
  bool empty() const { return fields_.empty(); }
  // The entries in the order their names first arrived; `fields()[i]` for
  // i < size(), or range-for over the table itself.
  const std::vector<Field>& fields() const { return fields_; }
  std::vector<Field>::const_iterator begin() const { return fields_.begin(); }
  std::vector<Field>::const_iterator end() const { return fields_.end(); }

 private:
  Field& fieldFor(std::string_view name);
  const Field* find(std::string_view name) const;

  std::vector<Field> fields_;
  std::unordered_map<std::string, std::size_t> index_;  // lower-case name to entry
};

// An empty table (names are stored in lower case).
HeaderTable newHttpHeaders();
// The program's own form: `titleCase` must be false, since names are always
// stored in lower case; true raises AssertionDefect. Use the form above.
HeaderTable newHttpHeaders(bool titleCase);

}  // namespace scraper
