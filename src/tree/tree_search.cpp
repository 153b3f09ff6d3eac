// findAll: the elements below a node with a given tag, in document order.
#include <cstddef>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "node_obj.h"
#include "scraper/runtime/call_frame.h"
#include "scraper/tree/xmltree.h"

namespace scraper {

namespace {

struct Search {
  std::string_view name;
  std::vector<XmlNode>* result;
  XmlArena* arena;
};

// Kept out of line, like everything but the walk itself, so that the
// recursive frame stays small (the walk may go 2000 levels deep).
[[gnu::noinline]] void keep(XmlNodeObj* c, const Search& s) {
  s.result->emplace_back(c, s.arena);
}

// Whether a tag of the searched length is the searched name. Names searched
// for are short: a byte loop beats a library call.
bool sameName(const XmlNodeObj* c, std::string_view name) {
  const char* tag = asElement(c)->tagStart;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (tag[i] != name[i]) return false;
  }
  return true;
}

void findAllBelow(const XmlElementObj* e, const Search& s) {
  SCRAPER_FRAME("findAll");
  const KidRef* kids = kidArray(e);
  const std::uint32_t count = e->count;
  for (std::uint32_t i = 0; i < count; ++i) {
    if (kidKind(kids[i]) != NodeKind::xnElement) continue;
    XmlNodeObj* c = kidNode(kids[i]);
    if (c->textLen == s.name.size() && sameName(c, s.name)) keep(c, s);
    if ((c->flags & kElementKids) != 0) findAllBelow(asElement(c), s);
  }
}

// The same search over a group whose elements are in order: the elements
// below `e` are the `descendants` that follow it, already in document
// order, and the group's element index holds a key of each one's tag, so
// the search reads a byte per element and looks at an element only where
// its key is the name's.
void findAllInOrder(const XmlElementObj* e, const Search& s) {
  SCRAPER_FRAME("findAll");
  const XmlArena& index = *s.arena->root();
  const std::uint8_t* keys = index.elementKeys();
  const std::uint8_t key = tagKey(s.name);
  std::uint32_t n = e->order + 1;
  const std::uint32_t end = n + e->descendants;
  const auto visit = [&](std::uint32_t at) {
    const auto* c = static_cast<const XmlElementObj*>(index.indexedElement(at));
    if (c->textLen == s.name.size() && sameName(c, s.name)) {
      keep(const_cast<XmlElementObj*>(c), s);
    }
  };
#if defined(__SSE2__)
  const __m128i wanted = _mm_set1_epi8(static_cast<char>(key));
  for (; n + 16 <= end; n += 16) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(keys + n));
    for (auto hits = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, wanted)));
         hits != 0; hits &= hits - 1)
      visit(n + static_cast<std::uint32_t>(__builtin_ctz(hits)));
  }
#endif
  for (; n < end; ++n) {
    if (keys[n] == key) visit(n);
  }
}

}  // namespace

void findAll(const XmlNode& n, std::string_view name, std::vector<XmlNode>& result) {
  if (!n) return;
  if (!isElement(n.obj())) {
    SCRAPER_FRAME("findAll");  // nothing below it can match
    return;
  }
  const Search s{name, &result, n.arena()};
  if (n.arena()->elementsInOrder()) {
    findAllInOrder(asElement(n.obj()), s);
  } else {
    findAllBelow(asElement(n.obj()), s);
  }
}

std::vector<XmlNode> findAll(const XmlNode& n, std::string_view name) {
  std::vector<XmlNode> result;
  findAll(n, name, result);
  return result;
}

}  // namespace scraper
