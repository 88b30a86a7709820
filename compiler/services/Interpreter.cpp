#include "Interpreter.h"

#include <algorithm>

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::int32_t ToIndex(std::size_t n) { return static_cast<std::int32_t>(n); }

bool Holds(TTokenSet set, std::int32_t token) { return std::binary_search(set.begin(), set.end(), token); }

}  // namespace

std::vector<TTryToken> LexTryInput(const TGrammar& grammar, std::string_view input) {
  std::vector<TTryToken> words;
  std::size_t i = 0;
  const std::size_t n = input.size();
  while (i < n) {
    if (IsBlank(input[i])) {
      ++i;
      continue;
    }
    const std::size_t start = i;
    TTryToken word;
    if (input[i] == '\'') {
      // To the next quote, blanks included; an unclosed literal ends with its line.
      ++i;
      while (i < n && input[i] != '\'' && input[i] != '\n') ++i;
      const bool closed = i < n && input[i] == '\'';
      if (closed) ++i;
      word.Text = input.substr(start, i - start);
      if (closed) word.Token = grammar.TokenByLiteral(input.substr(start + 1, i - start - 2));
    } else {
      while (i < n && !IsBlank(input[i])) ++i;
      word.Text = input.substr(start, i - start);
      word.Token = grammar.TokenByName(word.Text);
    }
    word.Range = {static_cast<std::uint32_t>(start), static_cast<std::uint32_t>(i)};
    words.push_back(word);
  }
  return words;
}

// ---------------------------------------------------------------------------
// Preparing: what the code writers decide for every element, found by the
// same walk they make. A production's function numbers its calls from 1; the
// alternatives of a case statement each start from the same number, and the
// statement as a whole takes one more. Every alternative of a case statement
// opens a flag, set while the token its label tested has not been consumed:
// a token met then is only moved past; a token met otherwise is matched. A
// call, a token and the end of a case statement clear the innermost flag.

TInterpreter::TInterpreter(const TGrammar& grammar, const TGrammarFacts& facts)
    : Grammar(grammar), Facts(facts), Plan(facts.Plan) {}

std::string TInterpreter::Spell(std::int32_t token) const {
  if (token < 0 || token >= ToIndex(Grammar.Tokens.size())) return "the end of the input";
  return Grammar.TokenSpelling(token);
}

// ---------------------------------------------------------------------------
// Running: the generated functions' statements, one element at a time, with
// the calls on a stack of our own.

std::string TInterpreter::SpellList(TTokenSet tokens) const {
  std::string text;
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    if (i > 0) text += i + 1 == tokens.size() ? " or " : ", ";
    text += Spell(tokens[i]);
  }
  return text;
}

// Note: one run. The generated parser's functions and statements are
// followed with a stack of frames (a production's body, or the alternative
// a statement is in) instead of recursion, one element per Step; the tree of
// nodes grows as productions are entered and tokens read.
class TInterpreter::TRun {
public:
  TRun(const TInterpreter& interpreter, std::span<const TTryToken> input, bool endRepeats)
      : I(interpreter), G(interpreter.Grammar), Input(input), Length(ToIndex(input.size())),
        EndRepeats(endRepeats && !input.empty()),
        Running(G.Productions.size(), -1), HandWrittenSeen(G.Productions.size(), 0) {}

  // Enters a production as the child of parent (or as the root); false on a failure.
  bool Enter(std::int32_t production, std::int32_t element, std::int32_t parent) {
    const TProductionDef& p = G.Productions[static_cast<std::size_t>(production)];
    if (Running[static_cast<std::size_t>(production)] == Position) {
      // Entered again before a token was consumed: the generated function
      // would call itself until the stack runs out.
      Fail(TTryFailure::TKind::EndlessLoop, production, p.NameRange, {});
      Result.Failure.Message = "'" + std::string(p.Name) +
                               "' is entered again before a token is read: the generated parser would never return";
      return false;
    }
    if (p.HandWritten && HandWrittenSeen[static_cast<std::size_t>(production)] == 0) {
      HandWrittenSeen[static_cast<std::size_t>(production)] = 1;
      Result.HandWritten.push_back(production);
    }
    TTryNode node;
    node.Kind = TTryNode::TKind::Production;
    node.Production = production;
    node.Element = element;
    node.Slot = element >= 0 ? I.Plan.NodeVariable(element) : 0;
    node.Parent = parent;
    node.FirstToken = Position;
    const std::int32_t id = AddNode(node);
    Frames.push_back({p.Body, 0, id, -1, Position, Running[static_cast<std::size_t>(production)]});
    Running[static_cast<std::size_t>(production)] = Position;
    return true;
  }

