#include "arena.h"

#include "element_index.h"

#include <atomic>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include <sys/mman.h>
#include <utility>

namespace scraper {

namespace {

// Chunks double up to this size. The element index's segments span one.
constexpr std::size_t kMaxChunkSize = std::size_t{2} << 20;

// Chunks from this size on are mapped from the system rather than taken
// from malloc, and written to in steps of `kTouchStep` bytes.
constexpr std::size_t kMappedChunkSize = std::size_t{256} << 10;
constexpr std::size_t kTouchStep = std::size_t{256} << 10;

#if defined(__linux__) && !defined(MADV_POPULATE_WRITE)
#define MADV_POPULATE_WRITE 23
#endif

// A chunk of `size` bytes on small pages. Huge pages are refused: the
// kernel clears or even compacts memory for a 2 MB page at its first touch,
// which made a parse of a large page take three times as long in some
// processes as in others; with 4 KB pages every process takes the same
// time, in every setting of transparent huge pages.
void* allocateChunk(std::size_t size, bool& mapped) {
  mapped = false;
  if (size < kMappedChunkSize) return std::malloc(size);
  void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return nullptr;
#if defined(MADV_NOHUGEPAGE)
  (void)madvise(p, size, MADV_NOHUGEPAGE);
#endif
  mapped = true;
  return p;
}

// Asks the system for the pages of [from, to) at once, instead of one page
// fault per 4 KB: a third less of the kernel's time on a large page. Only
// advice: where it is refused the pages fault in as they are written.
void populate(char* from, char* to) {
#if defined(MADV_POPULATE_WRITE)
  const auto page = static_cast<std::uintptr_t>(4096);
  const auto first = (reinterpret_cast<std::uintptr_t>(from) + page - 1) & ~(page - 1);
  const auto last = (reinterpret_cast<std::uintptr_t>(to) + page - 1) & ~(page - 1);
  if (last > first) {
    (void)madvise(reinterpret_cast<void*>(first), last - first, MADV_POPULATE_WRITE);
  }
#else
  (void)from;
  (void)to;
#endif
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
  for (const Chunk& c : chunks_) {
    if (c.mapped) {
      munmap(c.start, c.size);
    } else {
      std::free(c.start);
    }
  }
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
  if (static_cast<std::size_t>(b.limit - b.next) >= size) {
    // Room in the chunk, not yet touched.
    touchUpTo(b, b.next + size);
    void* p = b.next;
    b.next += size;
    return p;
  }
  // Large requests get a chunk of their own, so the current chunk's tail
  // is not wasted on them.
  if (size > b.chunkSize / 4) {
    void* p = obtainOrThrow([&] { return std::malloc(size + kReadSlack); });
    std::memset(static_cast<char*>(p) + size, 0, kReadSlack);
    chunks_.push_back({static_cast<char*>(p), size + kReadSlack, false});
    reserved_ += size + kReadSlack;
    return p;
  }
  bool mapped = false;
  void* chunk = obtainOrThrow([&] { return allocateChunk(b.chunkSize, mapped); });
  chunks_.push_back({static_cast<char*>(chunk), b.chunkSize, mapped});
  reserved_ += b.chunkSize;
  // The chunk's last bytes are the slack of whatever ends before them.
  b.next = static_cast<char*>(chunk);
  b.limit = static_cast<char*>(chunk) + b.chunkSize - kReadSlack;
  if (mapped) {
    // Mapped memory reads as zeros, slack included, and is touched as the
    // allocations reach it.
    b.end = b.next;
    touchUpTo(b, b.next + size);
  } else {
    std::memset(b.limit, 0, kReadSlack);
    b.end = b.limit;
  }
  b.next += size;
  if (b.chunkSize < kMaxChunkSize) b.chunkSize *= 2;
  return chunk;
}

void XmlArena::touchUpTo(Bump& b, char* until) {
  // Whole steps, the last one reaching to the chunk's end, read slack
  // included.
  const auto wanted = static_cast<std::size_t>(until - b.end);
  const std::size_t steps = (wanted + kTouchStep - 1) / kTouchStep * kTouchStep;
  char* const to = static_cast<std::size_t>(b.limit - b.end) <= steps ? b.limit : b.end + steps;
  populate(b.end, to == b.limit ? b.limit + kReadSlack : to);
  b.end = to;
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
    for (const Bump& b : a->bumps_) tails += static_cast<std::size_t>(b.limit - b.next);
    return a->reserved_ - tails - a->recycled_;
  };
  total += usedBy(r);
  for (const XmlArena* a : r->members_) total += usedBy(a);
  return total;
}

}  // namespace scraper
