/*
 * Keeps a finding's words packed in a single heap block and turns them into text only on request.
 * A finding holds either a maker with the names it needs, or no maker and its finished text as the
 * first word; Message() tells the two apart by the maker pointer. Notes and the example share a
 * second allocation, made when the first of them is stored. Copies duplicate both allocations, so
 * no two findings share storage.
 */
#include "Diagnostic.h"

#include <cstring>

namespace {

// The block: a count, then each word as a length and its bytes; the counts
// are stored unaligned, as the bytes between them fall.
using TCount = std::uint32_t;

TCount ReadCount(const char* at) {
  TCount n;
  std::memcpy(&n, at, sizeof n);
  return n;
}

void WriteCount(char* at, std::size_t n) {
  const auto count = static_cast<TCount>(n);
  std::memcpy(at, &count, sizeof count);
}

// Walks the length fields, as the total is not stored: "ab" and "c" give 4 + (4 + 2) + (4 + 1) =
// 15 bytes.
std::size_t BlockSize(const char* block) {
  if (block == nullptr) return 0;
  std::size_t at = sizeof(TCount);
  for (TCount i = 0, n = ReadCount(block); i < n; ++i) at += sizeof(TCount) + ReadCount(block + at);
  return at;
}

// Notes() and Example() return references, so a finding without extras needs these lasting empty
// vectors to refer to.
const std::vector<TNote> NoNotes;
const std::vector<std::string> NoExample;

}  // namespace

TWords::TWords(std::initializer_list<std::string_view> words) {
  if (words.size() == 0) return;
  std::size_t size = sizeof(TCount);
  for (std::string_view w : words) size += sizeof(TCount) + w.size();
  Block = std::make_unique_for_overwrite<char[]>(size);
  WriteCount(Block.get(), words.size());
  std::size_t at = sizeof(TCount);
  for (std::string_view w : words) {
    WriteCount(Block.get() + at, w.size());
    at += sizeof(TCount);
    std::memcpy(Block.get() + at, w.data(), w.size());
    at += w.size();
  }
}

TWords::TWords(const TWords& other) {
  if (const std::size_t size = BlockSize(other.Block.get()); size > 0) {
    Block = std::make_unique_for_overwrite<char[]>(size);
    std::memcpy(Block.get(), other.Block.get(), size);
  }
}

TWords& TWords::operator=(const TWords& other) {
  // The copy is complete before the move replaces the old block, so a failed allocation leaves
  // this object unchanged.
  if (this != &other) *this = TWords(other);
  return *this;
}

std::size_t TWords::Size() const { return Block ? ReadCount(Block.get()) : 0; }

// Steps over i words, so the cost grows with i. The index must be below Size(), as nothing checks
// it, and the view points into the block, so it must not outlive it.
std::string_view TWords::operator[](std::size_t i) const {
  std::size_t at = sizeof(TCount);
  for (; i > 0; --i) at += sizeof(TCount) + ReadCount(Block.get() + at);
  return {Block.get() + at + sizeof(TCount), ReadCount(Block.get() + at)};
}

TDiagnostic::TDiagnostic(const TDiagnostic& other)
    : Range(other.Range),
      HasRange(other.HasRange),
      Severity(other.Severity),
      Warning(other.Warning),
      Maker(other.Maker),
      Words(other.Words),
      Extra(other.Extra ? std::make_unique<TMore>(*other.Extra) : nullptr) {}

TDiagnostic& TDiagnostic::operator=(const TDiagnostic& other) {
  if (this != &other) *this = TDiagnostic(other);
  return *this;
}

std::string TDiagnostic::Message() const {
  if (Maker != nullptr) return Maker(Words);
  return Words.Size() > 0 ? std::string(Words[0]) : std::string();
}

const std::vector<TNote>& TDiagnostic::Notes() const { return Extra ? Extra->Notes : NoNotes; }

const std::vector<std::string>& TDiagnostic::Example() const { return Extra ? Extra->Example : NoExample; }

void TDiagnostic::SetMessage(std::string text) {
  Maker = nullptr;
  // Empty text is stored as no block at all, which Message() reads back as an empty string.
  Words = text.empty() ? TWords() : TWords{text};
}

void TDiagnostic::SetMessage(TMessageMaker maker, TWords names) {
  Maker = maker;
  Words = std::move(names);
}

TDiagnostic::TMore& TDiagnostic::More() {
  if (!Extra) Extra = std::make_unique<TMore>();
  return *Extra;
}

void TDiagnostic::AddNote(TNote note) { More().Notes.push_back(std::move(note)); }

void TDiagnostic::SetNotes(std::vector<TNote> notes) {
  // Setting nothing on a finding without extras allocates nothing; if extras exist, the empty list
  // still replaces the old notes.
  if (notes.empty() && !Extra) return;
  More().Notes = std::move(notes);
}

void TDiagnostic::SetExample(std::vector<std::string> example) {
  if (example.empty() && !Extra) return;
  More().Example = std::move(example);
}

// A grammar can have a finding on every line: see the note at the top of
// Diagnostic.h.
static_assert(sizeof(void*) != 8 || sizeof(TDiagnostic) <= 40, "a finding takes five words at most");
