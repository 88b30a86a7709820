#include "Writer.h"

#include <algorithm>
#include <charconv>
#include <new>

#include "Exception.h"
#include "Memory.h"
#include "Source.h"
#include "Stack.h"

namespace {

// Thrown inside Prepare when the tree's way must take over.
struct TGiveUp {};

[[noreturn]] void GiveUp() { throw TGiveUp{}; }

std::size_t Ix(std::int32_t i) { return static_cast<std::size_t>(i); }

// The flag stack of the tree's writers holds this many entries (TCodeGenerator).
constexpr std::int32_t CheckedLimit = 257;

}  // namespace

TParserWriter::TParserWriter(const TSourceText& source, const TGrammar& grammar, const TSectionCode& sections,
                             std::int32_t nodesPerLeaf)
    : Source(source), G(grammar), Sections(sections), NodesPerLeaf(nodesPerLeaf) {}

bool TParserWriter::NamesAllDefined() const {
  return std::none_of(G.Elements.begin(), G.Elements.end(), [](const TElement& e) { return e.IsUndefined(); });
}

bool TParserWriter::Prepare() {
  try {
    Check();
    CheckCaseNesting();
    ComputeLabels();
    Scratch.clear();
    Scratch.shrink_to_fit();
    Visited.clear();
    Visited.shrink_to_fit();
    return true;
  } catch (const TGiveUp&) {
  } catch (const Exception&) {
  } catch (const std::bad_alloc&) {
  }
  return false;
}

// ---------------------------------------------------------------------------
// The checks: CheckGrammar's walk, production by production in the order of
// the text, each check entering the first production of the name.

void TParserWriter::Check() {
  const std::size_t np = G.Productions.size();
  AssignHuge(First, np, TSpan{});
  AssignHuge(Visited, np, 0);
  AssignHuge(Marks, G.Tokens.size(), 0);
  ReserveHuge(FirstPool, 2 * np);
  Scratch.resize(static_cast<std::size_t>(MaxDepth) + 2);
  for (std::size_t p = 0; p < np; ++p) {
    const TProductionDef& def = G.Productions[p];
    const std::int32_t target = def.FirstOfName ? static_cast<std::int32_t>(p) : G.ProductionByName(def.Name);
    ++CheckStamp;
    ComputeFirst(target, 0);
  }
}

// Entering a production twice in one check is left recursion (or what the
// tree's check takes for it); an empty set would be collected again there.
void TParserWriter::ComputeFirst(std::int32_t production, std::int32_t depth) {
  if (depth > MaxDepth) GiveUp();
  std::uint32_t& visited = Visited[Ix(production)];
  if (visited == CheckStamp) GiveUp();
  visited = CheckStamp;
  if (First[Ix(production)].Size != 0) return;
  std::vector<std::int32_t>& list = Scratch[Ix(depth)];
  list.clear();
  TCollector collector;
  collector.List = &list;
  Collect(G.Productions[Ix(production)].Body, collector, depth, true);
  if (list.empty() || FirstPool.size() + list.size() >= UINT32_MAX) GiveUp();
  First[Ix(production)] = {static_cast<std::uint32_t>(FirstPool.size()), static_cast<std::uint32_t>(list.size())};
  FirstPool.insert(FirstPool.end(), list.begin(), list.end());
}

// CollectFirst over a sequence: its elements count while they are groups
// with a modifier; the first other element is the last to count. A token is
// appended as it comes; the set of a called production is merged.
void TParserWriter::Collect(std::int32_t sequence, TCollector& into, std::int32_t depth, bool checking) {
  CheckStack();
  const TSequence& s = G.Sequences[Ix(sequence)];
  for (std::int32_t i = 0; i < s.ElementCount; ++i) {
    const TElement& e = G.ElementAt(s, i);
    if (e.IsGroup()) {
      if (depth >= MaxDepth) GiveUp();
      const TGroup& group = G.Groups[Ix(e.Group)];
      for (std::int32_t a = 0; a < group.AlternativeCount; ++a)
        Collect(group.FirstAlternative + a, into, depth + 1, checking);
      if (group.Modifier != TGroup::TModifier::None) continue;
      return;
    }
    if (e.IsToken()) {
      into.List->push_back(e.Token);
      return;
    }
    if (e.IsCall()) {
      if (checking) ComputeFirst(e.Production, depth + 1);
      Merge(into, e.Production);
      return;
    }
    GiveUp();
  }
}

