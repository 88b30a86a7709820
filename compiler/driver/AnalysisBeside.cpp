/*
 * Runs the grammar analysis on a worker thread and lets the writing thread take over half of the
 * warnings. SecondPart coordinates the two: a compare-and-exchange from Open to Taken decides who
 * does the second part, so it is done once. Found, Finished and Facts belong to the worker until
 * Finish has joined it.
 */
#include "AnalysisBeside.h"

#include <new>

// Facts must exist before the thread starts, since Run uses it at once; hence the thread is made
// in the body, after the members.
TAnalysisBeside::TAnalysisBeside(const TGrammar& grammar, const TParserPlan& plan, TAnalysisOptions options,
                                 std::function<bool(const TDiagnostic&)> allowed)
    : Grammar(grammar), Options(options), Allowed(std::move(allowed)),
      Facts(std::make_unique<TGrammarFacts>(grammar, plan, TGrammarFacts::TLabelsApart{})) {
  Thread = std::make_unique<TWorkerThread>([this] { Run(); });
}

TAnalysisBeside::~TAnalysisBeside() { Thread.reset(); }

void TAnalysisBeside::Run() {
  // However the facts end, a helper waiting for them is let go.
  struct TLetGo {
    std::atomic<int>& State;
    ~TLetGo() {
      int waiting = Waiting;
      // Changes the state only if it is still Waiting, that is, when Compute threw; after a normal
      // run the exchange fails and does nothing.
      if (State.compare_exchange_strong(waiting, Failed)) WakeWaiters(State);
    }
  } letGo{SecondPart};
  Facts->Compute();
  SecondPart = Open;
  WakeWaiters(SecondPart);
  TDiagnostics found;
  AnalyseGrammarPart(Grammar, *Facts, Options, TWarningsPart::First, found);
  int open = Open;
  if (SecondPart.compare_exchange_strong(open, Taken)) {
    AnalyseGrammarPart(Grammar, *Facts, Options, TWarningsPart::Second, found);
  } else {
    // The helper has the part; its findings may be read only once it has left Taken.
    for (int state = SecondPart.load(); state == Taken; state = SecondPart.load()) WaitForChange(SecondPart, state);
    if (HelperFailure) std::rethrow_exception(HelperFailure);
    found.reserve(found.size() + HelperFound.size());
    for (TDiagnostic& d : HelperFound) found.push_back(std::move(d));
    HelperFound = TDiagnostics{};
  }
  // The two parts were appended one after the other, so only this sort brings them into one order.
  SortFindings(found, 0);
  std::erase_if(found, Allowed);
  Found = std::move(found);
  Finished = true;
}

void TAnalysisBeside::HelpWithLabels() { Facts->HelpWithLabels(); }

void TAnalysisBeside::HelpWithWarnings() noexcept {
  // Without a thread of its own the analysis runs only when joined.
  if (!Thread->HasThread()) return;
  for (int state = SecondPart.load(); state == Waiting; state = SecondPart.load()) WaitForChange(SecondPart, state);
  int open = Open;
  if (!SecondPart.compare_exchange_strong(open, Taken)) return;
  int end = Done;
  try {
    AnalyseGrammarPart(Grammar, *Facts, Options, TWarningsPart::Second, HelperFound);
  } catch (...) {
    HelperFailure = std::current_exception();  // the analysis raises it
    end = Failed;
  }
  // Stored after HelperFound and HelperFailure are written, so the worker sees both complete
  // without a lock.
  SecondPart = end;
  WakeWaiters(SecondPart);
}

void TAnalysisBeside::Finish(bool keep, TDiagnostics& into, std::unique_ptr<TGrammarFacts>& facts) {
  try {
    Thread->Join();
  } catch (const Exception&) {
    // The analysis only advises; a grammar too deep for it still compiles.
    Found.clear();
  } catch (const std::bad_alloc&) {
    Found.clear();
  }
  if (Finished) facts = std::move(Facts);
  if (!keep) return;
  if (into.empty()) {
    into = std::move(Found);
  } else {
    into.reserve(into.size() + Found.size());
    for (TDiagnostic& d : Found) into.push_back(std::move(d));
  }
  Found.clear();
}
