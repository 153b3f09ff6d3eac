// Extraction descriptors and their text forms.
//
// A `Descriptor` names elements to look for (`html_tag`) inside context
// elements (`html_context_tag`), with an optional attribute test. The text
// forms here are printed verbatim by the program, quoting included.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>
#include "scraper/tree/detail/text_form.h"

namespace scraper {

struct Descriptor {
  std::string name;
  std::string html_tag;
  std::string html_context_tag;
  std::string contains_string;
  std::string attrs;
};

struct Entry {
  std::vector<Descriptor> desc;
};

// Appends `d` at the end of `desc`.
void add(std::vector<Descriptor>& desc, Descriptor d);

// The four descriptors that the program runs, in their order.
std::vector<Descriptor> compiledInDescriptors();

// "(name: \"...\", html_tag: ..., attrs: \"...\")".
std::string toString(const Descriptor& d);

// "@[" then every descriptor's text form, separated by ", ", then "]".
std::string toString(const std::vector<Descriptor>& desc);

// "(desc: " then the text form of the list, then ")".
std::string toString(const Entry& e);

// Appends `x` between double quotes, escaping bytes below 0x80.
void addQuoted(std::string& s, std::string_view x);
// Appends the text form of `d` (no quotes around it).
void addQuoted(std::string& s, const Descriptor& d);
// Appends the text form of `desc` (no quotes around it).
void addQuoted(std::string& s, const std::vector<Descriptor>& desc);

// Appends one byte below 0x80 in escaped form (\t, \", \x1F, ...).
void addEscapedChar(std::string& s, char c);

// Appends `n` in decimal.
void addInt(std::string& s, std::int64_t n);

}  // namespace scraper
