/*
 * Takes one grammar from source text to parser and scanner source, and gathers the findings on the
 * way. ReadModel builds the grammar and the plans, CheckModel raises what they found wrong, and
 * Write fills the emitters. Warnings come either from Analyse on the calling thread or from
 * StartAnalysis and FinishAnalysis around the writing. Failures travel as exceptions until
 * RecordFailure turns them into findings, which go to the front of Diagnostics. AnalyseText runs
 * the whole sequence for a text and returns the compilation even when a step failed.
 */
#include "Compilation.h"

#include <algorithm>
#include <new>

#include "Analysis.h"
#include "Nodes.h"
#include "Parser.h"
#include "ScannerChecks.h"
#include "ProgramWriter.h"
#include "ScannerWriter.h"
#include "Stack.h"

TCompilation::TCompilation(TCompileOptions options)
    : Options(options), Source(std::make_shared<TSourceText>()), Emitter(std::make_unique<TEmitter>()) {
  const std::string parser = Options.ParserFile.empty() ? std::string("parser.pas") : Options.ParserFile;
  ProgramName = PascalNameOfPath(parser);
  ScannerUnit = PascalNameOfPath(ScannerFileOf(parser, Options.ScannerFile));
}

TCompilation::~TCompilation() {
  // An analysis still running reads the model: it ends first.
  Beside.reset();
}

void TCompilation::ReadFile(const std::string& path) { Source->Assign(ReadGrammarFile(path)); }

void TCompilation::SetText(std::string text) { Source->Assign(std::move(text)); }

// Does nothing when there is a plan or no grammar, so several steps can call it without caring who
// came first. The scanner plan is made after Build because it takes over the parser plan's token
// codes.
void TCompilation::MakePlan() {
  if (Plan || !Grammar) return;
  Plan = std::make_unique<TParserPlan>(*Grammar);
  Plan->Build();
  if (Grammar->Lex) {
    std::vector<TLexTokenInput> tokens;
    tokens.reserve(Grammar->Tokens.size());
    for (const TTokenDef& t : Grammar->Tokens)
      tokens.push_back({t.Name, t.Literal, t.NameRange, t.LiteralRange, Plan->CodeOf(TokenIndex(t))});
    Scanner = BuildLexPlan(*Grammar->Lex, tokens);
  }
}

// Works by pointer distance, so t must be a reference into Grammar->Tokens and not a copy; the
// third token gives 2.
std::int32_t TCompilation::TokenIndex(const TTokenDef& t) const {
  return static_cast<std::int32_t>(&t - Grammar->Tokens.data());
}

// Settles the number of node variables before the analysis and the writers read it. The -n option
// wins over the line in the grammar: with -n 5 and a valid line saying 8, the number stays 5 and a
// warning tells so; without -n it becomes 8. A number out of range changes nothing.
void TCompilation::ApplyNodesLine() {
  NodesLine = FindNodesLine(*Source);
  if (!NodesLine) return;
  const std::int32_t value = NodesLine->Value;
  const auto warn = [this](TRange where, std::string text) {
    if (!Options.Warnings.Has(TWarning::NodeCount)) return;
    TDiagnostic d;
    d.Severity = TSeverity::Warning;
    d.Warning = TWarning::NodeCount;
    d.HasRange = true;
    d.Range = where;
    d.SetMessage(std::move(text));
    Diagnostics.push_back(std::move(d));
  };
  if (value < MinNodes || value > MaxNodes) {
    // An empty number range would leave nothing to mark, so the whole line is marked then.
    warn(NodesLine->Number.End > NodesLine->Number.Begin ? NodesLine->Number : NodesLine->Line,
         "'// korvane: nodes' takes a number from " + std::to_string(MinNodes) + " to " + std::to_string(MaxNodes) +
             "; the line is ignored, and each generated function gets " + std::to_string(Options.NodesPerLeaf) +
             " node variables");
    return;
  }
  if (!Options.NodesGiven) {
    Options.NodesPerLeaf = value;
  } else if (Options.NodesPerLeaf != value) {
    warn(NodesLine->Number, "-n " + std::to_string(Options.NodesPerLeaf) + " overrides this grammar's 'nodes " +
                                std::to_string(value) + "': each generated function gets " +
                                std::to_string(Options.NodesPerLeaf) + " node variables");
  }
}

