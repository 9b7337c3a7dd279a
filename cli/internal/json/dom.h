// The parsed form of a document inside the JSON module: rapidjson values in an arena, and the
// parse stacks, all allocated through one place that a test can count (HeapGauge).
#pragma once

#include <rapidjson/document.h>

#include <cstddef>

namespace bk::json {

// Bytes the parse stacks start with; they grow by half each time.
inline constexpr size_t kStackCapacity = 256;
// An arena takes memory in chunks of this many bytes (its first chunk is kept between parses)...
inline constexpr size_t kChunkBytes = size_t{64} << 10;
// ...and gives larger allocations than this a block of their own, so that a chunk it leaves for a
// fresh one has less than this unused.
inline constexpr size_t kLargestInChunk = size_t{4} << 10;
// Bytes a block of memory spends on its header.
inline constexpr size_t kBlockHeader = 16;

// The memory the JSON module takes on this thread while one of these lives: arenas and stacks,
// not the texts. For tests that check the parse-memory bound against what is really allocated.
class HeapGauge {
 public:
  HeapGauge();
  ~HeapGauge();
  HeapGauge(const HeapGauge&) = delete;
  HeapGauge& operator=(const HeapGauge&) = delete;

  size_t now() const { return now_; }
  size_t peak() const { return peak_; }
  void add(size_t bytes);
  void remove(size_t bytes) { now_ -= bytes; }

 private:
  HeapGauge* outer_;
  size_t now_ = 0;
  size_t peak_ = 0;
};

// rapidjson's allocator concept over malloc, for the parse stacks.
class Heap {
 public:
  static const bool kNeedFree = true;
  void* Malloc(size_t size);
  void* Realloc(void* old, size_t oldSize, size_t newSize);
  static void Free(void* p);
};

// rapidjson's allocator concept for the values of a document: bump allocation in chunks, nothing
// freed until clear().
class Arena {
 public:
  static const bool kNeedFree = false;
  Arena() = default;
  ~Arena();
  Arena(const Arena&) = delete;
  Arena& operator=(const Arena&) = delete;

  void* Malloc(size_t size);
  void* Realloc(void* old, size_t oldSize, size_t newSize);
  static void Free(void*) {}

  // Frees everything but the first chunk, which the next document starts in.
  void clear();

 private:
  struct Block {
    Block* next;
    size_t size;  // with the header
  };
  static_assert(sizeof(Block) == kBlockHeader);

  Block* chunks_ = nullptr;  // the current chunk first, the kept one last
  Block* large_ = nullptr;
  char* next_ = nullptr;
  char* end_ = nullptr;
};

using Value = rapidjson::GenericValue<rapidjson::UTF8<>, Arena>;
using Document = rapidjson::GenericDocument<rapidjson::UTF8<>, Arena, Heap>;

}  // namespace bk::json