// Note: marks. A merge refuses a token the set already holds. Marks[t] holds
// the stamp of the collector that holds t; the collector that merges claims
// the marks (a collector of a production called in between may have used
// them) and marks what it gathered since it last merged.
void TParserWriter::Merge(TCollector& into, std::int32_t production) {
  std::vector<std::int32_t>& list = *into.List;
  if (into.Stamp == 0 || MarkOwner != into.Stamp) {
    into.Stamp = ++NextStamp;
    MarkOwner = into.Stamp;
    into.Marked = 0;
  }
  for (std::size_t i = into.Marked; i < list.size(); ++i) Marks[Ix(list[i])] = into.Stamp;
  const TSpan& span = First[Ix(production)];
  if (span.Size == 0) GiveUp();
  for (std::size_t k = span.Begin; k < std::size_t{span.Begin} + span.Size; ++k) {
    const std::int32_t t = FirstPool[k];
    if (Marks[Ix(t)] == into.Stamp) GiveUp();
    Marks[Ix(t)] = into.Stamp;
    list.push_back(t);
  }
  into.Marked = list.size();
}

// The flag stack of the tree's writers: one entry per case alternative open
// around a point of the generated code.
void TParserWriter::CheckCaseNesting() {
  std::vector<std::int32_t> depth;
  AssignHuge(depth, G.Groups.size(), 0);
  for (std::size_t g = 0; g < G.Groups.size(); ++g) {
    const TGroup& group = G.Groups[g];
    const std::int32_t parent = G.Sequences[Ix(group.Sequence)].Group;
    depth[g] = (parent < 0 ? 0 : depth[Ix(parent)]) + (group.WritesCase() ? 1 : 0);
    if (depth[g] > CheckedLimit && !G.Productions[Ix(group.Production)].HandWritten) GiveUp();
  }
}

// The label of every alternative of a case statement the parser will hold.
void TParserWriter::ComputeLabels() {
  const std::size_t ns = G.Sequences.size();
  AssignHuge(LabelStart, ns + 1, 0);
  ReserveHuge(LabelPool, 2 * ns);
  std::vector<std::int32_t> list;
  for (std::size_t si = 0; si < ns; ++si) {
    if (LabelPool.size() >= UINT32_MAX) GiveUp();
    LabelStart[si] = static_cast<std::uint32_t>(LabelPool.size());
    const TSequence& s = G.Sequences[si];
    if (s.Group < 0 || !G.Groups[Ix(s.Group)].WritesCase() || G.Productions[Ix(s.Production)].HandWritten)
      continue;
    list.clear();
    TCollector collector;
    collector.List = &list;
    Collect(static_cast<std::int32_t>(si), collector, 0, false);
    LabelPool.insert(LabelPool.end(), list.begin(), list.end());
  }
  if (LabelPool.size() >= UINT32_MAX) GiveUp();
  LabelStart[ns] = static_cast<std::uint32_t>(LabelPool.size());
}

// ---------------------------------------------------------------------------
// Writing: the text of TCompilation::Generate, line for line.

void TParserWriter::Write(TEmitter& out) {
  Out = &out;
  Vars.clear();
  for (std::int32_t i = 1; i <= NodesPerLeaf; ++i) {
    if (i > 1) Vars += ", ";
    Vars += "node" + std::to_string(i);
  }
  if (Sections.Present[0]) WriteCode(Sections.Code[0]);
  WriteDeclarations();
  if (Sections.Present[1]) WriteCode(Sections.Code[1]);
  for (const TProductionDef& p : G.Productions) WriteProduction(p);
  if (Sections.Present[2]) WriteCode(Sections.Code[2]);
  Out = nullptr;
}

// A code block, as typed between "{*" and "*}", on a line of its own.
void TParserWriter::WriteCode(TRange code) {
  Out->Emit(Source.Slice({code.Begin + 2, code.End - 2}));
}

void TParserWriter::WriteDeclarations() {
  TEmitter& out = *Out;
  out.Emit("// productions:");
  for (const TProductionDef& p : G.Productions) {
    out.BeginLine();
    out.Append("      function ");
    out.Append(p.Name);
    out.Append(": T");
    out.Append(p.Name);
    out.Append("Node;");
    out.EndLine();
  }
  out.Emit("");
  out.Emit("// terminators:");
  for (const TTokenDef& t : G.Tokens) {
    out.BeginLine();
    out.Append("//   ");
    out.Append(t.Name);
    out.EndLine();
  }
  out.Emit("");
}

void TParserWriter::WriteNumber(std::int32_t n) {
  char digits[16];
  const auto result = std::to_chars(digits, digits + sizeof digits, n);
  Out->Append(std::string_view(digits, static_cast<std::size_t>(result.ptr - digits)));
}

