#include "Node.h"

#include <new>

#include <sys/mman.h>

#include "Stack.h"

// Under AddressSanitizer every node is a heap object of its own, so that a
// use after free or an overflow of a node is still caught.
#if defined(__SANITIZE_ADDRESS__)
#define KORVANE_NODE_POOL 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KORVANE_NODE_POOL 0
#endif
#endif
#ifndef KORVANE_NODE_POOL
#define KORVANE_NODE_POOL 1
#endif

#if KORVANE_NODE_POOL
// A tree of a large grammar has millions of small nodes of a handful of
// sizes. They are carved from slabs, and a freed node goes on the free list
// of its size for the next node of that size; the slabs are handed back to
// the heap when no node is left, and when the pool goes. The pool only
// manages memory: every node is still owned by its parent (or by whoever
// holds its std::unique_ptr).
class TNodePool::TImpl {
public:
  static constexpr std::size_t Granule = alignof(std::max_align_t);
  static constexpr std::size_t LargestBlock = 256;

  void* Allocate(std::size_t size) {
    if (size > LargestBlock) return ::operator new(size);
    const std::size_t index = (size + Granule - 1) / Granule;
    void* block = FreeLists[index];
    if (block != nullptr) {
      FreeLists[index] = *static_cast<void**>(block);
    } else {
      const std::size_t bytes = index * Granule;
      if (SlabLeft < bytes) NewSlab();
      block = SlabNext;
      SlabNext += bytes;
      SlabLeft -= bytes;
    }
    ++Live;
    return block;
  }

  void Free(void* block, std::size_t size) noexcept {
    if (size > LargestBlock) {
      ::operator delete(block);
      return;
    }
    const std::size_t index = (size + Granule - 1) / Granule;
    *static_cast<void**>(block) = FreeLists[index];
    FreeLists[index] = block;
    if (--Live == 0) Release();
  }

private:
  struct TSlab {
    TSlab* Next;
    std::size_t Bytes;
  };
  static_assert(sizeof(TSlab) <= Granule);

  // The largest slabs are huge pages where the system offers them: a large
  // tree then costs one page fault per 2 MiB instead of one per 4 KiB.
  static constexpr std::size_t LargestSlab = std::size_t{2} << 20;

  void NewSlab() {
    // Slabs grow from 16 KiB, so that a few nodes cost little.
    const std::size_t bytes = NextSlabBytes;
    char* memory;
    if (bytes < LargestSlab) {
      NextSlabBytes *= 2;
      memory = static_cast<char*>(::operator new(bytes));
    } else {
      memory = static_cast<char*>(::operator new(bytes, std::align_val_t{LargestSlab}));
#ifdef MADV_HUGEPAGE
      madvise(memory, bytes, MADV_HUGEPAGE);
#endif
    }
    auto* slab = reinterpret_cast<TSlab*>(memory);
    slab->Next = Slabs;
    slab->Bytes = bytes;
    Slabs = slab;
    SlabNext = memory + Granule;
    SlabLeft = bytes - Granule;
  }

public:
  ~TImpl() { Release(); }

private:
  void Release() noexcept {
    while (Slabs != nullptr) {
      TSlab* next = Slabs->Next;
      if (Slabs->Bytes < LargestSlab)
        ::operator delete(static_cast<void*>(Slabs));
      else
        ::operator delete(static_cast<void*>(Slabs), std::align_val_t{LargestSlab});
      Slabs = next;
    }
    for (void*& list : FreeLists) list = nullptr;
    SlabNext = nullptr;
    SlabLeft = 0;
    NextSlabBytes = std::size_t{16} << 10;
  }

  void* FreeLists[LargestBlock / Granule + 1] = {};
  TSlab* Slabs = nullptr;
  char* SlabNext = nullptr;
  std::size_t SlabLeft = 0;
  std::size_t NextSlabBytes = std::size_t{16} << 10;
  std::size_t Live = 0;
};

#else
// Under AddressSanitizer every node is a heap object of its own.
class TNodePool::TImpl {
public:
  void* Allocate(std::size_t size) { return ::operator new(size); }
  void Free(void* block, std::size_t) noexcept { ::operator delete(block); }
};
#endif

namespace {
thread_local TNodePool* tCurrentPool = nullptr;
}  // namespace

TNodePool::TNodePool() : Impl(std::make_unique<TImpl>()) {}
TNodePool::~TNodePool() = default;

TNodePool* TNodePool::Current() { return tCurrentPool; }
void TNodePool::SetCurrent(TNodePool* pool) { tCurrentPool = pool; }

// Note: pool of a node. A node is made and destroyed while the same pool is
// current on the thread (a compilation makes its pool current while a stage
// runs, and while it destroys its tree); with no pool current, nodes come
// from the heap.
void* TNode::operator new(std::size_t size) {
  if (TNodePool* pool = tCurrentPool) return pool->Impl->Allocate(size);
  return ::operator new(size);
}

void TNode::operator delete(void* block, std::size_t size) noexcept {
  if (TNodePool* pool = tCurrentPool)
    pool->Impl->Free(block, size);
  else
    ::operator delete(block);
}

TNode::~TNode() {
  if (Left) DestroyTree(std::move(Left));
  if (Right) DestroyTree(std::move(Right));
}

void TNode::ReleaseChildren(std::vector<std::unique_ptr<TNode>>& pending) {
  if (Left) pending.push_back(std::move(Left));
  if (Right) pending.push_back(std::move(Right));
}

void TNode::DestroyTree(std::unique_ptr<TNode> node) {
  // A node whose children have been taken away dies without recursing.
  std::vector<std::unique_ptr<TNode>> pending;
  node->ReleaseChildren(pending);
  node.reset();
  while (!pending.empty()) {
    std::unique_ptr<TNode> next = std::move(pending.back());
    pending.pop_back();
    next->ReleaseChildren(pending);
  }
}

void TNode::Generate() {
  CheckStack();
  GenerateNode(Left.get());
  GenerateNode(Right.get());
}

void TNode::Declare() {
  CheckStack();
  if (Left) Left->Declare();
  if (Right) Right->Declare();
}

void GenerateNode(TNode* node) {
  if (node != nullptr) node->Generate();
}
