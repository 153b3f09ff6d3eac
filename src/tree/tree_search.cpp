// findAll: the elements below a node with a given tag, in document order.
#include <cstddef>

#include "element_index.h"
#include "node_obj.h"
#include "scraper/runtime/detail/call_frame.h"
#include "scraper/tree/detail/bare_search.h"
#include "scraper/tree/xmltree.h"

namespace scraper {

namespace {

// One search: the name and where its matches go, as handles or as bare
// nodes.
template <class Result>
struct Search {
  std::string_view name;
  Result* result;
  XmlArena* arena;
  // sharedNameNumber(name): an element's tag is a shared name exactly when
  // it is stored as one, so a shared name matches by its number alone.
  std::uint8_t shared;
};

void keep(XmlNodeObj* c, const Search<std::vector<XmlNode>>& s) {
  s.result->push_back(nodeHandle(c, s.arena));
}

void keep(XmlNodeObj* c, const Search<std::vector<XmlNodeView>>& s) {
  s.result->push_back(nodeView(c, s.arena));
}

void keep(XmlNodeObj* c, const Search<std::vector<const XmlNodeObj*>>& s) {
  s.result->push_back(c);
}

// Whether the element's tag is the searched name.
template <class Result>
bool named(const XmlNodeObj* c, const Search<Result>& s) {
  if (c->name != s.shared) return false;
  if (s.shared != 0) [[likely]]
    return true;
  // Names searched for are short: a byte loop beats a library call.
  const std::string_view tag = elementTag(asElement(c));
  if (tag.size() != s.name.size()) return false;
  for (std::size_t i = 0; i < tag.size(); ++i) {
    if (tag[i] != s.name[i]) return false;
  }
  return true;
}

template <class Result>
void findAllBelow(const XmlElementObj* e, const Search<Result>& s) {
  SCRAPER_FRAME("findAll");
  const KidRef* kids = kidArray(e);
  const std::uint32_t count = e->count;
  for (std::uint32_t i = 0; i < count; ++i) {
    if (kidKind(kids[i]) != NodeKind::xnElement) continue;
    XmlNodeObj* c = kidNode(kids[i]);
    if (named(c, s)) keep(c, s);
    if ((c->flags & kElementKids) != 0) findAllBelow(asElement(c), s);
  }
}

// The same search through the group's element index.
template <class Result>
void findAllIndexed(const XmlElementObj* e, const ElementIndex& index, const Search<Result>& s) {
  SCRAPER_FRAME("findAll");
  index.forEachCandidate(*e, s.name, [&](const XmlElementObj* c) {
    if (named(c, s)) keep(const_cast<XmlElementObj*>(c), s);
  });
}

template <class Result>
void findAllInto(XmlNodeView n, std::string_view name, Result& result) {
  if (!n) return;
  if (!isElement(objOf(n))) {
    SCRAPER_FRAME("findAll");  // nothing below it can match
    return;
  }
  const Search<Result> s{name, &result, arenaOf(n), sharedNameNumber(name)};
  const ElementIndex* index = arenaOf(n)->root()->elementIndex();
  if (index != nullptr && index->valid()) {
    findAllIndexed(asElement(objOf(n)), *index, s);
  } else {
    findAllBelow(asElement(objOf(n)), s);
  }
}

// Whether the search with `scope` from `n` has `n` itself as its first result.
bool startMatches(XmlNodeView n, std::string_view name, FindScope scope) {
  return scope == FindScope::fsSelfAndDescendants && n && isElement(objOf(n)) &&
         nodeString(objOf(n)) == name;
}

}  // namespace

void findAll(XmlNodeView n, std::string_view name, std::vector<XmlNode>& result,
             FindScope scope) {
  if (startMatches(n, name, scope)) result.emplace_back(n);
  findAllInto(n, name, result);
}

void findAll(XmlNodeView n, std::string_view name, std::vector<XmlNodeView>& result,
             FindScope scope) {
  if (startMatches(n, name, scope)) result.push_back(n);
  findAllInto(n, name, result);
}

void findAll(XmlNodeView n, std::string_view name, std::vector<const XmlNodeObj*>& result) {
  findAllInto(n, name, result);
}

std::vector<XmlNode> findAll(XmlNodeView n, std::string_view name, FindScope scope) {
  std::vector<XmlNode> result;
  findAll(n, name, result, scope);
  return result;
}

}  // namespace scraper
