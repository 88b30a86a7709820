#pragma once
// Large tables on huge pages. A fresh page costs a fault when it is first
// touched, and a large grammar touches hundreds of megabytes: backed by
// 2 MiB pages where the system offers them (transparent huge pages on
// request), a table costs one fault per 2 MiB instead of one per 4 KiB.
#include <cstddef>
#include <type_traits>
#include <vector>

// Asks for huge pages for the whole huge pages inside [data, data + bytes);
// a hint that small or unsupported ranges ignore.
void AdviseHugePages(const void* data, std::size_t bytes);

// For a program that runs one compilation and exits: memory freed by one
// stage is kept for the next rather than handed back to the system, which
// would hand it out again as fresh pages to be faulted in and zeroed. Call
// it first in main; where the allocator has no such settings it does nothing.
void KeepFreedMemory();

// v.reserve(n), the room advised for huge pages.
template <class T>
void ReserveHuge(std::vector<T>& v, std::size_t n) {
  if (n <= v.capacity()) return;
  v.reserve(n);
  AdviseHugePages(v.data(), v.capacity() * sizeof(T));
}

// v.assign(n, value), on room advised for huge pages.
template <class T>
void AssignHuge(std::vector<T>& v, std::size_t n, const std::type_identity_t<T>& value) {
  if (n > v.capacity()) {
    std::vector<T>().swap(v);
    ReserveHuge(v, n);
  }
  v.assign(n, value);
}
