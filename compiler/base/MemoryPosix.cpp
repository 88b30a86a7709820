// The POSIX side of Memory.h.
#include "Memory.h"

#include <climits>
#include <cstdint>

#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <sys/mman.h>

void AdviseHugePages(const void* data, std::size_t bytes) {
#ifdef MADV_HUGEPAGE
  constexpr std::uintptr_t Huge = std::uintptr_t{2} << 20;
  if (data == nullptr || bytes < Huge) return;
  const auto begin = (reinterpret_cast<std::uintptr_t>(data) + Huge - 1) & ~(Huge - 1);
  const auto end = (reinterpret_cast<std::uintptr_t>(data) + bytes) & ~(Huge - 1);
  if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
  (void)data;
  (void)bytes;
#endif
}

void KeepFreedMemory() {
#ifdef __GLIBC__
  // Every block, large ones too, comes from the one heap, which is never
  // trimmed; other threads share it (they allocate little).
  mallopt(M_ARENA_MAX, 1);
  mallopt(M_MMAP_MAX, 0);
  mallopt(M_TRIM_THRESHOLD, INT_MAX);
#endif
}
