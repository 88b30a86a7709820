/*
 * Reads a try input into tokens and runs the interpreter over them, by words or through the
 * grammar's scanner. A scan that reaches the end token is run with that token included. One that
 * stops early is run on the tokens it has, and the outcome decides whether the parser's failure or
 * the scanner's is reported.
 */
#include "TryText.h"

#include <algorithm>

#include "Compilation.h"
#include "LexRun.h"
#include "Unicode.h"

TTryText TryText(const TCompilation& compilation, const TInterpreter& interpreter, std::string_view input) {
  TTryText out;
  if (!compilation.Grammar) return out;
  if (!compilation.Scanner) {
    out.Tokens = LexTryInput(*compilation.Grammar, input);
    out.Result = interpreter.Run(out.Tokens);
    return out;
  }
  out.Scanned = true;
  const TLexPlan& plan = *compilation.Scanner;
  TLexRun scanner(plan, input);
  TLexToken token;
  bool ended = false;
  while (scanner.Next(token)) {
    TTryToken t;
    t.Token = token.Token;
    t.Text = input.substr(token.Begin, token.End - token.Begin);
    t.Range = {token.Begin, token.End};
    t.Line = token.Line;
    t.Column = token.Column;
    out.Tokens.push_back(t);
    if (token.Token == plan.EndToken) {
      ended = true;
      break;
    }
  }
  if (ended) {
    out.Result = interpreter.Run(out.Tokens, true);
    return out;
  }

  // A lexical error after the tokens read so far.
  const auto read = static_cast<std::int32_t>(out.Tokens.size());
  out.Result = interpreter.Run(out.Tokens);
  const TLexError& error = scanner.Error();
  TTryToken at;
  const std::size_t offset = std::min<std::size_t>(error.Offset, input.size());
  // At least one byte unless the input has ended, even if Utf8Length returns 0, since an empty
  // text is reported as the end of the input.
  const std::size_t length = offset < input.size() ? std::max<std::size_t>(Utf8Length(input.substr(offset)), 1) : 0;
  at.Text = input.substr(offset, length);
  at.Range = {static_cast<std::uint32_t>(offset), static_cast<std::uint32_t>(offset + length)};
  at.Line = error.Line;
  at.Column = error.Column;
  out.Tokens.push_back(at);
  TTryFailure& failure = out.Result.Failure;
  // With 3 tokens read, a failure at token 1 stands; one at 3, or an accepted run, becomes the
  // lexical failure.
  if (!out.Result.Accepted && failure.InputToken < read) return out;
  // The parser reached the token the scanner could not read.
  out.Result.Accepted = false;
  failure = {};
  failure.Kind = TTryFailure::TKind::Lexical;
  failure.InputToken = read;
  failure.Message = error.Message;
  return out;
}
