// The memory that findings take: korvanec on a grammar with a finding on
// every line holds each finding in a few dozen bytes and writes its report
// as it goes, in every format. The heap is measured by this program's own
// operator new and delete, which count the bytes in use and their peak.
#include <gtest/gtest.h>
#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include "Korvanec.h"
#include "TempDir.h"

namespace {

std::atomic<std::size_t> gInUse{0};
std::atomic<std::size_t> gPeak{0};

void* Allocate(std::size_t n) {
  void* p = std::malloc(n == 0 ? 1 : n);
  if (p == nullptr) throw std::bad_alloc();
  const std::size_t now = gInUse.fetch_add(malloc_usable_size(p)) + malloc_usable_size(p);
  for (std::size_t peak = gPeak.load(); now > peak && !gPeak.compare_exchange_weak(peak, now);) {
  }
  return p;
}

void Free(void* p) noexcept {
  if (p == nullptr) return;
  gInUse.fetch_sub(malloc_usable_size(p));
  std::free(p);
}

}  // namespace

void* operator new(std::size_t n) { return Allocate(n); }
void* operator new[](std::size_t n) { return Allocate(n); }
void operator delete(void* p) noexcept { Free(p); }
void operator delete[](void* p) noexcept { Free(p); }
void operator delete(void* p, std::size_t) noexcept { Free(p); }
void operator delete[](void* p, std::size_t) noexcept { Free(p); }

namespace {

// A stream that only counts what it is given.
class TCountingBuffer : public std::streambuf {
public:
  std::size_t Bytes = 0;

protected:
  int overflow(int c) override {
    ++Bytes;
    return c;
  }
  std::streamsize xsputn(const char*, std::streamsize n) override {
    Bytes += static_cast<std::size_t>(n);
    return n;
  }
};

struct TRun {
  int Status = -1;
  std::size_t PeakHeap = 0;  // beyond what was in use before
  std::size_t ReportBytes = 0;
};

TRun Korvanec(const std::vector<std::string>& args) {
  std::ostringstream out;
  TCountingBuffer counted;
  std::ostream err(&counted);
  const std::size_t before = gInUse.load();
  gPeak = before;
  TRun run;
  run.Status = RealMain(args, out, err);
  run.PeakHeap = gPeak.load() - before;
  run.ReportBytes = counted.Bytes;
  return run;
}

// Letters-only names: A, B, ..., Z, BA, BB, ...
std::string Name(int i) {
  std::string s;
  do {
    s.insert(s.begin(), static_cast<char>('A' + i % 26));
    i /= 26;
  } while (i > 0);
  return s;
}

// Tokens that nothing uses, each declared once, and one production that
// uses the first: a -Wunused-token warning on every line but two.
TEST(Memory, FindingsOfAGrammarWithAFindingOnEveryLine) {
  constexpr int Tokens = 100000;
  std::string grammar = "tokens\n";
  for (int i = 0; i < Tokens; ++i) grammar += "Q" + Name(i) + " 'q" + Name(i) + "'\n";
  grammar += "grammar\nS -> QA ;\n";
  TempDir dir;
  const std::string path = dir.Write("g.grm", grammar);

  const TRun quiet = Korvanec({"-q", "--check", "-w", path});
  ASSERT_EQ(quiet.Status, 0);
  EXPECT_LT(quiet.ReportBytes, 100u);
  // A finding and its share of the list's spare room, and the report's
  // buffers, which do not grow with the findings: about 90 bytes a finding
  // here. A finding that keeps its message, or a report made whole before
  // it is written, takes hundreds.
  constexpr std::size_t BytesPerFinding = 150;
  for (const char* format : {"text", "json", "sarif"}) {
    const TRun loud = Korvanec({"-q", "--check", std::string("--diagnostics-format=") + format, path});
    ASSERT_EQ(loud.Status, 0) << format;
    EXPECT_GT(loud.ReportBytes, std::size_t{Tokens - 1} * 200) << format;
    const std::size_t extra = loud.PeakHeap > quiet.PeakHeap ? loud.PeakHeap - quiet.PeakHeap : 0;
    EXPECT_LE(extra, std::size_t{Tokens} * BytesPerFinding)
        << format << ": " << extra / Tokens << " bytes a finding; " << loud.PeakHeap << " bytes at the peak, "
        << quiet.PeakHeap << " without warnings";
  }
}

}  // namespace
