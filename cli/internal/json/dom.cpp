/*
 * Supplies the memory for parsing: Heap serves the parse stacks and Arena the values, both on top
 * of malloc. What they take and give back is counted by the thread's innermost HeapGauge, if there
 * is one. The gauge pointer and the spare stack block are kept per thread, so neither needs a
 * lock.
 */
#include "json/dom.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

namespace bk::json {
namespace {

thread_local HeapGauge* gauge = nullptr;

void* allocate(size_t size) {
  void* p = std::malloc(size);
  if (p == nullptr) throw std::bad_alloc();
  if (gauge != nullptr) gauge->add(size);
  return p;
}

// The size must be the one given to allocate(), header included, or the gauge's count drifts.
void release(void* p, size_t size) {
  if (gauge != nullptr) gauge->remove(size);
  std::free(p);
}

// Rounds up to a multiple of 8: 13 becomes 20 & ~7 = 16, and 16 stays 16.
constexpr size_t align8(size_t n) { return (n + 7) & ~size_t{7}; }

// One stack block of the first size kept for the next parse: a list reader starts a stack for
// every element.
struct SpareStack {
  char* block = nullptr;
  // Plain free, because Heap::Free already took the block off the gauge when it set it aside.
  ~SpareStack() { std::free(block); }
};
thread_local SpareStack spare;

}  // namespace

// Gauges nest, so they must end in the reverse order of their start; only the innermost counts.
HeapGauge::HeapGauge() : outer_(gauge) { gauge = this; }
HeapGauge::~HeapGauge() { gauge = outer_; }

void HeapGauge::add(size_t bytes) {
  now_ += bytes;
  peak_ = std::max(peak_, now_);
}

// Each block starts with its size, so that Free, which is not told it, can count it.
void* Heap::Malloc(size_t size) {
  if (size == 0) return nullptr;
  char* block;
  if (size == kStackCapacity && spare.block != nullptr) {
    block = std::exchange(spare.block, nullptr);
    if (gauge != nullptr) gauge->add(kBlockHeader + size);
  } else {
    block = static_cast<char*>(allocate(kBlockHeader + size));
  }
  std::memcpy(block, &size, sizeof size);
  return block + kBlockHeader;
}

void* Heap::Realloc(void* old, size_t, size_t newSize) {
  if (old == nullptr) return Malloc(newSize);
  if (newSize == 0) {
    Free(old);
    return nullptr;
  }
  char* block = static_cast<char*>(old) - kBlockHeader;
  size_t oldSize;
  std::memcpy(&oldSize, block, sizeof oldSize);
  // Counted as if realloc copied: both blocks live for a moment.
  if (gauge != nullptr) gauge->add(kBlockHeader + newSize);
  auto* moved = static_cast<char*>(std::realloc(block, kBlockHeader + newSize));
  if (moved == nullptr) throw std::bad_alloc();
  // Growing from 256 to 384 bytes adds 400 and then takes off 272, so the peak includes both
  // blocks.
  if (gauge != nullptr) gauge->remove(kBlockHeader + oldSize);
  std::memcpy(moved, &newSize, sizeof newSize);
  return moved + kBlockHeader;
}

void Heap::Free(void* p) {
  if (p == nullptr) return;
  char* block = static_cast<char*>(p) - kBlockHeader;
  size_t size;
  std::memcpy(&size, block, sizeof size);
  if (size == kStackCapacity && spare.block == nullptr) {
    if (gauge != nullptr) gauge->remove(kBlockHeader + size);
    spare.block = block;
    return;
  }
  release(block, kBlockHeader + size);
}

Arena::~Arena() {
  clear();
  if (chunks_ != nullptr) release(chunks_, chunks_->size);
}

void* Arena::Malloc(size_t size) {
  if (size == 0) return nullptr;
  size = align8(size);
  if (size > kLargestInChunk) {
    auto* block = static_cast<Block*>(allocate(kBlockHeader + size));
    *block = {large_, kBlockHeader + size};
    large_ = block;
    return block + 1;
  }
  // Also true for the first allocation, when both pointers are null and the room is 0.
  if (size > static_cast<size_t>(end_ - next_)) {
    auto* chunk = static_cast<Block*>(allocate(kChunkBytes));
    *chunk = {chunks_, kChunkBytes};
    chunks_ = chunk;
    next_ = reinterpret_cast<char*>(chunk + 1);
    end_ = reinterpret_cast<char*>(chunk) + kChunkBytes;
  }
  void* p = next_;
  next_ += size;
  return p;
}

void* Arena::Realloc(void* old, size_t oldSize, size_t newSize) {
  if (old == nullptr) return Malloc(newSize);
  if (newSize <= oldSize) return old;
  // Works on rounded sizes: growing from 20 to 40 bytes needs 40 - 24 = 16 more.
  const size_t grown = align8(newSize) - align8(oldSize);
  if (static_cast<char*>(old) + align8(oldSize) == next_ && grown <= static_cast<size_t>(end_ - next_)) {
    next_ += grown;  // the last allocation of the current chunk grows in place
    return old;
  }
  void* moved = Malloc(newSize);
  std::memcpy(moved, old, oldSize);
  return moved;
}

void Arena::clear() {
  while (large_ != nullptr) {
    Block* next = large_->next;
    release(large_, large_->size);
    large_ = next;
  }
  if (chunks_ == nullptr) return;
  // New chunks go to the front, so stopping at the last one keeps the first ever taken.
  while (chunks_->next != nullptr) {
    Block* next = chunks_->next;
    release(chunks_, chunks_->size);
    chunks_ = next;
  }
  // Rewinds to just behind the header; values of the earlier document will be overwritten and must
  // no longer be used.
  next_ = reinterpret_cast<char*>(chunks_ + 1);
  end_ = reinterpret_cast<char*>(chunks_) + chunks_->size;
}

}  // namespace bk::json
