#include "scraper/fetch/header_table.h"

#include <limits>

#include "scraper/runtime/detail/ascii.h"
#include "scraper/runtime/detail/raise.h"
#include "scraper/runtime/error.h"

namespace scraper {

namespace {

const HeaderValues& noValues() {
  static const HeaderValues empty;
  return empty;
}

}  // namespace

std::string_view HeaderValues::operator[](std::size_t i) const {
  std::size_t begin = i == 0 ? 0 : ends_[i - 1];
  return std::string_view(bytes_).substr(begin, ends_[i] - begin);
}

void HeaderValues::append(std::string_view value) {
  SCRAPER_ASSERT(value.size() <= std::numeric_limits<std::uint32_t>::max() - bytes_.size(),
                 "header values past 4 GiB");
  bytes_.append(value);
  ends_.push_back(static_cast<std::uint32_t>(bytes_.size()));
}

void HeaderValues::assign(std::string_view value) {
  // Copied out before the old buffer goes: `value` may be one of its values.
  HeaderValues single;
  single.append(value);
  *this = std::move(single);
}

HeaderTable::Field& HeaderTable::fieldFor(std::string_view name) {
  std::string lower = toLowerAscii(name);
  auto [it, inserted] = index_.try_emplace(lower, fields_.size());
  if (inserted) fields_.push_back(Field{std::move(lower), {}});
  return fields_[it->second];
}

const HeaderTable::Field* HeaderTable::find(std::string_view name) const {
  auto it = index_.find(toLowerAscii(name));
  return it == index_.end() ? nullptr : &fields_[it->second];
}

void HeaderTable::set(std::string_view name, std::string_view value) {
  fieldFor(name).values.assign(value);
}

void HeaderTable::add(std::string_view name, std::string_view value) {
  fieldFor(name).values.append(value);
}

bool HeaderTable::contains(std::string_view name) const {
  return find(name) != nullptr;
}

std::string_view HeaderTable::value(std::string_view name) const {
  const Field* field = find(name);
  if (field == nullptr || field->values.empty()) return {};
  return field->values.front();
}

const HeaderValues& HeaderTable::values(std::string_view name) const {
  const Field* field = find(name);
  return field == nullptr ? noValues() : field->values;
}

HeaderTable newHttpHeaders() {
  return HeaderTable{};
}

HeaderTable newHttpHeaders(bool titleCase) {
  SCRAPER_ASSERT(!titleCase, "title-case header names are not supported");
  return HeaderTable{};
}

}  // namespace scraper