// Tries the direct reader first and builds a tree only when that gives up. Both ways leave the
// same members filled: Grammar with its Lex, and SectionCode. After a syntax error Grammar stays
// null, which the later steps test for.
void TCompilation::ReadModel(bool analyse) {
  ApplyNodesLine();
  Grammar = std::make_unique<TGrammar>(*Source);
  if (!TGrammarReader::Read(*Source, *Grammar, SectionCode)) {
    // The tree's parser reports the syntax error, or reads the text its own way.
    Grammar.reset();
    // The reader may have set some sections before it gave up, and the loop below sets only those
    // that are present, so an old flag would survive.
    SectionCode = TSectionCode{};
    TParser parser;
    try {
      parser.ParseText(*Source);
    } catch (const ParseSyntaxErrorException&) {
      // Goes to the front because ApplyNodesLine may already have added a warning.
      Diagnostics.insert(Diagnostics.begin(), parser.SyntaxError);
      SyntaxListing = std::move(parser.Errors);
      SyntaxLine = parser.ErrorLine;
      SyntaxColumn = parser.ErrorColumn;
      throw;
    }
    Grammar = std::make_unique<TGrammar>(
        *parser.Root, *Source,
        TGrammarSizes{parser.Counts.Elements, parser.Counts.Groups, parser.Counts.Alternatives});
    // The parser ends with this block, so the scanner section moves into the grammar, where
    // MakePlan and CheckModel look for it.
    Grammar->Lex = std::move(parser.Lex);
    if (const auto* sections = dynamic_cast<const TCodeSectionNode*>(parser.Root->CodeSection.get())) {
      const TNode* parts[3] = {sections->Left.get(), sections->Right.get(), sections->Bottom.get()};
      for (int i = 0; i < 3; ++i) {
        if (parts[i] == nullptr || !parts[i]->Left) continue;
        SectionCode.Code[i] = parts[i]->Left->Range;
        SectionCode.Present[i] = true;
      }
    }
  }
  MakePlan();
  // From here on another thread may be reading Grammar and Plan, so neither may be replaced before
  // FinishAnalysis or the destructor has ended it.
  if (analyse) StartAnalysis();
}

// Needs the plan, so ReadModel comes first. Failures of the parser plan are raised before those of
// the scanner section.
void TCompilation::CheckModel() {
  if (Plan->ChecksFailed()) Plan->RaiseFailure();
  if (!Scanner) return;
  TDiagnostics errors = Grammar->Lex->Errors;
  errors.insert(errors.end(), Scanner->Errors.begin(), Scanner->Errors.end());
  if (errors.empty()) return;
  // Errors come from reading the section and from planning it; sorting puts the earliest in the
  // text first, and that one makes the message. Three errors end it with "(and 2 more)", while the
  // exception carries all of them.
  std::stable_sort(errors.begin(), errors.end(),
                   [](const TDiagnostic& a, const TDiagnostic& b) { return a.Range.Begin < b.Range.Begin; });
  const TLineColumn at = Source->Position(errors.front().Range.Begin);
  std::string message = "Error in the scanner section on line " + std::to_string(at.Line) + ": " +
                        errors.front().Message();
  if (errors.size() > 1) message += " (and " + std::to_string(errors.size() - 1) + " more)";
  throw ScannerSectionException(message + ".", std::move(errors));
}

void TCompilation::Write() {
  CheckModel();
  // A scanner section without any code section means that the grammar brings no surrounding code
  // of its own; the program writer then supplies the text for it.
  const bool program = Scanner && !SectionCode.Present[0] && !SectionCode.Present[1] && !SectionCode.Present[2];
  if (Scanner) {
    if (!ScannerEmitter) ScannerEmitter = std::make_unique<TEmitter>();
    TScannerWriter(*Plan, *Scanner, ScannerUnit).Write(*ScannerEmitter);
  }
  if (program) {
    // The parser writer gets a pointer to this object's text, so it has to live until Write
    // returns.
    const TProgramWriter sections(*Plan, *Scanner, ProgramName, ScannerUnit, Options.NodesPerLeaf);
    TParserWriter(*Source, *Plan, SectionCode, Options.NodesPerLeaf, &sections.Text()).Write(*Emitter);
  } else {
    TParserWriter(*Source, *Plan, SectionCode, Options.NodesPerLeaf).Write(*Emitter);
  }
  // AnalyseText makes the same test when it writes nothing, so both ways end in the same failure.
  if (!Plan->Complete()) Plan->RaiseFailure();
  // While the analysis goes on, this thread helps it.
  if (Beside) Beside->HelpWithLabels();
}

