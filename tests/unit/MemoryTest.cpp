// The memory that findings take, on a grammar with a finding on every line:
// each finding is held in a few dozen bytes, and a report is written as it
// goes, in a few megabytes however long it is. The heap is measured by this
// program's own operator new and delete, which count the bytes in use and
// their peak.
#include <gtest/gtest.h>
#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <new>
#include <ostream>
#include <streambuf>
#include <string>

#include "Compile.h"
#include "DiagnosticFormat.h"
#include "LetterNames.h"
#include "TempDir.h"

namespace {

std::atomic<std::size_t> gInUse{0};
std::atomic<std::size_t> gPeak{0};

void* Allocate(std::size_t n) {
  void* p = std::malloc(n == 0 ? 1 : n);
  if (p == nullptr) throw std::bad_alloc();
  const std::size_t size = malloc_usable_size(p);
  const std::size_t now = gInUse.fetch_add(size) + size;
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

// The most heap that work takes beyond what was in use before it.
std::size_t PeakHeap(const std::function<void()>& work) {
  const std::size_t before = gInUse.load();
  gPeak = before;
  work();
  return gPeak.load() - before;
}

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


constexpr int Tokens = 50000;

// Tokens that nothing uses, each declared once, and one production that
// uses the first: a -Wunused-token warning on every line but two.
class Memory : public testing::Test {
protected:
  static void SetUpTestSuite() {
    std::string grammar = "tokens\n";
    for (int i = 0; i < Tokens; ++i) grammar += "Q" + Name(i) + " 'q" + Name(i) + "'\n";
    grammar += "grammar\nS -> QA ;\n";
    Dir = new TempDir;
    Path = new std::string(Dir->Write("g.grm", grammar));
  }
  static void TearDownTestSuite() {
    delete Path;
    delete Dir;
  }

  static CompileResult Run(TWarningSet warnings) {
    TCompileOptions options;
    options.Warnings = warnings;
    options.WriteOutput = false;
    return Compile(*Path, Dir->File("g.pas"), options, [](const std::string&) {});
  }

  static TempDir* Dir;
  static std::string* Path;
};

TempDir* Memory::Dir = nullptr;
std::string* Memory::Path = nullptr;

TEST_F(Memory, AFindingTakesAFewDozenBytes) {
  CompileResult quiet, loud;
  const std::size_t without = PeakHeap([&] { quiet = Run(TWarningSet::None()); });
  const std::size_t with = PeakHeap([&] { loud = Run(TWarningSet::All()); });
  ASSERT_TRUE(quiet.Diagnostics.empty());
  ASSERT_EQ(loud.Diagnostics.size(), std::size_t{Tokens - 1});
  // Five words, the list's spare room and a small block of names, and what
  // is in use beside them at the peak: about 105 bytes. A string of its
  // message would add a few hundred.
  const std::size_t perFinding = (with > without ? with - without : 0) / Tokens;
  EXPECT_LE(perFinding, 150u) << with << " bytes at the peak, " << without << " without warnings";
}

TEST_F(Memory, ReportsAreWrittenAsTheyGo) {
  const CompileResult result = Run(TWarningSet::All());
  ASSERT_EQ(result.Diagnostics.size(), std::size_t{Tokens - 1});
  using TWrite = void (*)(std::ostream&, const TDiagnostics&, const TSourceText*, const std::string&);
  const struct {
    const char* Format;
    TWrite Write;
  } cases[] = {
      {"text", [](std::ostream& out, const TDiagnostics& d, const TSourceText* s, const std::string& f) {
         WriteDiagnosticsText(out, d, s, f, false);
       }},
      {"json", WriteDiagnosticsJson},
      {"sarif", [](std::ostream& out, const TDiagnostics& d, const TSourceText* s, const std::string& f) {
         WriteDiagnosticsSarif(out, d, s, f, "file:///usr/lib/korvane/readme.htm");
       }},
  };
  for (const auto& c : cases) {
    TCountingBuffer counted;
    std::ostream out(&counted);
    const std::size_t peak = PeakHeap([&] { c.Write(out, result.Diagnostics, result.Source.get(), *Path); });
    // About 270 bytes of text a finding, of which a report made whole holds
    // all at once; written as it goes, the text of a few thousand (about a
    // third of it here).
    EXPECT_GT(counted.Bytes, std::size_t{Tokens} * 200) << c.Format;
    EXPECT_LT(peak, counted.Bytes / 2) << c.Format << ": " << peak << " bytes at the peak for " << counted.Bytes
                                       << " written";
  }
}

}  // namespace
