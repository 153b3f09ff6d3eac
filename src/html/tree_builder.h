// HTML tree builder: page text to element tree.
//
// Consumes the markup events of the tokenizer and produces the element tree
// by recursive descent: a start tag becomes an element whose children are
// read until its end tag, a start tag that closes it by the closing table, a
// wrong end tag, or the end of the input. Element names are lower-cased;
// everything else is stored as delivered. Malformed markup never stops the
// reading: each problem becomes a message "name(line, col) Error: text" in
// a list. Top-level nodes go into an element "document", which is the
// result unless it holds exactly one node, which is then the result.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "html/char_buffer.h"
#include "html/markup_tokenizer.h"
#include "tree/tree_writer.h"
#include "tree/xmltree.h"

namespace scraper {

// The tree of `page` (read in place, not copied); messages are dropped.
XmlNode parseHtml(std::string_view page);
// The tree of the stream's text; messages are dropped.
XmlNode parseHtml(ByteStream& input);
// The tree of the stream's text; every problem is appended to `messages`,
// with `sourceName` at its head.
XmlNode parseHtml(ByteStream& input, std::string_view sourceName,
                  std::vector<std::string>& messages);

// The state of one parse: the tokenizer, the arena the tree is built in, the
// children of the elements being read, and the message list (none when
// messages are dropped).
struct HtmlBuilder {
  MarkupTokenizer tok;
  TreeWriter tree;
  std::vector<std::string>* messages = nullptr;
  std::string lowered;
  // The number of the start tag whose event ends at input offset
  // `startTagAt` (-1: none yet).
  std::int64_t startTagAt = -1;
  std::uint8_t startTagCode = 0;
  // Whether that tag's name has a byte A to Z.
  bool startTagHasUpper = false;
};

// The node for the current event (absent for events that make none),
// having consumed what it reads.
XmlNode parse(HtmlBuilder& b);
// Reads the children of `element`, which has none yet, up to where it ends.
void untilElementEnd(HtmlBuilder& b, const XmlNode& element);
// Adds `node` as the last child of the element being read; absent: nothing.
void addNode(HtmlBuilder& b, const XmlNode& node);
// "</tag> expected" in the tokenizer's message form.
std::string expected(const MarkupTokenizer& tok, const XmlNode& element);

}  // namespace scraper