  // Runs the next element of the innermost frame, or ends that frame; false
  // when the run is over (every frame ended, or a failure).
  bool Step() {
    if (Frames.empty()) return false;
    TFrame& frame = Frames.back();
    const TSequence& sequence = G.Sequences[static_cast<std::size_t>(frame.Sequence)];
    if (frame.Next == sequence.ElementCount) return EndFrame();
    const std::int32_t index = sequence.FirstElement + frame.Next;
    ++frame.Next;
    const std::int32_t node = frame.Node;
    const TElement& element = G.Elements[static_cast<std::size_t>(index)];
    if (element.IsGroup()) {
      const TGroup& group = G.Groups[static_cast<std::size_t>(element.Group)];
      if (group.AlternativeCount == 0) return true;
      if (!group.WritesCase()) {
        Frames.push_back({group.FirstAlternative, 0, node, -1, Position, -1});
        return true;
      }
      return Choose(element.Group, node);
    }
    if (element.IsToken()) return ReadToken(index, sequence.Production, node);
    if (element.IsCall()) return Enter(element.Production, index, node);
    Fail(TTryFailure::TKind::Mismatch, sequence.Production, element.Range, {});
    Result.Failure.Message = "'" + std::string(G.TextOf(element)) + "' is not defined";
    return false;
  }

  // The end of the input after the first production, and the open nodes'
  // ends after a failure.
  TTryResult Finish() {
    if (Result.Failure.Kind == TTryFailure::TKind::None) {
      if (Position < (EndRepeats ? Length - 1 : Length)) {
        Fail(TTryFailure::TKind::NotAtEnd, 0, G.Productions[0].NameRange, {});
      } else {
        Result.Accepted = true;
      }
    }
    for (const TFrame& frame : Frames) {
      if (G.Sequences[static_cast<std::size_t>(frame.Sequence)].Group < 0) {
        Result.Nodes[static_cast<std::size_t>(frame.Node)].EndToken = Position;
      }
    }
    return std::move(Result);
  }

private:
  struct TFrame {
    std::int32_t Sequence;
    std::int32_t Next;
    std::int32_t Node;       // the production node the statements build
    std::int32_t Group;      // for an alternative of a case statement: its group, else -1
    std::int32_t Start;      // the position where the alternative or the production began
    std::int32_t SavedStart; // for a body: the start of the innermost earlier instance of its production
  };

  // The current token as the generated code names it (two declarations of
  // one name are one token); past the end, one that matches nothing.
  std::int32_t Current() const {
    constexpr std::int32_t EndToken = -2;
    if (Position >= Length) return EndToken;
    const std::int32_t token = Input[static_cast<std::size_t>(Position)].Token;
    return token >= 0 ? I.Plan.CodeOf(token) : token;
  }

  // The innermost frame ends: a loop's alternative goes round again, a
  // production's function returns.
  bool EndFrame() {
    const TFrame done = Frames.back();
    Frames.pop_back();
    const TSequence& sequence = G.Sequences[static_cast<std::size_t>(done.Sequence)];
    if (done.Group >= 0) {
      const TGroup& group = G.Groups[static_cast<std::size_t>(done.Group)];
      if (!group.IsLoop()) return true;
      if (Position == done.Start) {
        Fail(TTryFailure::TKind::EndlessLoop, group.Production, group.Range, {});
        Result.Failure.Message = "the loop's alternative read no token: the generated parser would repeat it forever";
        return false;
      }
      return Choose(done.Group, done.Node);
    }
    if (sequence.Group < 0) {
      Result.Nodes[static_cast<std::size_t>(done.Node)].EndToken = Position;
      Running[static_cast<std::size_t>(sequence.Production)] = done.SavedStart;
    }
    return true;
  }

