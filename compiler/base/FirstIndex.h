#pragma once
// Finding records by name. A lookup answers with the first record, in
// registration order, whose name equals the argument (same length, same
// bytes); the index only remembers that first record, so a later record of
// the same name is never found.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

// An index from a name to the first record registered under it: a flat,
// open-addressed table of record numbers and their hashes. Key(i) gives the
// name of record i; the records own the strings.
class TFirstIndex {
public:
  template <class KeyOf>
  std::int32_t Find(std::string_view name, const KeyOf& key) const {
    return FindHashed(name, Hash(name), key);
  }
  template <class KeyOf>
  std::int32_t FindHashed(std::string_view name, std::uint64_t h, const KeyOf& key) const {
    if (Slots.empty()) return -1;
    for (std::size_t i = h & Mask();; i = (i + 1) & Mask()) {
      const TSlot& slot = Slots[i];
      if (slot.Record < 0) return -1;
      if (slot.Hash == h && key(slot.Record) == name) return slot.Record;
    }
  }

  // Looks up names[i] for every i, answering through found(i, record); the
  // slots of a batch of names are fetched from memory together, so that a
  // large index costs about one wait per batch instead of one per name.
  template <class NameOf, class KeyOf, class Found>
  void FindMany(std::size_t count, const NameOf& names, const KeyOf& key, const Found& found) const {
    constexpr std::size_t Batch = 16;
    std::uint64_t hashes[Batch];
    for (std::size_t at = 0; at < count; at += Batch) {
      const std::size_t n = std::min(Batch, count - at);
      for (std::size_t i = 0; i < n; ++i) {
        hashes[i] = Hash(names(at + i));
        if (!Slots.empty()) __builtin_prefetch(&Slots[hashes[i] & Mask()]);
      }
      for (std::size_t i = 0; i < n; ++i) found(at + i, FindHashed(names(at + i), hashes[i], key));
    }
  }

  // Add for names[i] as record first + i, for every i in order, answering
  // through added(i, true) when the name was new; batched as FindMany.
  template <class NameOf, class KeyOf, class Added>
  void AddMany(std::size_t count, std::int32_t first, const NameOf& names, const KeyOf& key, const Added& added) {
    constexpr std::size_t Batch = 16;
    std::uint64_t hashes[Batch];
    Reserve(Count + count);
    for (std::size_t at = 0; at < count; at += Batch) {
      const std::size_t n = std::min(Batch, count - at);
      for (std::size_t i = 0; i < n; ++i) {
        hashes[i] = Hash(names(at + i));
        __builtin_prefetch(&Slots[hashes[i] & Mask()]);
      }
      for (std::size_t i = 0; i < n; ++i)
        added(at + i, AddHashed(names(at + i), hashes[i], first + static_cast<std::int32_t>(at + i), key));
    }
  }

  // Makes room for count names at once.
  void Reserve(std::size_t count);

  // Records record under name unless an earlier record holds the name.
  template <class KeyOf>
  void Add(std::string_view name, std::int32_t record, const KeyOf& key) {
    AddHashed(name, Hash(name), record, key);
  }
  // Answers whether the name was new.
  template <class KeyOf>
  bool AddHashed(std::string_view name, std::uint64_t h, std::int32_t record, const KeyOf& key) {
    if (2 * (Count + 1) > Slots.size()) Grow();
    for (std::size_t i = h & Mask();; i = (i + 1) & Mask()) {
      TSlot& slot = Slots[i];
      if (slot.Record < 0) {
        slot = {h, record};
        ++Count;
        return true;
      }
      if (slot.Hash == h && key(slot.Record) == name) return false;
    }
  }

private:
  struct TSlot {
    std::uint64_t Hash = 0;
    std::int32_t Record = -1;
  };
  static std::uint64_t Hash(std::string_view s) { return std::hash<std::string_view>()(s); }
  std::size_t Mask() const { return Slots.size() - 1; }
  void Grow(std::size_t atLeast = 0);

  std::vector<TSlot> Slots;
  std::size_t Count = 0;
};
