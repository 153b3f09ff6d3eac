// Not part of the API (our own libraries' seam, may change): the text form
// built into a reused buffer, and the steps of the text form.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "scraper/tree/xmltree.h"

namespace scraper {

// A reusable buffer for the text form of one node at a time. Its storage
// stays between forms, so once it has grown to the longest form, building
// one costs no allocation and no clearing.
class TextForm {
 public:
  // Replaces the content by the text form of `n`, as toString gives it.
  void build(XmlNodeView n);
  // build(n), answering besides whether `n` is an element whose attribute
  // table holds `key` (hasAttr), asked while the table is being written.
  bool build(XmlNodeView n, std::string_view key);
  // build(n, key) for `n`, a bare node of the tree that `tree` belongs to.
  bool build(XmlNodeView tree, const XmlNodeObj* n, std::string_view key);
  // The form last built.
  std::string_view text() const { return {storage_.data(), len_}; }
  // The form last built followed by one line feed.
  std::string_view line() const { return {storage_.data(), len_ + 1}; }

 private:
  // Its size is the room; the byte at len_ is the line feed of `line`, and
  // the bytes past it are scratch.
  std::string storage_ = std::string(1, '\n');
  std::size_t len_ = 0;
};
// Appends the text form of `n` at `indent`; nothing for the absent node.
void addImpl(std::string& result, XmlNodeView n, std::int64_t indent, std::int64_t indentWidth,
             bool newLines, bool afterText);
// Appends a line feed when `newLines`, then `indent` spaces.
void addIndent(std::string& result, std::int64_t indent, bool newLines);
// True when the element has a text, verbatim-text or entity child.
bool noWhitespace(const XmlNode& element);
// Appends `text` with < > & " ' escaped.
void addEscaped(std::string& result, std::string_view text);
// Appends an attribute value with < > & " escaped (apostrophes kept).
void addEscapedAttr(std::string& result, std::string_view text);

}  // namespace scraper
