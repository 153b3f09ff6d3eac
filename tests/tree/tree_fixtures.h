// Small trees written inline: el("div", {txt("x"), el("p")}, {{"id", "1"}}).
#pragma once

#include <initializer_list>
#include <string_view>
#include <utility>

#include "scraper/tree/xmltree.h"

namespace scraper::testing {

using Attr = std::pair<std::string_view, std::string_view>;

// An element with children and, when `attributes` is given, a table filled
// in that order. `withTable` forces an (empty) table.
inline XmlNode el(std::string_view tag, std::initializer_list<XmlNode> children = {},
                  std::initializer_list<Attr> attributes = {}, bool withTable = false) {
  XmlNode e = newElement(tag);
  if (attributes.size() > 0 || withTable) {
    setAttrs(e, newStringTable(attributes, TableMode::tmCaseSensitive));
  }
  for (const XmlNode& c : children) add(e, c);
  return e;
}
inline XmlNode txt(std::string_view s) {
  return newText(s);
}
inline XmlNode comment(std::string_view s) {
  return newComment(s);
}
inline XmlNode cdata(std::string_view s) {
  return newCData(s);
}
inline XmlNode entity(std::string_view s) {
  return XmlDocument().newEntity(s);
}
inline XmlNode verbatim(std::string_view s) {
  return XmlDocument().newVerbatimText(s);
}

}  // namespace scraper::testing
