// korvanec --try: runs a grammar on a list of tokens as its generated parser
// would, and prints the parse tree or the failure.
#include <algorithm>
#include <exception>
#include <istream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <ostream>
#include <stdexcept>
#include <string>

#include "Korvane.h"
#include "Korvanec.h"

namespace {

std::string JsonString(std::string_view text) {
  return nlohmann::json(std::string(text)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Deeper trees are indented no further; the depth is then written out.
constexpr std::size_t MaxIndent = 64;

struct TTreeWriter {
  const TGrammar& Grammar;
  const TTryResult& Result;
  const std::vector<TTryToken>& Input;
  const TSourceText& InputText;

  std::string_view Name(const TTryNode& node) const {
    return Grammar.Productions[static_cast<std::size_t>(node.Production)].Name;
  }
  bool HandWritten(const TTryNode& node) const {
    return Grammar.Productions[static_cast<std::size_t>(node.Production)].HandWritten;
  }

  // One line a node, children indented under their parent, in input order.
  void Text(std::ostream& out) const {
    std::vector<std::pair<std::int32_t, std::size_t>> stack{{0, 0}};
    std::string line;
    while (!stack.empty()) {
      const auto [id, depth] = stack.back();
      stack.pop_back();
      const TTryNode& node = Result.Nodes[static_cast<std::size_t>(id)];
      line.assign(std::min(depth, MaxIndent) * 2, ' ');
      if (depth > MaxIndent) line += "(" + std::to_string(depth) + ") ";
      if (node.Kind == TTryNode::TKind::Token) {
        line += Input[static_cast<std::size_t>(node.InputToken)].Text;
      } else {
        line += Name(node);
        if (HandWritten(node)) line += "  ($ written by hand: run by its right-hand side)";
      }
      out << line << '\n';
      // Children pushed last first, so that the first comes out first.
      const std::size_t mark = stack.size();
      for (std::int32_t child = node.FirstChild; child >= 0;
           child = Result.Nodes[static_cast<std::size_t>(child)].NextSibling) {
        stack.emplace_back(child, depth + 1);
      }
      std::reverse(stack.begin() + static_cast<std::ptrdiff_t>(mark), stack.end());
    }
  }

  std::string Position(std::int32_t index) const {
    const std::uint32_t offset = index < static_cast<std::int32_t>(Input.size())
                                     ? Input[static_cast<std::size_t>(index)].Range.Begin
                                     : static_cast<std::uint32_t>(InputText.Bytes().size());
    const TLineColumn at = InputText.Position(offset);
    return "\"line\":" + std::to_string(at.Line) + ",\"column\":" + std::to_string(at.Column);
  }

  void Token(std::ostream& out, const TTryNode& node) const {
    const TTryToken& word = Input[static_cast<std::size_t>(node.InputToken)];
    const std::string name = word.Token >= 0
                                 ? std::string(Grammar.Tokens[static_cast<std::size_t>(word.Token)].Name)
                                 : std::string(word.Text);
    out << "{\"token\":" << JsonString(name) << ",\"text\":" << JsonString(word.Text)
        << ",\"index\":" << node.InputToken + 1 << ',' << Position(node.InputToken) << '}';
  }

  // The tree as nested objects, written without recursion.
  void Json(std::ostream& out) const {
    struct TOpen {
      std::int32_t Next;  // the next child to write, or -1
      bool First;
    };
    std::vector<TOpen> open;
    auto begin = [&](const TTryNode& node) {
      out << "{\"production\":" << JsonString(Name(node));
      if (node.Parent >= 0) out << ",\"slot\":" << node.Slot;
      if (HandWritten(node)) out << ",\"handWritten\":true";
      out << ",\"children\":[";
      open.push_back({node.FirstChild, true});
    };
    begin(Result.Nodes[0]);
    while (!open.empty()) {
      TOpen& top = open.back();
      if (top.Next < 0) {
        out << "]}";
        open.pop_back();
        continue;
      }
      const TTryNode& child = Result.Nodes[static_cast<std::size_t>(top.Next)];
      top.Next = child.NextSibling;
      if (!top.First) out << ',';
      top.First = false;
      if (child.Kind == TTryNode::TKind::Token) {
        Token(out, child);
      } else {
        begin(child);
      }
    }
  }
};

std::string_view KindName(TTryFailure::TKind kind) {
  switch (kind) {
    case TTryFailure::TKind::Mismatch: return "mismatch";
    case TTryFailure::TKind::NoAlternative: return "no-alternative";
    case TTryFailure::TKind::NotAtEnd: return "not-at-end";
    case TTryFailure::TKind::EndlessLoop: return "endless-loop";
    case TTryFailure::TKind::None: break;
  }
  return "none";
}

}  // namespace

int RunTry(const KorvanecOptions& options, bool color, std::istream* in, std::ostream& out, std::ostream& err) {
  // The grammar, analysed as a compilation would (on a large stack, for deep grammars).
  std::unique_ptr<TCompilation> compilation;
  std::string inputText;
  const std::string inputName = options.TryInput.empty() ? "<stdin>" : options.TryInput;
  try {
    std::string grammarText = ReadWholeFile(options.Grammar);
    TCompileOptions compileOptions;
    compileOptions.NodesPerLeaf = options.NodesPerLeaf;
    compileOptions.NodesGiven = options.NodesGiven;
    compileOptions.Warnings = options.Warnings;
    RunWithLargeStack([&] { compilation = AnalyseText(std::move(grammarText), compileOptions); });
  } catch (const std::exception& e) {
    TDiagnostic failure;
    failure.SetMessage(e.what());
    ReportDiagnostics(options, color, {failure}, nullptr, err);
    return ExitFailure;
  }
  ReportDiagnostics(options, color, compilation->Diagnostics, compilation->Source.get(), err);
  const bool hasErrors =
      std::any_of(compilation->Diagnostics.begin(), compilation->Diagnostics.end(),
                  [](const TDiagnostic& d) { return d.Severity == TSeverity::Error; });
  if (hasErrors || !compilation->Grammar || !compilation->Facts) {
    err << "korvanec: " << options.Grammar << " has errors: there is no parser to try\n";
    return ExitFailure;
  }

  try {
    if (!options.TryInput.empty()) {
      inputText = ReadWholeFile(options.TryInput);
    } else if (in != nullptr) {
      inputText.assign(std::istreambuf_iterator<char>(*in), std::istreambuf_iterator<char>());
      if (in->bad()) throw std::runtime_error("Cannot read standard input");
    } else {
      err << "korvanec: no input to try\n";
      return ExitUsage;
    }
  } catch (const std::exception& e) {
    err << "korvanec: " << e.what() << '\n';
    return ExitFailure;
  }

  const TGrammar& grammar = *compilation->Grammar;
  const TSourceText inputSource(inputText);
  const std::vector<TTryToken> tokens = LexTryInput(grammar, inputSource.Bytes());
  const TInterpreter interpreter(grammar, *compilation->Facts);
  const TTryResult result = interpreter.Run(tokens);
  const TTreeWriter writer{grammar, result, tokens, inputSource};
  const TTryFailure& failure = result.Failure;

  if (options.Tree == TTreeFormat::Json) {
    out << "{\"accepted\":" << (result.Accepted ? "true" : "false") << ",\"handWritten\":[";
    for (std::size_t i = 0; i < result.HandWritten.size(); ++i) {
      if (i > 0) out << ',';
      out << JsonString(grammar.Productions[static_cast<std::size_t>(result.HandWritten[i])].Name);
    }
    out << "],\"tree\":";
    if (result.Nodes.empty()) {
      out << "null";
    } else {
      writer.Json(out);
    }
    out << ",\"failure\":";
    if (result.Accepted) {
      out << "null";
    } else {
      const bool atEnd = failure.InputToken >= static_cast<std::int32_t>(tokens.size());
      out << "{\"kind\":\"" << KindName(failure.Kind) << "\",\"index\":" << failure.InputToken + 1 << ','
          << writer.Position(failure.InputToken) << ",\"found\":"
          << JsonString(atEnd ? std::string_view("the end of the input")
                              : tokens[static_cast<std::size_t>(failure.InputToken)].Text)
          << ",\"expected\":[";
      for (std::size_t i = 0; i < failure.Expected.size(); ++i) {
        if (i > 0) out << ',';
        out << JsonString(interpreter.Spell(failure.Expected[i]));
      }
      out << "],\"message\":" << JsonString(failure.Message) << '}';
    }
    out << "}\n";
  } else if (result.Accepted) {
    writer.Text(out);
  }
  out.flush();
  if (result.Accepted) return ExitSuccess;

  // The failure, at its token in the input, and where the grammar expects it.
  TDiagnostic atInput;
  atInput.Severity = TSeverity::Error;
  atInput.HasRange = true;
  atInput.SetMessage(failure.Message);
  if (failure.InputToken < static_cast<std::int32_t>(tokens.size())) {
    atInput.Range = tokens[static_cast<std::size_t>(failure.InputToken)].Range;
  } else {
    const auto end = static_cast<std::uint32_t>(inputSource.Bytes().size());
    atInput.Range = {end, end};
  }
  err << FormatDiagnosticsText({atInput}, &inputSource, inputName, color);
  if (failure.Production >= 0) {
    TDiagnostic inGrammar;
    inGrammar.Severity = TSeverity::Note;
    inGrammar.HasRange = true;
    inGrammar.Range = failure.Where;
    const std::string production(grammar.Productions[static_cast<std::size_t>(failure.Production)].Name);
    std::string message = "here in '" + production + "'";
    if (failure.Kind == TTryFailure::TKind::NoAlternative && failure.Allowed != failure.Expected) {
      message += ": the choice takes " + interpreter.SpellList(failure.Allowed) +
                 ", but its else branch names only the first alternative's tokens";
    }
    inGrammar.SetMessage(std::move(message));
    err << FormatDiagnosticsText({inGrammar}, compilation->Source.get(), options.Grammar, color);
  }
  return ExitFailure;
}