// Puts the failure before the findings already there. AnalyseScannerSection counts on errors
// standing first.
void TCompilation::RecordFailure(const Exception& failure) {
  if (const auto* scanner = dynamic_cast<const ScannerSectionException*>(&failure)) {
    // These are finished findings with their own places, so they are copied as they are.
    Diagnostics.insert(Diagnostics.begin(), scanner->Findings.begin(), scanner->Findings.end());
    return;
  }
  TDiagnostic d;
  d.Severity = TSeverity::Error;
  d.SetMessage(failure.message());
  d.HasRange = failure.HasRange();
  d.Range = failure.Range();
  d.SetNotes(failure.Notes());
  // An ambiguity is found where the check merges FIRST sets; the place that
  // explains it is where the two ways to start with the token meet.
  const auto* semantic = dynamic_cast<const CodeGenSemanticException*>(&failure);
  if (semantic != nullptr && semantic->Ambiguity.Token >= 0 && Grammar) {
    const std::int32_t named = Grammar->ProductionByName(semantic->Ambiguity.Production);
    TRange where;
    std::int32_t whereProduction = -1;
    bool located = false;
    try {
      // Looking for the place can itself fail; the error is then reported with the range it came
      // with.
      located = LocateAmbiguity(*Grammar, named, semantic->Ambiguity.Token, where, whereProduction);
    } catch (const Exception&) {
      located = false;
    }
    if (located) {
      const TProductionDef& checked = Grammar->Productions[static_cast<std::size_t>(named)];
      d.HasRange = true;
      d.Range = where;
      std::string token = Grammar->TokenSpelling(semantic->Ambiguity.Token);
      // A spelling that already starts with a quote is kept, and a name such as ident becomes
      // 'ident', so the notes quote both alike.
      if (token.front() != '\'') token = "'" + token + "'";
      d.AddNote({where, "two ways to start with " + token + " meet here"});
      // When the ambiguity lies in another production than the one the message names, this second
      // note connects the two.
      if (whereProduction != named)
        d.AddNote({checked.NameRange, "the check names '" + std::string(checked.Name) + "', whose FIRST set takes in " +
                                          token + " twice through this place"});
    } else if (semantic->Ambiguity.Call.End > semantic->Ambiguity.Call.Begin) {
      d.AddNote({semantic->Ambiguity.Call, "the FIRST set of this call holds a token that is already there"});
    }
  }
  Diagnostics.insert(Diagnostics.begin(), std::move(d));
}

namespace {

// "// korvane: allow first-follow unused-token" on the line before allows
// those warnings on the line after.
bool Allowed(const TSourceText& source, const TDiagnostic& d) {
  const std::int32_t line = source.Position(d.Range.Begin).Line;
  // The first line has none before it that could allow anything.
  if (line < 2) return false;
  std::string_view text = source.Line(line - 1);
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  constexpr std::string_view Mark = "// korvane: allow";
  if (text.substr(0, Mark.size()) != Mark) return false;
  text.remove_prefix(Mark.size());
  while (!text.empty()) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.front() == ',')) text.remove_prefix(1);
    std::size_t n = 0;
    while (n < text.size() && text[n] != ' ' && text[n] != '\t' && text[n] != ',' && text[n] != '\r') ++n;
    // Whole words are compared, so "first" does not allow first-follow. The test of n keeps the
    // empty word after a trailing separator from matching a finding without an option.
    if (n > 0 && text.substr(0, n) == d.Option()) return true;
    text.remove_prefix(n);
    // A '\r' is neither skipped as a separator nor taken into a word, so without this break the
    // loop would never end on it.
    if (!text.empty() && text.front() == '\r') break;
  }
  return false;
}

}  // namespace

