// HTML tree builder: page text to element tree.
//
// Consumes the markup events of the tokenizer and produces the element tree
// by recursive descent: a start tag becomes an element whose children are
// read until its end tag, a start tag that closes it by the closing table, a
// wrong end tag, or the end of the input. Element names are lower-cased;
// everything else is stored as delivered. Malformed markup never stops the
// reading: each problem becomes a message "name(line, col) Error: text" in
// a list. Top-level nodes go into an element "document", which is the
// result unless it holds exactly one node, which is then the result;
// `isDocumentRoot` tells that wrapper from a page's own elements.
//
// The tree owns copies of everything it holds: the page text may go once
// parseHtml returns. Every parse makes a tree of its own, so parses in
// separate threads work. Nesting deeper than the call-depth limit raises
// `scraper::Error` of kind CallDepthError, and no memory raises
// std::bad_alloc; nothing of the partial tree is left behind.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "scraper/html/byte_stream.h"
#include "scraper/tree/xmltree.h"

namespace scraper {

// The tree of `page` (read in place, not copied); messages are dropped.
XmlNode parseHtml(std::string_view page);
// The tree of the stream's text; messages are dropped.
XmlNode parseHtml(ByteStream& input);
// The tree of the stream's text; every problem is appended to `messages`,
// with `sourceName` at its head.
XmlNode parseHtml(ByteStream& input, std::string_view sourceName,
                  std::vector<std::string>& messages);

}  // namespace scraper
