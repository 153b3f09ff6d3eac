/*
 * Stores header fields in the order their names first appear and finds them regardless of ASCII
 * case. `index_` maps each lower-cased name to its position in `fields_`; writes go through
 * fieldFor, which creates missing fields, and lookups through find, which does not.
 */
#include "scraper/fetch/header_table.h"

#include "scraper/runtime/ascii.h"
#include "scraper/runtime/error.h"

namespace scraper {

namespace {

// Gives `values` something lasting to refer to when a name is absent.
const std::vector<std::string>& noValues() {
  static const std::vector<std::string> empty;
  return empty;
}

}  // namespace

HeaderTable::Field& HeaderTable::fieldFor(std::string_view name) {
  std::string lower = toLowerAscii(name);
  // The position is taken before the push, so a third new name gets 2. The key is a copy, which
  // leaves `lower` free to be moved.
  auto [it, inserted] = index_.try_emplace(lower, fields_.size());
  if (inserted) fields_.push_back(Field{std::move(lower), {}});
  return fields_[it->second];
}

const HeaderTable::Field* HeaderTable::find(std::string_view name) const {
  auto it = index_.find(toLowerAscii(name));
  return it == index_.end() ? nullptr : &fields_[it->second];
}

void HeaderTable::set(std::string_view name, std::string_view value) {
  Field& field = fieldFor(name);
  // Replaces all earlier values, but the field keeps its place.
  field.values.assign(1, std::string(value));
}

void HeaderTable::add(std::string_view name, std::string_view value) {
  fieldFor(name).values.emplace_back(value);
}

bool HeaderTable::contains(std::string_view name) const {
  return find(name) != nullptr;
}

std::string_view HeaderTable::value(std::string_view name) const {
  const Field* field = find(name);
  if (field == nullptr || field->values.empty()) return {};
  return field->values.front();
}

const std::vector<std::string>& HeaderTable::values(std::string_view name) const {
  const Field* field = find(name);
  return field == nullptr ? noValues() : field->values;
}

HeaderTable newHttpHeaders(bool titleCase) {
  SCRAPER_ASSERT(!titleCase, "title-case header names are not supported");
  return HeaderTable{};
}

}  // namespace scraper