  // A token element: scan.Scan moves on, scan.MatchScan first matches.
  bool ReadToken(std::int32_t index, std::int32_t production, std::int32_t node) {
    const TElement& element = G.Elements[static_cast<std::size_t>(index)];
    if (!I.Plan.ScansOnly(index) && Current() != I.Plan.CodeOf(element.Token)) {
      Fail(TTryFailure::TKind::Mismatch, production, element.Range, {element.Token});
      return false;
    }
    TTryNode leaf;
    leaf.Kind = TTryNode::TKind::Token;
    leaf.Element = index;
    leaf.InputToken = Position;
    leaf.Parent = node;
    leaf.FirstToken = Position;
    leaf.EndToken = Position + 1;
    AddNode(leaf);
    // The scanner's end token stays the current token.
    if (!(EndRepeats && Position == Length - 1)) ++Position;
    return true;
  }

  // A case statement: the first alternative whose label holds the current
  // token, else the statement's else branch. Returns false on a failure.
  bool Choose(std::int32_t groupIndex, std::int32_t node) {
    const TGroup& group = G.Groups[static_cast<std::size_t>(groupIndex)];
    const std::int32_t token = Current();
    for (std::int32_t i = 0; i < group.AlternativeCount; ++i) {
      const std::int32_t alternative = group.FirstAlternative + i;
      if (token >= 0 && Holds(I.Facts.Label(alternative), token)) {
        Frames.push_back({alternative, 0, node, groupIndex, Position, -1});
        return true;
      }
    }
    if (group.Modifier != TGroup::TModifier::None) return true;  // "?", "+" and "*" go on after the group
    const TTokenSet first = I.Facts.Label(group.FirstAlternative);
    Fail(TTryFailure::TKind::NoAlternative, group.Production, group.Range, TTokenList(first.begin(), first.end()));
    const TTokenSet allowed = I.Facts.GroupLabel(groupIndex);
    Result.Failure.Allowed.assign(allowed.begin(), allowed.end());
    return false;
  }

  std::int32_t AddNode(const TTryNode& node) {
    const std::int32_t id = ToIndex(Result.Nodes.size());
    if (node.Parent >= 0) {
      std::int32_t& last = LastChild[static_cast<std::size_t>(node.Parent)];
      if (last < 0) {
        Result.Nodes[static_cast<std::size_t>(node.Parent)].FirstChild = id;
      } else {
        Result.Nodes[static_cast<std::size_t>(last)].NextSibling = id;
      }
      last = id;
    }
    Result.Nodes.push_back(node);
    LastChild.push_back(-1);
    return id;
  }

  void Fail(TTryFailure::TKind kind, std::int32_t production, TRange where, TTokenList expected) {
    TTryFailure& failure = Result.Failure;
    failure.Kind = kind;
    failure.InputToken = Position;
    failure.Production = production;
    failure.Where = where;
    failure.Expected = std::move(expected);
    // The scanner's end token has no text: it stands for the end.
    const std::string found = Position < Length && !Input[static_cast<std::size_t>(Position)].Text.empty()
                                  ? std::string(Input[static_cast<std::size_t>(Position)].Text)
                                  : std::string("the end of the input");
    const bool unknown = Position < Length && Input[static_cast<std::size_t>(Position)].Token < 0;
    const std::string foundText = found + (unknown ? " (not a token of the grammar)" : "");
    switch (kind) {
      case TTryFailure::TKind::Mismatch:
      case TTryFailure::TKind::NoAlternative:
        failure.Message = "expected " + I.SpellList(failure.Expected) + " but found " + foundText;
        break;
      case TTryFailure::TKind::NotAtEnd:
        failure.Message = "expected the end of the input but found " + foundText;
        break;
      case TTryFailure::TKind::EndlessLoop:
      case TTryFailure::TKind::Lexical:
      case TTryFailure::TKind::None: break;
    }
  }

  const TInterpreter& I;
  const TGrammar& G;
  std::span<const TTryToken> Input;
  const std::int32_t Length;
  const bool EndRepeats;
  std::int32_t Position = 0;
  TTryResult Result;
  std::vector<TFrame> Frames;
  std::vector<std::int32_t> LastChild;  // per node
  // Per production: where its innermost running instance began, or -1.
  std::vector<std::int32_t> Running;
  std::vector<std::uint8_t> HandWrittenSeen;
};

TTryResult TInterpreter::Run(std::span<const TTryToken> input, bool endRepeats) const {
  if (Grammar.Productions.empty()) {
    TTryResult result;
    result.Failure.Kind = TTryFailure::TKind::Mismatch;
    result.Failure.Message = "the grammar has no production";
    return result;
  }
  TRun run(*this, input, endRepeats);
  if (run.Enter(0, -1, -1))
    while (run.Step()) {
    }
  return run.Finish();
}
