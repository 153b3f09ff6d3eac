#include "tree/arena.h"

#include <bit>
#include <cstdlib>
#include <cstring>
#include <new>

namespace scraper {

namespace {

constexpr std::size_t kMaxChunkSize = std::size_t{1} << 20;

}  // namespace

XmlArena* XmlArena::create() { return new XmlArena(); }

XmlArena::~XmlArena() {
  for (void* c : chunks_) std::free(c);
  for (XmlArena* a : held_) a->release();
}

void XmlArena::destroy() { delete this; }

void* XmlArena::allocateSlow(std::size_t size) {
  // Large requests get a chunk of their own, so the current chunk's tail
  // is not wasted on them.
  if (size > chunkSize_ / 4) {
    void* p = std::malloc(size);
    if (p == nullptr) throw std::bad_alloc();
    chunks_.push_back(p);
    reserved_ += size;
    return p;
  }
  void* chunk = std::malloc(chunkSize_);
  if (chunk == nullptr) throw std::bad_alloc();
  chunks_.push_back(chunk);
  reserved_ += chunkSize_;
  next_ = static_cast<char*>(chunk) + size;
  end_ = static_cast<char*>(chunk) + chunkSize_;
  if (chunkSize_ < kMaxChunkSize) chunkSize_ *= 2;
  return chunk;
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
  return allocate(bytes);
}

void XmlArena::recycle(void* block, std::size_t itemSize, std::uint32_t capacity) {
  std::size_t bytes = std::bit_ceil(itemSize * capacity);
  if (bytes < sizeof(void*)) bytes = sizeof(void*);
  unsigned exponent = static_cast<unsigned>(std::countr_zero(bytes));
  std::memcpy(block, &freeBlocks_[exponent], sizeof(void*));
  freeBlocks_[exponent] = block;
  recycled_ += bytes;
}

const char* XmlArena::copy(std::string_view bytes) {
  if (bytes.empty()) return "";
  char* p = static_cast<char*>(allocate(bytes.size()));
  std::memcpy(p, bytes.data(), bytes.size());
  return p;
}

void XmlArena::hold(XmlArena* other) {
  if (other == nullptr || other == this) return;
  // Builders link many nodes of one foreign arena in a row. Other repeats
  // only cost an extra reference, dropped with this arena.
  if (!held_.empty() && held_.back() == other) return;
  other->retain();
  held_.push_back(other);
}

std::size_t XmlArena::bytesUsed() const {
  std::size_t tail = static_cast<std::size_t>(end_ - next_);
  return reserved_ - tail - recycled_;
}

}  // namespace scraper
