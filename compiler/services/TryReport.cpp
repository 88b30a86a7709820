/*
 * Turns a finished interpreter run into indented text or one JSON object, and lists the words a
 * grammar's tokens can be typed as. A writer made for each call refers to the run and appends to a
 * single output string, which the caller then moves out. Both tree walks start at node 0 and
 * follow first-child and next-sibling indexes with a stack of their own, so a deep tree costs heap
 * and not call stack. Some JSON helpers write bare fragments, so their callers must supply the
 * commas and braces around them.
 */
#include "TryReport.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <string_view>
#include <utility>

#include "Source.h"

namespace {

// The replace handler turns invalid UTF-8 into U+FFFD, where the library's default would throw, so
// a token cut from malformed input still yields valid JSON. An indent of -1 keeps the value
// compact.
std::string JsonString(std::string_view text) {
  return nlohmann::json(std::string(text)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Deeper trees are indented no further; the depth is then written out.
constexpr std::size_t MaxIndent = 64;

std::string_view KindName(TTryFailure::TKind kind) {
  switch (kind) {
    case TTryFailure::TKind::Mismatch: return "mismatch";
    case TTryFailure::TKind::NoAlternative: return "no-alternative";
    case TTryFailure::TKind::NotAtEnd: return "not-at-end";
    case TTryFailure::TKind::EndlessLoop: return "endless-loop";
    case TTryFailure::TKind::Lexical: return "lexical";
    case TTryFailure::TKind::None: break;
  }
  return "none";
}

class TWriter {
public:
  TWriter(const TTryRun& run, const TTryJsonExtras* extras) : Run(run), Extras(extras) {}

  // One line a node, children indented under their parent, in input order.
  void Text() {
    std::vector<std::pair<std::int32_t, std::size_t>> stack{{0, 0}};
    while (!stack.empty()) {
      const auto [id, depth] = stack.back();
      stack.pop_back();
      const TTryNode& node = Node(id);
      // Two blanks a level: depth 3 gives 6, depth 64 gives 128, and depth 70 also gives 128,
      // followed by "(70) ".
      Out.append(std::min(depth, MaxIndent) * 2, ' ');
      if (depth > MaxIndent) Out += "(" + std::to_string(depth) + ") ";
      if (node.Kind == TTryNode::TKind::Token) {
        const TTryToken& token = Run.Tokens[static_cast<std::size_t>(node.InputToken)];
        // A token number of -1 must not index the grammar's tokens; such a token is written as its
        // bare text, as is one without a line.
        if (token.Line > 0 && token.Token >= 0) {
          // Read by the scanner: the token, its text and its place.
          Out += Run.Grammar.Tokens[static_cast<std::size_t>(token.Token)].Name;
          Out += ' ';
          Out += JsonString(token.Text);
          Out += ' ' + std::to_string(token.Line) + ':' + std::to_string(token.Column);
        } else {
          Out += token.Text;
        }
      } else {
        Out += Production(node).Name;
        if (Production(node).HandWritten) Out += "  ($ written by hand: run by its right-hand side)";
      }
      Out += '\n';
      // Children pushed last first, so that the first comes out first.
      const std::size_t mark = stack.size();
      // Only the entries above mark are reversed, so nodes already waiting below keep their order.
      // Children A, B, C become C, B, A on the stack, and A is popped next, with its whole subtree
      // written before B.
      for (std::int32_t child = node.FirstChild; child >= 0; child = Node(child).NextSibling)
        stack.emplace_back(child, depth + 1);
      std::reverse(stack.begin() + static_cast<std::ptrdiff_t>(mark), stack.end());
    }
  }

  void Json() {
    const TTryResult& result = Run.Result;
    Out += "{\"accepted\":";
    Out += result.Accepted ? "true" : "false";
    Out += ",\"handWritten\":[";
    for (std::size_t i = 0; i < result.HandWritten.size(); ++i) {
      if (i > 0) Out += ',';
      Out += JsonString(Run.Grammar.Productions[static_cast<std::size_t>(result.HandWritten[i])].Name);
    }
    Out += "],\"tree\":";
    if (result.Nodes.empty()) {
      Out += "null";
    } else {
      Tree();
    }
    Out += ",\"failure\":";
    if (result.Accepted) {
      Out += "null";
    } else {
      Failure();
    }
    if (Extras != nullptr) Out += Extras->More;
    Out += '}';
  }

  std::string Out;

private:
  const TTryNode& Node(std::int32_t id) const { return Run.Result.Nodes[static_cast<std::size_t>(id)]; }
  const TProductionDef& Production(const TTryNode& node) const {
    return Run.Grammar.Productions[static_cast<std::size_t>(node.Production)];
  }

  void Range(TRange range) {
    if (Extras == nullptr || !Extras->GrammarRange) return;
    Out += ",\"range\":";
    Out += Extras->GrammarRange(range);
  }

  // Writes two members without braces or a trailing comma. The index is 0-based and may equal the
  // token count, which stands for the end of the input: with 3 scanned tokens, index 3 is clamped
  // to 2.
  void Position(std::int32_t index) {
    // A token the scanner read carries its place; past the last, the last one's.
    if (!Run.Tokens.empty() && Run.Tokens.back().Line > 0) {
      const TTryToken& token =
          Run.Tokens[static_cast<std::size_t>(std::min(index, static_cast<std::int32_t>(Run.Tokens.size()) - 1))];
      Out += "\"line\":" + std::to_string(token.Line) + ",\"column\":" + std::to_string(token.Column);
      return;
    }
    // Without scanner places, line and column are computed from a byte offset; an index past the
    // last word gives the input's size, its very end.
    const std::uint32_t offset = index < static_cast<std::int32_t>(Run.Tokens.size())
                                     ? Run.Tokens[static_cast<std::size_t>(index)].Range.Begin
                                     : static_cast<std::uint32_t>(Run.Input.Bytes().size());
    const TLineColumn at = Run.Input.Position(offset);
    Out += "\"line\":" + std::to_string(at.Line) + ",\"column\":" + std::to_string(at.Column);
  }

  void Token(const TTryNode& node) {
    const TTryToken& word = Run.Tokens[static_cast<std::size_t>(node.InputToken)];
    const std::string_view name =
        word.Token >= 0 ? Run.Grammar.Tokens[static_cast<std::size_t>(word.Token)].Name : word.Text;
    // Token indexes are 0-based here and 1-based in the JSON: InputToken 0 is written as 1. The
    // trailing comma is for the members Position adds.
    Out += "{\"token\":" + JsonString(name) + ",\"text\":" + JsonString(word.Text) +
           ",\"index\":" + std::to_string(node.InputToken + 1) + ',';
    Position(node.InputToken);
    if (node.Element >= 0) Range(Run.Grammar.Elements[static_cast<std::size_t>(node.Element)].Range);
    Out += '}';
  }

  // The tree as nested objects, written without recursion.
  void Tree() {
    struct TOpen {
      std::int32_t Next;  // the next child to write, or -1
      bool First;
    };
    // One entry for each node whose children array is still open, innermost last.
    std::vector<TOpen> open;
    auto begin = [&](const TTryNode& node) {
      Out += "{\"production\":" + JsonString(Production(node).Name);
      if (node.Parent >= 0) Out += ",\"slot\":" + std::to_string(node.Slot);
      if (Production(node).HandWritten) Out += ",\"handWritten\":true";
      Range(Production(node).NameRange);
      Out += ",\"children\":[";
      open.push_back({node.FirstChild, true});
    };
    begin(Node(0));
    while (!open.empty()) {
      TOpen& top = open.back();
      if (top.Next < 0) {
        Out += "]}";
        open.pop_back();
        continue;
      }
      const TTryNode& child = Node(top.Next);
      // Advance top before calling begin: its push_back may reallocate open and leave this
      // reference dangling.
      top.Next = child.NextSibling;
      if (!top.First) Out += ',';
      top.First = false;
      if (child.Kind == TTryNode::TKind::Token) {
        Token(child);
      } else {
        begin(child);
      }
    }
  }

  void TokenList(const TTokenList& tokens) {
    Out += '[';
    for (std::size_t i = 0; i < tokens.size(); ++i) {
      if (i > 0) Out += ',';
      Out += JsonString(Run.Interpreter.Spell(tokens[i]));
    }
    Out += ']';
  }

  void Failure() {
    const TTryFailure& failure = Run.Result.Failure;
    const bool atEnd = failure.InputToken >= static_cast<std::int32_t>(Run.Tokens.size());
    Out += "{\"kind\":\"";
    Out += KindName(failure.Kind);
    Out += "\",\"index\":" + std::to_string(failure.InputToken + 1) + ',';
    Position(failure.InputToken);
    Out += ",\"found\":";
    // atEnd is tested first to keep the index in range. A token with an empty text is reported as
    // the end of the input too, not as an empty string.
    const bool endToken = !atEnd && Run.Tokens[static_cast<std::size_t>(failure.InputToken)].Text.empty();
    Out += JsonString(atEnd || endToken ? std::string_view("the end of the input")
                                        : Run.Tokens[static_cast<std::size_t>(failure.InputToken)].Text);
    Out += ",\"expected\":";
    TokenList(failure.Expected);
    Out += ",\"message\":" + JsonString(failure.Message);
    if (failure.Production >= 0) Range(failure.Where);
    if (Extras != nullptr && Extras->Allowed && failure.Kind == TTryFailure::TKind::NoAlternative) {
      Out += ",\"allowed\":";
      TokenList(failure.Allowed);
    }
    Out += '}';
  }

  const TTryRun& Run;
  const TTryJsonExtras* Extras;
};

}  // namespace

std::string TryTreeText(const TTryRun& run) {
  // Text reads node 0 at once, so a run without nodes must return here.
  if (run.Result.Nodes.empty()) return {};
  TWriter writer(run, nullptr);
  writer.Text();
  // A member of a local is not moved implicitly; without std::move the whole text would be copied.
  return std::move(writer.Out);
}

std::string TryJson(const TTryRun& run, const TTryJsonExtras* extras) {
  TWriter writer(run, extras);
  writer.Json();
  return std::move(writer.Out);
}

std::vector<std::string> TryWords(const TGrammar& grammar) {
  std::vector<std::string> words;
  words.reserve(grammar.Tokens.size() * 2);
  for (const TTokenDef& token : grammar.Tokens) {
    if (token.FirstOfName) words.emplace_back(token.Name);
    if (token.FirstOfLiteral) words.push_back("'" + std::string(token.Literal) + "'");
  }
  // std::unique drops only neighbouring duplicates, so the sort has to come first.
  std::sort(words.begin(), words.end());
  words.erase(std::unique(words.begin(), words.end()), words.end());
  return words;
}
