#include "arena.h"

#include "element_index.h"

#include <atomic>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <new>

#include <sys/mman.h>
#include <utility>

namespace scraper {

namespace {

// Chunks grow to the size of a huge page; from then on each is aligned to
// one and asked to be backed by it, so that a page of millions of nodes
// takes one page fault per 2 MB instead of one per 4 KB.
constexpr std::size_t kMaxChunkSize = std::size_t{2} << 20;

void* allocateChunk(std::size_t size) {
  if (size < kMaxChunkSize) return std::malloc(size);
  void* p = nullptr;
  if (posix_memalign(&p, kMaxChunkSize, size) != 0) return nullptr;
#if defined(MADV_HUGEPAGE)
  // Only advice: where huge pages are off, the chunk keeps small pages.
  (void)madvise(p, size, MADV_HUGEPAGE);
#endif
  return p;
}

// `obtain()`, which gives null when the system has no memory, retried as
// operator new does: while a new handler is installed it runs (the program's
// ends the process with its out-of-memory stop) and the request is made
// again; without one the failure is std::bad_alloc.
template <class Obtain>
void* obtainOrThrow(Obtain obtain) {
  for (;;) {
    if (void* p = obtain()) return p;
    std::new_handler handler = std::get_new_handler();
    if (handler == nullptr) throw std::bad_alloc();
    handler();
  }
}

}  // namespace

XmlArena* XmlArena::create() {
  return new XmlArena();
}

XmlArena::~XmlArena() {
  for (const Chunk& c : chunks_) std::free(c.start);
}

void detail::ArenaCount::destroyGroup() { static_cast<XmlArena*>(this)->destroy(); }

void detail::ArenaCount::retainShared() {
  std::atomic_ref<std::size_t>(refs_).fetch_add(1, std::memory_order_relaxed);
}

void detail::ArenaCount::releaseShared() {
  if (std::atomic_ref<std::size_t>(refs_).fetch_sub(1, std::memory_order_acq_rel) == 1)
    destroyGroup();
}

void XmlArena::destroy() {
  for (XmlArena* a : members_) delete a;
  delete this;
}

void XmlArena::merge(XmlArena* other) {
  XmlArena* a = root();
  XmlArena* b = other->root();
  if (a == b) return;
  // The smaller group joins the larger one.
  if (a->members_.size() < b->members_.size()) std::swap(a, b);
  // Every arena of the group points at its root, so finding a group
  // takes one step and writes nothing; the group is shared when either was.
  const bool shared = a->isShared() || b->isShared();
  b->parent_ = a;
  for (XmlArena* m : b->members_) m->parent_ = a;
  if (shared) a->share();
  // The index numbers one writer's elements; the merged group has others.
  if (a->index_ != nullptr) a->index_->invalidate();
  b->index_.reset();
  a->refs_ += b->refs_;
  b->refs_ = 0;
  a->members_.push_back(b);
  a->members_.insert(a->members_.end(), b->members_.begin(), b->members_.end());
  b->members_.clear();
  b->members_.shrink_to_fit();
  a->clientData_.merge(b->clientData_);
  b->clientData_.clear();
}

std::int64_t XmlArena::clientDataOf(const void* node) const {
  auto it = clientData_.find(node);
  return it == clientData_.end() ? 0 : it->second;
}

void XmlArena::setClientDataOf(const void* node, std::int64_t value) {
  if (value == 0) {
    clientData_.erase(node);
  } else {
    clientData_[node] = value;
  }
}

void* XmlArena::allocateSlow(std::size_t size, Bump& b) {
  // Large requests get a chunk of their own, so the current chunk's tail
  // is not wasted on them.
  if (size > b.chunkSize / 4) {
    void* p = obtainOrThrow([&] { return std::malloc(size + kReadSlack); });
    std::memset(static_cast<char*>(p) + size, 0, kReadSlack);
    chunks_.push_back({static_cast<char*>(p), size + kReadSlack});
    reserved_ += size + kReadSlack;
    return p;
  }
  void* chunk = obtainOrThrow([&] { return allocateChunk(b.chunkSize); });
  chunks_.push_back({static_cast<char*>(chunk), b.chunkSize});
  reserved_ += b.chunkSize;
  // The chunk's last bytes are the slack of whatever ends before them.
  b.next = static_cast<char*>(chunk) + size;
  b.end = static_cast<char*>(chunk) + b.chunkSize - kReadSlack;
  std::memset(b.end, 0, kReadSlack);
  if (b.chunkSize < kMaxChunkSize) b.chunkSize *= 2;
  return chunk;
}

void XmlArena::startElementIndex() {
  index_ = std::make_unique<ElementIndex>();
}

void* XmlArena::allocateBlock(std::size_t itemSize, std::uint32_t count, std::uint32_t& capacity) {
  capacity = std::bit_ceil(count == 0 ? std::uint32_t{1} : count);
  std::size_t bytes = std::bit_ceil(itemSize * capacity);
  if (bytes < sizeof(void*)) bytes = sizeof(void*);
  unsigned exponent = static_cast<unsigned>(std::countr_zero(bytes));
  if (void* p = freeBlocks_[exponent]) {
    std::memcpy(&freeBlocks_[exponent], p, sizeof(void*));
    recycled_ -= bytes;
    return p;
  }
  return allocate(bytes, kKids);
}

void XmlArena::recycle(void* block, std::size_t itemSize, std::uint32_t capacity) {
  std::size_t bytes = std::bit_ceil(itemSize * capacity);
  if (bytes < sizeof(void*)) bytes = sizeof(void*);
  unsigned exponent = static_cast<unsigned>(std::countr_zero(bytes));
  std::memcpy(block, &freeBlocks_[exponent], sizeof(void*));
  freeBlocks_[exponent] = block;
  recycled_ += bytes;
}

bool XmlArena::holds(std::string_view bytes) const {
  const XmlArena* r = parent_ == nullptr ? this : static_cast<const XmlArena*>(parent_);
  auto inArena = [&](const XmlArena* a) {
    for (const Chunk& c : a->chunks_) {
      if (bytes.data() >= c.start && bytes.data() + bytes.size() + kReadSlack <= c.start + c.size)
        return true;
    }
    return false;
  };
  if (inArena(r)) return true;
  for (const XmlArena* a : r->members_) {
    if (inArena(a)) return true;
  }
  return false;
}

std::size_t XmlArena::bytesReserved() {
  XmlArena* r = root();
  std::size_t total = r->reserved_;
  for (const XmlArena* a : r->members_) total += a->reserved_;
  return total;
}

std::size_t XmlArena::bytesUsed() {
  XmlArena* r = root();
  std::size_t total = 0;
  auto usedBy = [](const XmlArena* a) {
    std::size_t tails = 0;
    for (const Bump& b : a->bumps_) tails += static_cast<std::size_t>(b.end - b.next);
    return a->reserved_ - tails - a->recycled_;
  };
  total += usedBy(r);
  for (const XmlArena* a : r->members_) total += usedBy(a);
  return total;
}

}  // namespace scraper
