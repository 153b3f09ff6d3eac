// The element tree library: the in-memory form of a page, as the HTML
// reader (scraper/html.h) builds it or as a program builds it by hand.
//
// Elements, texts, comments and CDATA sections are nodes reached through
// `XmlNode`, a cheap shared handle, or `XmlNodeView`, a handle without a
// count; an element holds its children in order and its attributes in a
// `StringTable`. On top of that: the children of an element as a range,
// the text below a node, the search of elements by name (`findAll`) and the
// indented markup form of a node (`toString`). Every handle keeps its whole
// tree alive; views of nodes, names and texts last as long as some handle
// to the tree. Many threads may read one tree through views, or through
// handles after `shareAcrossThreads`. Failures are `scraper::Error` values
// (scraper/runtime/error.h). This is the header to include; the reference
// is doc/libraries.md.
#pragma once

#include "scraper/runtime/error.h"
#include "scraper/tree/strtabs.h"
#include "scraper/tree/xmltree.h"
