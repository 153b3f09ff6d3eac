// findAll: the elements below a node with a given tag, in document order.
#include <cstring>

#include "runtime/call_frame.h"
#include "tree/node_obj.h"
#include "tree/xmltree.h"

namespace scraper {

namespace {

bool tagEquals(const XmlNodeObj* n, std::string_view name) {
  return n->textLen == name.size() &&
         (name.empty() ||
          std::memcmp(reinterpret_cast<const char*>(asElement(n) + 1), name.data(), name.size()) == 0);
}

// Recurses on raw nodes: one small stack frame per nesting level.
void findAllBelow(const XmlNodeObj* n, std::string_view name, std::vector<XmlNode>& result,
                  XmlArena* arena) {
  SCRAPER_FRAME("findAll");
  if (!isElement(n)) return;
  const XmlElementObj* e = asElement(n);
  for (std::uint32_t i = 0; i < e->count; ++i) {
    XmlNodeObj* c = e->kids[i];
    if (!isElement(c)) continue;
    if (tagEquals(c, name)) result.emplace_back(c, arena);
    findAllBelow(c, name, result, arena);
  }
}

}  // namespace

void findAll(const XmlNode& n, std::string_view name, std::vector<XmlNode>& result) {
  if (!n) return;
  findAllBelow(n.obj(), name, result, n.arena());
}

std::vector<XmlNode> findAll(const XmlNode& n, std::string_view name) {
  std::vector<XmlNode> result;
  findAll(n, name, result);
  return result;
}

}  // namespace scraper
