// Header tables of requests and responses.
//
// A table maps a header name to the list of its values in arrival order.
// Names are folded to ASCII lower case when stored and when looked up, so
// lookups ignore case and the names that are sent are lower case. Entries
// keep the order in which their names first arrived.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace scraper {

class HeaderTable {
 public:
  struct Field {
    std::string name;  // lower case
    std::vector<std::string> values;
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
  const std::vector<std::string>& values(std::string_view name) const;
  // The number of distinct names.
  std::size_t size() const { return fields_.size(); }
  // The entries in the order their names first arrived.
  const std::vector<Field>& fields() const { return fields_; }

 private:
  Field& fieldFor(std::string_view name);
  const Field* find(std::string_view name) const;

  std::vector<Field> fields_;
  std::unordered_map<std::string, std::size_t> index_;  // lower-case name to entry
};

// An empty table. Names are always stored in lower case; a title-case flag
// of true is refused, since no caller sends title-case names.
HeaderTable newHttpHeaders(bool titleCase = false);

}  // namespace scraper
