/*
 * Grows the name index by rehashing, with a power-of-two slot count so that Mask() can replace a
 * modulo.
 */
#include "FirstIndex.h"

#include "Memory.h"

void TFirstIndex::Reserve(std::size_t count) {
  if (2 * count > Slots.size()) Grow(2 * count);
}

void TFirstIndex::Grow(std::size_t atLeast) {
  std::vector<TSlot> old = std::move(Slots);
  Slots = std::vector<TSlot>();
  std::size_t size = std::max<std::size_t>(16, 2 * old.size());
  while (size < atLeast) size *= 2;
  AssignHuge(Slots, size, TSlot{});
  for (const TSlot& slot : old) {
    if (slot.Record < 0) continue;
    // The stored names are already distinct, so rehashing needs no key comparisons.
    std::size_t i = slot.Hash & Mask();
    while (Slots[i].Record >= 0) i = (i + 1) & Mask();
    Slots[i] = slot;
  }
}
