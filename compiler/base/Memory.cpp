/*
 * Advises the kernel to back large tables with huge pages.
 */
#include "Memory.h"

#include <cstdint>

#include <sys/mman.h>

void AdviseHugePages(const void* data, std::size_t bytes) {
#ifdef MADV_HUGEPAGE
  constexpr std::uintptr_t Huge = std::uintptr_t{2} << 20;
  if (data == nullptr || bytes < Huge) return;
  // Only whole pages count: 3 MiB starting at 1 MiB advises 2 to 4 MiB.
  const auto begin = (reinterpret_cast<std::uintptr_t>(data) + Huge - 1) & ~(Huge - 1);
  const auto end = (reinterpret_cast<std::uintptr_t>(data) + bytes) & ~(Huge - 1);
  if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
  (void)data;
  (void)bytes;
#endif
}