// The way without a second thread. Facts are stored before the warnings are looked for, as the
// scanner's part needs them too. When no warning is wanted it returns without making them.
void TCompilation::Analyse() {
  if (Options.Warnings.Empty() || !Grammar) return;
  MakePlan();
  Facts = std::make_unique<TGrammarFacts>(*Grammar, *Plan);
  TDiagnostics found;
  AnalyseGrammar(*Grammar, *Facts, {Options.NodesPerLeaf, Options.Warnings}, found);
  for (TDiagnostic& d : found)
    if (!Allowed(*Source, d)) Diagnostics.push_back(std::move(d));
  AnalyseScannerSection();
}

// The scanner's warnings, each placed among the others by its place in the
// text (the others keep their order).
void TCompilation::AnalyseScannerSection() {
  // Facts is null when the analysis did not finish, and a section with errors gets no warnings.
  if (!Scanner || !Facts || !Scanner->Errors.empty() || !Grammar->Lex->Errors.empty()) return;
  TDiagnostics found;
  AnalyseScanner(*Facts, *Scanner, Options.Warnings, found);
  // Starts behind the leading errors, so that no warning is placed before them.
  auto at = std::find_if(Diagnostics.begin(), Diagnostics.end(),
                         [](const TDiagnostic& d) { return d.Severity != TSeverity::Error; });
  for (TDiagnostic& d : found) {
    if (Allowed(*Source, d)) continue;
    // With others at 10 and 40, a warning at 20 goes between them; at an equal place it goes
    // after. Each search starts behind the last insertion, which keeps the scanner's warnings in
    // their own order.
    at = std::find_if(at, Diagnostics.end(), [&](const TDiagnostic& e) { return e.Range.Begin > d.Range.Begin; });
    // Inserting invalidates iterators, so the position is taken anew from the result.
    at = std::next(Diagnostics.insert(at, std::move(d)));
  }
}

void TCompilation::StartAnalysis() {
  if (Options.Warnings.Empty() || !Grammar || Beside) return;
  MakePlan();
  // The callback runs on the analysis thread and reads Source, so the text must not be assigned
  // again while the analysis goes on.
  Beside = std::make_unique<TAnalysisBeside>(*Grammar, *Plan, TAnalysisOptions{Options.NodesPerLeaf, Options.Warnings},
                                             [this](const TDiagnostic& d) { return Allowed(*Source, d); });
}

void TCompilation::HelpWithWarnings() noexcept {
  if (Beside) Beside->HelpWithWarnings();
}

// The scanner's warnings come last because they need the facts that Finish hands over and are
// merged into the findings it appends. With keep false the findings are dropped, but the facts are
// still taken.
void TCompilation::FinishAnalysis(bool keep) {
  if (!Beside) return;
  Beside->Finish(keep, Diagnostics, Facts);
  Beside.reset();
  if (keep) AnalyseScannerSection();
}

std::unique_ptr<TCompilation> AnalyseText(std::string text, const TCompileOptions& options) {
  auto c = std::make_unique<TCompilation>(options);
  c->SetText(std::move(text));
  // The way korvanec takes: reader, model, plan, writer.
  try {
    c->ReadModel();
    c->CheckModel();
    // The plan knows what writing would raise; the text itself is written
    // only when it is wanted.
    if (options.WriteOutput)
      c->Write();
    else if (!c->Plan->Complete())
      c->Plan->RaiseFailure();
  } catch (const ParseSyntaxErrorException&) {
    // ReadModel has already recorded the syntax error and left no grammar, so there is nothing to
    // add or analyse.
    return c;
  } catch (const Exception& e) {
    // The analysis below still runs after this, so a grammar that fails a check can show its
    // warnings along with the error.
    c->RecordFailure(e);
  }
  try {
    c->Analyse();
    // Editors ask for the facts also when no warning is wanted.
    if (!c->Facts && c->Grammar) {
      c->MakePlan();
      c->Facts = std::make_unique<TGrammarFacts>(*c->Grammar, *c->Plan);
    }
  } catch (const Exception&) {
    // The analysis only advises; a grammar too deep for it still has its errors.
  }
  return c;
}
