/*
 * Writes a recursive-descent parser in Object Pascal: one TParser function per production that is
 * not hand-written, framed by three code sections. Write sets Out and Vars, which the other
 * methods use, and fixes the order of sections, declarations and functions. WriteSequence and
 * WriteChoice call each other to follow groups nested in groups, taking their decisions from the
 * plan. Where the plan marks a fault, TStopped unwinds to Write, and the text emitted up to there
 * remains.
 */
#include "Writer.h"

#include <charconv>

#include "Source.h"

namespace {

std::size_t Ix(std::int32_t i) { return static_cast<std::size_t>(i); }

// Thrown where the plan says writing meets its fault.
struct TStopped {};

}  // namespace

TParserWriter::TParserWriter(const TSourceText& source, const TParserPlan& plan, const TSectionCode& sections,
                             std::int32_t nodesPerLeaf, const TGeneratedSections* generated)
    : Source(source), Plan(plan), G(plan.Grammar), Sections(sections), NodesPerLeaf(nodesPerLeaf),
      Generated(generated) {}

// ---------------------------------------------------------------------------
// Writing.

void TParserWriter::Write(TEmitter& out) {
  Out = &out;
  // Built afresh per call, as node1, node2, node3 for three nodes; the same list declares the
  // variables and fills the constructor call, so the two agree.
  Vars.clear();
  for (std::int32_t i = 1; i <= NodesPerLeaf; ++i) {
    if (i > 1) Vars += ", ";
    Vars += "node" + std::to_string(i);
  }
  try {
    WriteSection(0);
    WriteDeclarations();
    WriteSection(1);
    for (const TProductionDef& p : G.Productions) WriteProduction(p);
    WriteSection(2);
  } catch (const TStopped&) {
    // The text ends where the fault is.
  }
  Out = nullptr;
}

// A code section of the grammar, or the one Korvane writes in its place.
void TParserWriter::WriteSection(int index) {
  // The grammar's own section wins; with neither that nor a generated one, nothing is written.
  if (Sections.Present[index]) {
    WriteCode(Sections.Code[index]);
  } else if (Generated != nullptr) {
    Out->Append(Generated->Code[index]);
  }
}

// A code block, as typed between "{*" and "*}", on a line of its own.
void TParserWriter::WriteCode(TRange code) {
  // Drops the two-character marks at both ends, so the range has to include them: {*x*} yields x.
  Out->Emit(Source.Slice({code.Begin + 2, code.End - 2}));
}

void TParserWriter::WriteDeclarations() {
  TEmitter& out = *Out;
  out.Emit("// productions:");
  // Hand-written productions are declared too, though WriteProduction gives them no body.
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
  // Room enough: a 32-bit number takes at most 11 characters, sign included. to_chars adds no
  // final zero, so the length comes from the returned pointer.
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
  // The path taken may leave some nodes unassigned, and the constructor is passed the whole list
  // regardless, so they start as nil.
  for (std::int32_t i = 1; i <= NodesPerLeaf; ++i) {
    out.BeginLine();
    out.Append("node");
    WriteNumber(i);
    out.Append(" := nil;");
    out.EndLine();
  }
  // The index comes from the address, so p must be the element inside G.Productions and not a
  // copy.
  const auto index = static_cast<std::int32_t>(&p - G.Productions.data());
  // Must be set before WriteSequence, which finds an element's code block by way of Codes.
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
    const std::int32_t index = s.FirstElement + i;
    const TElement& e = G.Elements[Ix(index)];
    // Tested before anything of the element is written, so the text stops just ahead of it.
    if (Plan.StopKind == TParserPlan::TStop::AtElement && Plan.StopIndex == index) throw TStopped{};
    const std::int32_t action = Plan.Action(index);
    if (e.IsGroup()) {
      WriteChoice(e.Group);
    } else if (action == TParserPlan::ActionScan) {
      // Reads on without a test, whereas the MatchScan written below checks the token first.
      out.Emit("scan.Scan;");
    } else if (action == TParserPlan::ActionMatch) {
      out.BeginLine();
      out.Append("scan.MatchScan(");
      out.Append(Plan.NameOf(e.Token));
      out.Append(");");
      out.EndLine();
    } else {
      out.BeginLine();
      out.Append("node");
      // An action that is neither scan nor match is the number of the node to assign: 2 gives
      // node2 := Name();
      WriteNumber(action);
      out.Append(" := ");
      out.Append(G.TextOf(e));
      out.Append("();");
      out.EndLine();
    }
    if (e.HasCode) {
      const TRange code = TGrammar::CodeOf(index, Codes);
      out.Emit(Source.Slice({code.Begin + 2, code.End - 2}));
    }
  }
}

void TParserWriter::WriteLabel(std::int32_t sequence) {
  // The list serves both as a case label and as the arguments of scan.Match.
  const std::span<const std::int32_t> label = Plan.Label(sequence);
  for (std::size_t k = 0; k < label.size(); ++k) {
    if (k > 0) Out->Append(", ");
    Out->Append(Plan.NameOf(label[k]));
  }
}

// A group written in place, or a case statement over the current token
// (inside a loop for "*"), as the plan says.
void TParserWriter::WriteChoice(std::int32_t groupIndex) {
  const TGroup& group = G.Groups[Ix(groupIndex)];
  const TParserPlan::TElse ending = Plan.ElseOf(groupIndex);
  if (ending == TParserPlan::TElse::InPlace) {
    WriteSequence(group.FirstAlternative);
    return;
  }
  TEmitter& out = *Out;
  const bool loop = ending == TParserPlan::TElse::Break;
  if (loop) {
    out.Emit("while true do");
    out.Emit("begin");
    out.Indent(false);
  }
  out.Emit("case scan.Token of");
  out.Indent(false);
  for (std::int32_t a = 0; a < group.AlternativeCount; ++a) {
    const std::int32_t sequence = group.FirstAlternative + a;
    // The index alone says too little: for AtElement it counts elements, not sequences, so the
    // kind is tested with it.
    const bool stopsHere = Plan.StopIndex == sequence;
    if (stopsHere && Plan.StopKind == TParserPlan::TStop::BeforeLabel) throw TStopped{};
    out.BeginLine();
    WriteLabel(sequence);
    out.Append(":");
    out.EndLine();
    out.Indent(false);
    out.Emit("begin");
    out.Indent(false);
    if (stopsHere && Plan.StopKind == TParserPlan::TStop::AfterBegin) throw TStopped{};
    WriteSequence(sequence);
    out.Indent(true);
    out.Emit("end;");
    out.Indent(true);
  }
  // The arguments are the first alternative's label, the same one MatchArity measures, so an
  // overload with that many parameters exists.
  if (ending == TParserPlan::TElse::Match) {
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
    // In Pascal, break leaves the while loop, not the case.
    out.Emit("break;");
    out.Indent(true);
  }
  out.Indent(true);
  out.Emit("end;");
  if (loop) {
    out.Indent(true);
    out.Emit("end;");
  }
}
