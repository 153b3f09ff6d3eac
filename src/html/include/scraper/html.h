// The HTML reader library: page text to element tree.
//
// `parseHtml` reads a page, whole or from a `ByteStream`, into the tree of
// scraper/tree.h (included here). The reading is lenient and never fails on
// malformed markup, and it is not an HTML5 parser: no html, head or body is
// implied, only a few start tags close an open element, script and style
// content is read as markup, attribute names keep their case, and a page
// with several top-level nodes comes back in a wrapper element "document"
// (`isDocumentRoot`). A page nested deeper than the call-depth limit raises
// `scraper::Error` of kind CallDepthError. This is the header to include;
// the reference is doc/libraries.md.
#pragma once

#include "scraper/html/byte_stream.h"
#include "scraper/html/names.h"
#include "scraper/html/tree_builder.h"
#include "scraper/tree.h"
