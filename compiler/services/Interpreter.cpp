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

TTryResult TInterpreter::Run(const std::vector<TTryToken>& input) const {
  TTryResult result;
  if (Grammar.Productions.empty()) {
    result.Failure.Kind = TTryFailure::TKind::Mismatch;
    result.Failure.Message = "the grammar has no production";
    return result;
  }
  constexpr std::int32_t EndToken = -2;  // the current token past the end: it matches nothing
  const std::int32_t length = ToIndex(input.size());
  std::int32_t position = 0;
  // Tokens as the generated code names them (two declarations of one name are one token).
  auto current = [&] {
    if (position >= length) return EndToken;
    const std::int32_t token = input[static_cast<std::size_t>(position)].Token;
    return token >= 0 ? Plan.CodeOf(token) : token;
  };

  struct TFrame {
    std::int32_t Sequence;
    std::int32_t Next;
    std::int32_t Node;       // the production node the statements build
    std::int32_t Group;      // for an alternative of a case statement: its group, else -1
    std::int32_t Start;      // the position where the alternative or the production began
    std::int32_t SavedStart; // for a body: the start of the innermost earlier instance of its production
  };
  std::vector<TFrame> frames;
  std::vector<std::int32_t> lastChild;  // per node
  // Per production: where its innermost running instance began, or -1.
  std::vector<std::int32_t> running(Grammar.Productions.size(), -1);
  std::vector<std::uint8_t> handWrittenSeen(Grammar.Productions.size(), 0);

  auto addNode = [&](TTryNode node) {
    const std::int32_t id = ToIndex(result.Nodes.size());
    if (node.Parent >= 0) {
      std::int32_t& last = lastChild[static_cast<std::size_t>(node.Parent)];
      if (last < 0) {
        result.Nodes[static_cast<std::size_t>(node.Parent)].FirstChild = id;
      } else {
        result.Nodes[static_cast<std::size_t>(last)].NextSibling = id;
      }
      last = id;
    }
    result.Nodes.push_back(node);
    lastChild.push_back(-1);
    return id;
  };
  auto fail = [&](TTryFailure::TKind kind, std::int32_t production, TRange where, TTokenList expected) {
    TTryFailure& failure = result.Failure;
    failure.Kind = kind;
    failure.InputToken = position;
    failure.Production = production;
    failure.Where = where;
    failure.Expected = std::move(expected);
    const std::string found = position < length
                                  ? std::string(input[static_cast<std::size_t>(position)].Text)
                                  : std::string("the end of the input");
    const bool unknown = position < length && input[static_cast<std::size_t>(position)].Token < 0;
    const std::string foundText = found + (unknown ? " (not a token of the grammar)" : "");
    switch (kind) {
      case TTryFailure::TKind::Mismatch:
      case TTryFailure::TKind::NoAlternative:
        failure.Message = "expected " + SpellList(failure.Expected) + " but found " + foundText;
        break;
      case TTryFailure::TKind::NotAtEnd:
        failure.Message = "expected the end of the input but found " + foundText;
        break;
      case TTryFailure::TKind::EndlessLoop:
      case TTryFailure::TKind::None: break;
    }
  };
  // Enters a production as the child of parent (or as the root).
  auto enter = [&](std::int32_t production, std::int32_t element, std::int32_t parent) -> bool {
    const TProductionDef& p = Grammar.Productions[static_cast<std::size_t>(production)];
    if (running[static_cast<std::size_t>(production)] == position) {
      // Entered again before a token was consumed: the generated function
      // would call itself until the stack runs out.
      fail(TTryFailure::TKind::EndlessLoop, production, p.NameRange, {});
      result.Failure.Message = "'" + std::string(p.Name) +
                               "' is entered again before a token is read: the generated parser would never return";
      return false;
    }
    if (p.HandWritten && handWrittenSeen[static_cast<std::size_t>(production)] == 0) {
      handWrittenSeen[static_cast<std::size_t>(production)] = 1;
      result.HandWritten.push_back(production);
    }
    TTryNode node;
    node.Kind = TTryNode::TKind::Production;
    node.Production = production;
    node.Element = element;
    node.Slot = element >= 0 ? Plan.NodeVariable(element) : 0;
    node.Parent = parent;
    node.FirstToken = position;
    const std::int32_t id = addNode(node);
    frames.push_back({p.Body, 0, id, -1, position, running[static_cast<std::size_t>(production)]});
    running[static_cast<std::size_t>(production)] = position;
    return true;
  };
  // A case statement: the first alternative whose label holds the current
  // token, else the statement's else branch. Returns false on a failure.
  auto choose = [&](std::int32_t groupIndex, std::int32_t node) -> bool {
    const TGroup& group = Grammar.Groups[static_cast<std::size_t>(groupIndex)];
    const std::int32_t token = current();
    for (std::int32_t i = 0; i < group.AlternativeCount; ++i) {
      const std::int32_t alternative = group.FirstAlternative + i;
      if (token >= 0 && Holds(Facts.Label(alternative), token)) {
        frames.push_back({alternative, 0, node, groupIndex, position, -1});
        return true;
      }
    }
    if (group.Modifier != TGroup::TModifier::None) return true;  // "?", "+" and "*" go on after the group
    const TTokenSet first = Facts.Label(group.FirstAlternative);
    fail(TTryFailure::TKind::NoAlternative, group.Production, group.Range, TTokenList(first.begin(), first.end()));
    const TTokenSet allowed = Facts.GroupLabel(groupIndex);
    result.Failure.Allowed.assign(allowed.begin(), allowed.end());
    return false;
  };

  if (!enter(0, -1, -1)) return result;
  while (!frames.empty()) {
    TFrame& frame = frames.back();
    const TSequence& sequence = Grammar.Sequences[static_cast<std::size_t>(frame.Sequence)];
    if (frame.Next == sequence.ElementCount) {
      const TFrame done = frame;
      frames.pop_back();
      if (done.Group >= 0) {
        const TGroup& group = Grammar.Groups[static_cast<std::size_t>(done.Group)];
        if (group.IsLoop()) {
          if (position == done.Start) {
            fail(TTryFailure::TKind::EndlessLoop, group.Production, group.Range, {});
            result.Failure.Message =
                "the loop's alternative read no token: the generated parser would repeat it forever";
            break;
          }
          if (!choose(done.Group, done.Node)) break;
        }
      } else if (sequence.Group < 0) {
        // A production's body: its function returns.
        result.Nodes[static_cast<std::size_t>(done.Node)].EndToken = position;
        running[static_cast<std::size_t>(sequence.Production)] = done.SavedStart;
      }
      continue;
    }
    const std::int32_t index = sequence.FirstElement + frame.Next;
    ++frame.Next;
    const std::int32_t node = frame.Node;
    const TElement& element = Grammar.Elements[static_cast<std::size_t>(index)];
    if (element.IsGroup()) {
      const TGroup& group = Grammar.Groups[static_cast<std::size_t>(element.Group)];
      if (group.AlternativeCount == 0) continue;
      if (!group.WritesCase()) {
        frames.push_back({group.FirstAlternative, 0, node, -1, position, -1});
      } else if (!choose(element.Group, node)) {
        break;
      }
    } else if (element.IsToken()) {
      if (!Plan.ScansOnly(index) && current() != Plan.CodeOf(element.Token)) {
        fail(TTryFailure::TKind::Mismatch, sequence.Production, element.Range, {element.Token});
        break;
      }
      TTryNode leaf;
      leaf.Kind = TTryNode::TKind::Token;
      leaf.Element = index;
      leaf.InputToken = position;
      leaf.Parent = node;
      leaf.FirstToken = position;
      leaf.EndToken = position + 1;
      addNode(leaf);
      ++position;
    } else if (element.IsCall()) {
      if (!enter(element.Production, index, node)) break;
    } else {
      fail(TTryFailure::TKind::Mismatch, sequence.Production, element.Range, {});
      result.Failure.Message = "'" + std::string(Grammar.TextOf(element)) + "' is not defined";
      break;
    }
  }
  if (result.Failure.Kind == TTryFailure::TKind::None) {
    if (position < length) {
      fail(TTryFailure::TKind::NotAtEnd, 0, Grammar.Productions[0].NameRange, {});
    } else {
      result.Accepted = true;
    }
  }
  // After a failure the open nodes end where the run stopped.
  for (const TFrame& frame : frames) {
    if (Grammar.Sequences[static_cast<std::size_t>(frame.Sequence)].Group < 0) {
      result.Nodes[static_cast<std::size_t>(frame.Node)].EndToken = position;
    }
  }
  return result;
}