void TParserWriter::WriteProduction(const TProductionDef& p) {
  if (p.HandWritten) return;
  TEmitter& out = *Out;
  out.Emit("// ----------------------------------------------------------");
  out.BeginLine();
  out.Append("// ");
  out.Append(p.Name);
  out.EndLine();
  out.BeginLine();
  out.Append("function TParser.");
  out.Append(p.Name);
  out.Append(": T");
  out.Append(p.Name);
  out.Append("Node;");
  out.EndLine();
  out.Emit("var");
  out.BeginLine();
  out.Append("  ");
  out.Append(Vars);
  out.Append(": TNode;");
  out.EndLine();
  out.Emit("begin");
  out.Indent(false);
  for (std::int32_t i = 1; i <= NodesPerLeaf; ++i) {
    out.BeginLine();
    out.Append("node");
    WriteNumber(i);
    out.Append(" := nil;");
    out.EndLine();
  }
  NodeCounter = 1;
  const auto index = static_cast<std::int32_t>(&p - G.Productions.data());
  Codes = G.CodesOf(G.BodyOf(p).FirstElement, G.ElementsEndOf(index));
  WriteSequence(p.Body);
  out.BeginLine();
  out.Append("result := T");
  out.Append(p.Name);
  out.Append("Node.Create(");
  out.Append(Vars);
  out.Append(");");
  out.EndLine();
  out.Indent(true);
  out.Emit("end;");
  out.Emit("");
}

// Each element, then its code block.
void TParserWriter::WriteSequence(std::int32_t sequence) {
  TEmitter& out = *Out;
  const TSequence& s = G.Sequences[Ix(sequence)];
  for (std::int32_t i = 0; i < s.ElementCount; ++i) {
    const TElement& e = G.ElementAt(s, i);
    if (e.IsGroup()) {
      const TGroup& group = G.Groups[Ix(e.Group)];
      if (group.Modifier != TGroup::TModifier::None)
        WriteChoice(group, true, group.Modifier == TGroup::TModifier::Star);
      else
        WriteChoice(group, false, false);
    } else if (e.IsToken()) {
      if (IsChecked()) {
        // The enclosing label has tested the token.
        out.Emit("scan.Scan;");
        ClearChecked();
      } else {
        out.BeginLine();
        out.Append("scan.MatchScan(");
        out.Append(e.Kind == TElement::TKind::Name ? G.TextOf(e) : G.Tokens[Ix(e.Token)].Name);
        out.Append(");");
        out.EndLine();
      }
    } else {
      out.BeginLine();
      out.Append("node");
      WriteNumber(NodeCounter);
      out.Append(" := ");
      out.Append(G.TextOf(e));
      out.Append("();");
      out.EndLine();
      ++NodeCounter;
      ClearChecked();
    }
    if (e.HasCode) {
      const TRange code = TGrammar::CodeOf(s.FirstElement + i, Codes);
      out.Emit(Source.Slice({code.Begin + 2, code.End - 2}));
    }
  }
}

void TParserWriter::WriteLabel(std::int32_t sequence) {
  for (std::size_t k = LabelStart[Ix(sequence)]; k < LabelStart[Ix(sequence) + 1]; ++k) {
    if (k > LabelStart[Ix(sequence)]) Out->Append(", ");
    Out->Append(G.Tokens[Ix(LabelPool[k])].Name);
  }
}

// GenerateChoice: a plain group of one alternative in place, any other a
// case statement over the current token (inside a loop for "*").
void TParserWriter::WriteChoice(const TGroup& group, bool optional, bool loop) {
  if (!optional && group.AlternativeCount == 1) {
    WriteSequence(group.FirstAlternative);
    return;
  }
  TEmitter& out = *Out;
  if (loop) {
    out.Emit("while true do");
    out.Emit("begin");
    out.Indent(false);
  }
  out.Emit("case scan.Token of");
  out.Indent(false);
  for (std::int32_t a = 0; a < group.AlternativeCount; ++a) {
    const std::int32_t sequence = group.FirstAlternative + a;
    out.BeginLine();
    WriteLabel(sequence);
    out.Append(":");
    out.EndLine();
    out.Indent(false);
    out.Emit("begin");
    out.Indent(false);
    ++Depth;
    Checked[Depth - 1] = true;
    const std::int32_t saved = NodeCounter;
    WriteSequence(sequence);
    NodeCounter = saved;
    --Depth;
    out.Indent(true);
    out.Emit("end;");
    out.Indent(true);
  }
  if (!optional) {
    out.Emit("else");
    out.Indent(false);
    out.BeginLine();
    out.Append("scan.Match(");
    WriteLabel(group.FirstAlternative);
    out.Append(");");
    out.EndLine();
    out.Indent(true);
  }
  if (loop) {
    // No label matched: the repetition is over.
    out.Emit("else");
    out.Indent(false);
    out.Emit("break;");
    out.Indent(true);
  }
  out.Indent(true);
  out.Emit("end;");
  if (loop) {
    out.Indent(true);
    out.Emit("end;");
  }
  ++NodeCounter;
  ClearChecked();
}
