// textContent: the text below a node, gathered without recursion.
#include <cstdint>
#include <string>
#include <vector>

#include "node_obj.h"
#include "scraper/tree/xmltree.h"

namespace scraper {

std::string textContent(XmlNodeView n) {
  std::string out;
  if (!n) return out;
  const XmlNodeObj* start = objOf(n);
  if (!isElement(start)) {
    if (start->k != NodeKind::xnEntity) out = nodeString(start);
    return out;
  }
  // The elements being walked, each with the index of its next child.
  struct Open {
    const XmlElementObj* element;
    std::uint32_t next;
  };
  std::vector<Open> open{{asElement(start), 0}};
  while (!open.empty()) {
    Open& top = open.back();
    if (top.next == top.element->count) {
      open.pop_back();
      continue;
    }
    const XmlNodeObj* c = kidNode(kidArray(top.element)[top.next++]);
    switch (c->k) {
      case NodeKind::xnElement:
        if (asElement(c)->count > 0) open.push_back({asElement(c), 0});
        break;
      case NodeKind::xnText:
      case NodeKind::xnVerbatimText:
      case NodeKind::xnCData:
        out += nodeString(c);
        break;
      case NodeKind::xnComment:
      case NodeKind::xnEntity:
        break;
    }
  }
  return out;
}

}  // namespace scraper
