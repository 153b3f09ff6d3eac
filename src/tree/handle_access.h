// What the tree's handles refer to: the node or table object and the arena
// that keeps it alive (internal to the tree module).
#pragma once

#include "arena.h"
#include "scraper/tree/strtabs.h"
#include "scraper/tree/xmltree.h"

namespace scraper {

struct detail::HandleAccess {
  static XmlNode node(XmlNodeObj* obj, ArenaCount* arena) { return XmlNode(obj, arena); }
  static XmlNodeObj* obj(const XmlNode& n) { return n.obj_; }
  static ArenaCount* arena(const XmlNode& n) { return n.arena_.get(); }
  static XmlNodeView view(XmlNodeObj* obj, ArenaCount* arena) { return XmlNodeView(obj, arena); }
  static XmlNodeObj* obj(XmlNodeView n) { return n.obj_; }
  static ArenaCount* arena(XmlNodeView n) { return n.arena_; }
  static StringTable table(StringTableObj* obj, ArenaCount* arena) {
    return StringTable(obj, arena);
  }
  static StringTableObj* obj(const StringTable& t) { return t.obj_; }
  static ArenaCount* arena(const StringTable& t) { return t.arena_.get(); }
};

// A handle to `obj`, which lives in the group of `arena`.
inline XmlNode nodeHandle(XmlNodeObj* obj, XmlArena* arena) {
  return detail::HandleAccess::node(obj, arena);
}
inline XmlNodeView nodeView(XmlNodeObj* obj, XmlArena* arena) {
  return detail::HandleAccess::view(obj, arena);
}
inline StringTable tableHandle(StringTableObj* obj, XmlArena* arena) {
  return detail::HandleAccess::table(obj, arena);
}

// The object a handle refers to; null for the absent one.
inline XmlNodeObj* objOf(const XmlNode& n) { return detail::HandleAccess::obj(n); }
inline XmlNodeObj* objOf(XmlNodeView n) { return detail::HandleAccess::obj(n); }
inline StringTableObj* objOf(const StringTable& t) { return detail::HandleAccess::obj(t); }

// The arena that keeps a handle's object alive; null for the absent one.
inline XmlArena* arenaOf(const XmlNode& n) {
  return static_cast<XmlArena*>(detail::HandleAccess::arena(n));
}
inline XmlArena* arenaOf(XmlNodeView n) {
  return static_cast<XmlArena*>(detail::HandleAccess::arena(n));
}
inline XmlArena* arenaOf(const StringTable& t) {
  return static_cast<XmlArena*>(detail::HandleAccess::arena(t));
}

}  // namespace scraper
