/*
 * Supplies the compiled-in descriptor list and renders descriptors as text. The forms nest: an
 * Entry's contains its list's, which contains each Descriptor's, and the addQuoted overloads lead
 * from one level to the next. Strings end up in the string_view overload, which passes bytes below
 * 0x80 to addEscapedChar.
 */
#include "scraper/descriptor.h"

#include <utility>

#include "scraper/runtime/detail/ascii.h"
#include "scraper/runtime/detail/stack_trace.h"
#include "scraper/tree/detail/text_form.h"

namespace scraper {

void add(std::vector<Descriptor>& desc, Descriptor d) { desc.push_back(std::move(d)); }

// A descriptor's position here is the index getEntryFromHtml prints, and equal entries are each
// run.
std::vector<Descriptor> compiledInDescriptors() {
  return {
      {"alink", "a", "div", "", "href"},
      {"anotherlin", "a", "div", "", "href"},
      {"anotherlin", "a", "div", "", "href"},
      {"anotherlin", "sdfga", "didfgv", "", "hdsfgref"},
  };
}

std::string toString(const Descriptor& d) {
  std::string s = "(";
  s += "name: ";
  addQuoted(s, d.name);
  s += ", html_tag: ";
  addQuoted(s, d.html_tag);
  s += ", html_context_tag: ";
  addQuoted(s, d.html_context_tag);
  s += ", contains_string: ";
  addQuoted(s, d.contains_string);
  s += ", attrs: ";
  addQuoted(s, d.attrs);
  s += ")";
  return s;
}

namespace {

template <typename T>
std::string collectionToString(const std::vector<T>& items, std::string_view prefix,
                               std::string_view separator, std::string_view suffix) {
  std::string s(prefix);
  bool first = true;
  for (const T& item : items) {
    // The separator goes before every item but the first, so an empty list gives just prefix and
    // suffix, "@[]".
    if (!first) s += separator;
    first = false;
    addQuoted(s, item);
  }
  s += suffix;
  return s;
}

}  // namespace

std::string toString(const std::vector<Descriptor>& desc) {
  return collectionToString(desc, "@[", ", ", "]");
}

std::string toString(const Entry& e) {
  std::string s = "(desc: ";
  addQuoted(s, e.desc);
  s += ")";
  return s;
}

void addQuoted(std::string& s, std::string_view x) {
  s += '"';
  for (char c : x) {
    // Bytes of multi-byte UTF-8 characters are copied unchanged. Without the cast, a signed char
    // would be negative and never reach 0x80.
    if (static_cast<unsigned char>(c) >= 0x80) {
      s += c;
    } else {
      addEscapedChar(s, c);
    }
  }
  s += '"';
}

void addQuoted(std::string& s, const Descriptor& d) { s += toString(d); }

void addQuoted(std::string& s, const std::vector<Descriptor>& desc) { s += toString(desc); }

void addEscapedChar(std::string& s, char c) {
  switch (c) {
    case '\a': s += "\\a"; return;
    case '\b': s += "\\b"; return;
    case '\t': s += "\\t"; return;
    case '\n': s += "\\n"; return;
    case '\v': s += "\\v"; return;
    case '\f': s += "\\f"; return;
    case '\r': s += "\\r"; return;
    case '\x1b': s += "\\e"; return;
    case '"': s += "\\\""; return;
    case '\'': s += "\\'"; return;
    case '\\': s += "\\\\"; return;
    default: break;
  }
  // What the switch left is either printable ASCII, copied as is, or written as two upper-case hex
  // digits: 0x1F becomes \x1F, from 1 (the byte shifted right by four) and F (its low half).
  auto byte = static_cast<unsigned char>(c);
  if (byte >= 0x20 && byte <= 0x7E) {
    s += c;
    return;
  }
  s += "\\x";
  s += hexDigitUpper(byte >> 4);
  s += hexDigitUpper(byte);
}

void addInt(std::string& s, std::int64_t n) { appendDecimal(s, n); }

}  // namespace scraper
