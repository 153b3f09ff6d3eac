// findAll: the elements below a node with a given tag, in document order.
#include <cstring>

#include "runtime/call_frame.h"
#include "tree/node_obj.h"
#include "tree/xmltree.h"

namespace scraper {

namespace {

struct Search {
  std::string_view name;
  std::vector<XmlNode>* result;
  XmlArena* arena;
};

// Kept out of line, like everything but the walk itself, so that the
// recursive frame stays small (the walk may go 2000 levels deep).
[[gnu::noinline]] void keepIfNamed(XmlNodeObj* c, const Search& s) {
  if (!s.name.empty() && std::memcmp(asElement(c)->tagStart, s.name.data(), s.name.size()) != 0) {
    return;
  }
  s.result->emplace_back(c, s.arena);
}

void findAllBelow(const XmlElementObj* e, const Search& s) {
  SCRAPER_FRAME("findAll");
  const KidRef* kids = kidArray(e);
  const std::uint32_t count = e->count;
  for (std::uint32_t i = 0; i < count; ++i) {
    if (kidKind(kids[i]) != NodeKind::xnElement) continue;
    XmlNodeObj* c = kidNode(kids[i]);
    if (c->textLen == s.name.size()) keepIfNamed(c, s);
    findAllBelow(asElement(c), s);
  }
}

}  // namespace

void findAll(const XmlNode& n, std::string_view name, std::vector<XmlNode>& result) {
  if (!n) return;
  if (!isElement(n.obj())) {
    SCRAPER_FRAME("findAll");  // nothing below it can match
    return;
  }
  findAllBelow(asElement(n.obj()), Search{name, &result, n.arena()});
}

std::vector<XmlNode> findAll(const XmlNode& n, std::string_view name) {
  std::vector<XmlNode> result;
  findAll(n, name, result);
  return result;
}

}  // namespace scraper
