/*
 * Parses grammar text by recursive descent into a tree of nodes, and turns a failure into both a
 * diagnostic and a printable listing. The scanner holds one current token, which the rule routines
 * share: each starts with its first token already scanned and leaves the token after its rule
 * current. Nodes take their ranges from the scanner's positions, and lists are gathered in vectors
 * before being linked from the back. Along the way the parser counts elements, groups and
 * alternatives. An exception from a rule unwinds to ParseOpened, which reads the scanner where it
 * stopped to report the error.
 */
#include "Parser.h"

#include <algorithm>

#include "LexReader.h"
#include "Stack.h"
#include "SyntaxHint.h"

namespace {

// Sets the range a node was read from.
template <class N>
std::unique_ptr<N> Placed(std::unique_ptr<N> node, std::uint32_t begin, std::uint32_t end) {
  // Keeps a range from being inverted: begin 12 with end 9 becomes {12, 12}.
  node->Range = {begin, std::max(begin, end)};
  return node;
}

// How a syntax error names a kind of token, in the order it lists them.
struct TKindName {
  TToken Kind;
  const char* Name;
};
constexpr TKindName KindNames[] = {
    {TToken::tkRParen, "')'"},          {TToken::tkBar, "'|'"},         {TToken::tkSemicolon, "';'"},
    {TToken::tkGoto, "'->'"},           {TToken::tkDollar, "'$'"},      {TToken::tkLParen, "'('"},
    {TToken::tkIdent, "a name"},        {TToken::tkLiteral, "a literal"}, {TToken::tkQuestion, "'?'"},
    {TToken::tkStar, "'*'"},            {TToken::tkPlus, "'+'"},        {TToken::tkCode, "a code block"},
    {TToken::tkTokens, "'tokens'"},     {TToken::tkGrammar, "'grammar'"}, {TToken::tkTop, "'top'"},
    {TToken::tkMiddle, "'middle'"},     {TToken::tkBottom, "'bottom'"}, {TToken::tkEof, "the end of the file"},
};

const char* KindName(TToken kind) {
  for (const TKindName& k : KindNames)
    if (k.Kind == kind) return k.Name;
  // Reached by a kind without a row in KindNames, such as tkNone.
  return "a token";
}

// The limit counts bytes of text only: 41 bytes come out as the first 40 and "...", all within the
// quotes.
std::string Quoted(std::string_view text, std::size_t limit = 40) {
  std::string s(text.substr(0, limit));
  if (text.size() > limit) s += "...";
  return "'" + s + "'";
}

// The token the scanner stopped at, as a syntax error names it.
std::string DescribeFound(const TScanner& scanner, std::string_view text) {
  switch (scanner.Token) {
    case TToken::tkIdent: return "name " + Quoted(scanner.TokenText);
    case TToken::tkLiteral: return "literal " + Quoted(scanner.TokenText);
    // The scanner formed no token, so the first bytes of the text it stopped at tell the cases
    // apart.
    case TToken::tkNone: {
      if (text.empty()) return "the end of the file";
      if (text[0] == '\'') return "an unterminated literal";
      if (text.size() >= 2 && text[0] == '{' && text[1] == '*') return "an unterminated code block";
      // Unsigned, so that bytes above 127 stay positive for the comparison and for the table index
      // below: 0xC3 gives digits 12 and 3, "byte 0xC3".
      const auto byte = static_cast<unsigned char>(text[0]);
      if (byte > 32 && byte < 127) return Quoted(text.substr(0, 1));
      static const char* const Hex = "0123456789ABCDEF";
      return std::string("byte 0x") + Hex[byte >> 4] + Hex[byte & 15];
    }
    default: return KindName(scanner.Token);
  }
}

// Kinds whose absence is best reported right after the token before them, see DescribeSyntaxError.
bool IsTerminatorKind(TToken kind) {
  return kind == TToken::tkSemicolon || kind == TToken::tkRParen || kind == TToken::tkGoto;
}

// Links elements into a right-nested chain of ListNode, first element outermost.
template <class ListNode>
std::unique_ptr<TNode> BuildChain(std::vector<std::unique_ptr<TNode>>& elements) {
  // Works from the last element back, since each link takes ownership of the finished rest: a, b,
  // c become (a, (b, (c, null))). An empty vector gives null. The links get no range here, unlike
  // those of ParseExprList and ParseOrList.
  std::unique_ptr<TNode> rest;
  for (auto it = elements.rbegin(); it != elements.rend(); ++it)
    rest = std::make_unique<ListNode>(std::move(*it), std::move(rest));
  return rest;
}

}  // namespace

TParser::TParser() : Scanner(std::make_unique<TScanner>()) {}

TParser::~TParser() = default;

void TParser::Parse(const std::string& fileName) {
  Scanner->Open(fileName);
  ParseOpened(Scanner->FileText);
}

void TParser::ParseText(const TSourceText& text) {
  Scanner->OpenText(text);
  ParseOpened(text);
}

void TParser::ParseOpened(const TSourceText& text) {
  // Set before any rule runs, because the token section reads the text through this pointer; the
  // text must stay alive while parsing.
  Text = &text;
  try {
    // Loads the first token, which ParseStart expects to find current. Root is assigned only when
    // the whole text has parsed.
    Scanner->Scan();
    Root = ParseStart();
  } catch (...) {
    // Whatever went wrong, the report is the same listing: the line of the
    // failing token with marks from where its scan began.
    DescribeSyntaxError(text, std::current_exception());
    Errors.clear();
    const std::int32_t lineNo = Scanner->LineNo;
    const std::int32_t tokenCol = Scanner->TokenCol;
    // Measured before ReadRestOfLine is called below, so the marks cover what CurLine held at the
    // failure. With tokenCol 4 and length 7 they are four spaces and "^^^", and ErrorColumn,
    // counted from one, is 5.
    const auto length = static_cast<std::int32_t>(Scanner->CurLine.size());
    std::string marks(static_cast<std::size_t>(std::max(tokenCol, 0)), ' ');
    if (length > tokenCol) marks.append(static_cast<std::size_t>(length - tokenCol), '^');
    ErrorLine = lineNo;
    ErrorColumn = tokenCol + 1;
    Errors.push_back("Syntax error on line " + std::to_string(lineNo) + ":");
    Errors.emplace_back();
    Errors.push_back(Scanner->ReadRestOfLine());
    Errors.push_back(std::move(marks));
    // Replaces the original exception, whose details now live in SyntaxError, so that callers have
    // one type to catch for every failure.
    throw ParseSyntaxErrorException();
  }
}

void TParser::DescribeSyntaxError(const TSourceText& text, std::exception_ptr failure) {
  const TScanner& s = *Scanner;
  SyntaxError = TDiagnostic{};
  SyntaxError.Severity = TSeverity::Error;
  SyntaxError.HasRange = true;
  // The default place is the failing token; only the missing-token case below moves it.
  SyntaxError.Range = {s.TokenStart, s.TokenEnd};
  try {
    // Rethrown so that the catch clauses can sort the failure by type.
    std::rethrow_exception(failure);
  } catch (const ScanSyntaxErrorExcptn&) {
    // Filled in the order of KindNames, not in the order the parser asked, so the wording is
    // stable.
    std::vector<TToken> expected;
    for (const TKindName& k : KindNames)
      if ((s.ExpectedKinds() & TScanner::Bit(k.Kind)) != 0) expected.push_back(k.Kind);
    std::string list;
    for (std::size_t i = 0; i < expected.size(); ++i) {
      // Three kinds read "')', '|' or ';'": a comma before the second, " or " before the last.
      if (i > 0) list += i + 1 == expected.size() ? " or " : ", ";
      list += KindName(expected[i]);
    }
    const std::string found = DescribeFound(s, text.Slice({s.TokenStart, s.TokenEnd}));
    // Applies only when a single closing or linking token would do and some token precedes it. If
    // ';' is expected, the last token was c and '->' was found, the message is "expected ';' after
    // 'c' but found '->'", with an empty range just after c.
    if (expected.size() == 1 && IsTerminatorKind(expected[0]) && s.PrevTokenEnd > text.Start()) {
      // A token is missing: say so just after the token before it.
      SyntaxError.Range = {s.PrevTokenEnd, s.PrevTokenEnd};
      SyntaxError.SetMessage("expected " + list + " after " + Quoted(text.Slice({s.PrevTokenStart, s.PrevTokenEnd})) +
                             " but found " + found);
    } else if (expected.empty()) {
      SyntaxError.SetMessage("unexpected " + found);
    } else {
      SyntaxError.SetMessage("expected " + list + " but found " + found);
    }
    // The hint is looked up at the failing token, even when the range was moved to the token
    // before it.
    if (std::optional<TNote> hint = SyntaxErrorHint(text, s.TokenStart)) SyntaxError.AddNote(std::move(*hint));
  } catch (const std::exception& e) {
    SyntaxError.SetMessage(e.what());
  } catch (...) {
    SyntaxError.SetMessage("Syntax error.");
  }
}

// ---------------------------------------------------------------------------
// The rule routines: each takes its rule's tokens and returns its node, with
// the range of the text it was read from. A test with Scanner->Is names a
// token that may stand here in a syntax error's message; the tests that only
// ask whether a list goes on after an element (and the code block after an
// element) do not, so that a message names what the text needs, not every
// token that could extend it.

std::unique_ptr<TStartNode> TParser::ParseStart() {
  const std::uint32_t begin = Scanner->TokenStart;
  auto tokens = ParseTokenSection();
  auto grammar = ParseGrammarSection();
  auto code = ParseCodeSection();
  // Taken before the end of file is matched, so the range stops at the last token of the grammar
  // rather than at trailing blanks or comments.
  const std::uint32_t end = Scanner->PrevTokenEnd;
  Scanner->MatchScan(TToken::tkEof);
  return Placed(std::make_unique<TStartNode>(std::move(tokens), std::move(grammar), std::move(code)), begin, end);
}

std::unique_ptr<TNode> TParser::ParseTokenSection() {
  const std::uint32_t begin = Scanner->TokenStart;
  Scanner->MatchScan(TToken::tkTokens);
  auto list = ParseTokenList();
  // ParseTokenList stops at a name only when that name opens the scanner section, so no second
  // test is needed here.
  if (Scanner->Token == TToken::tkIdent) {
    // The scanner section, read by its own reader; the grammar goes on after it.
    Lex = ReadLexSection(*Text, Scanner->TokenStart);
    // Both steps are needed: SkipTo moves past the text the other reader consumed, and Scan makes
    // the token after it current for ParseGrammarSection.
    Scanner->SkipTo(Lex->Section.End);
    Scanner->Scan();
  }
  return Placed(std::make_unique<TTokenSectionNode>(std::move(list), nullptr), begin, Scanner->PrevTokenEnd);
}

std::unique_ptr<TNode> TParser::ParseTokenList() {
  std::vector<std::unique_ptr<TNode>> declarations;
  // The body runs before the test, so at least one declaration is required. A name that opens the
  // scanner section is left current for ParseTokenSection.
  do {
    declarations.push_back(ParseTokenDeclaration());
  } while (Scanner->Is(TToken::tkIdent) &&
           !OpensScannerSection(*Text, Scanner->TokenStart, Scanner->TokenEnd));
  return BuildChain<TTokenListNode>(declarations);
}

std::unique_ptr<TNode> TParser::ParseTokenDeclaration() {
  auto name = ParseProdOrTermName();
  auto literal = ParseTerminator();
  // Read before the two nodes are moved into their parent, which leaves name and literal null.
  const TRange range{name->Range.Begin, literal->Range.End};
  return Placed(std::make_unique<TTokenDeclarationNode>(std::move(name), std::move(literal)), range.Begin, range.End);
}

std::unique_ptr<TNode> TParser::ParseGrammarSection() {
  const std::uint32_t begin = Scanner->TokenStart;
  Scanner->MatchScan(TToken::tkGrammar);
  auto list = ParseProductionList();
  return Placed(std::make_unique<TGrammarSectionNode>(std::move(list), nullptr), begin, Scanner->PrevTokenEnd);
}

std::unique_ptr<TNode> TParser::ParseProductionList() {
  std::vector<std::unique_ptr<TNode>> productions;
  // At least one production is required; after its ';' a name starts another, and any other token
  // is left to ParseCodeSection.
  do {
    productions.push_back(ParseProduction());
  } while (Scanner->Is(TToken::tkIdent));
  return BuildChain<TProductionListNode>(productions);
}

std::unique_ptr<TNode> TParser::ParseProduction() {
  auto name = ParseProdOrTermName();
  Scanner->MatchScan(TToken::tkGoto);
  std::unique_ptr<TNode> suppress;
  // The mark is optional and comes straight after '->'. A body must follow even when it is
  // present.
  if (Scanner->Is(TToken::tkDollar)) suppress = ParseSuppressCodegen();
  auto body = ParseExprList();
  Scanner->MatchScan(TToken::tkSemicolon);
  const std::uint32_t begin = name->Range.Begin;
  return Placed(std::make_unique<TProductionNode>(std::move(name), std::move(suppress), std::move(body)), begin,
                Scanner->PrevTokenEnd);
}

std::unique_ptr<TNode> TParser::ParseSuppressCodegen() {
  const TRange range{Scanner->TokenStart, Scanner->TokenEnd};
  Scanner->MatchScan(TToken::tkDollar);
  return Placed(std::make_unique<TSuppressCodegenNode>(nullptr, nullptr), range.Begin, range.End);
}

std::unique_ptr<TNode> TParser::ParseExprList() {
  std::vector<std::unique_ptr<TNode>> expressions;
  // An empty list is an error, raised by ParseExpr on its first call; hence back() below always
  // has an element.
  do {
    expressions.push_back(ParseExpr());
  } while (Token() == TToken::tkLParen || Token() == TToken::tkIdent || Token() == TToken::tkLiteral);
  // Each link covers its element and the rest of the chain.
  const std::uint32_t end = expressions.back()->Range.End;
  std::unique_ptr<TNode> rest;
  // For elements at {10, 11}, {12, 13} and {14, 15} the links get {10, 15}, {12, 15} and {14, 15}:
  // all share the end of the last element.
  for (auto it = expressions.rbegin(); it != expressions.rend(); ++it) {
    const std::uint32_t begin = (*it)->Range.Begin;
    rest = Placed(std::make_unique<TExprListNode>(std::move(*it), std::move(rest)), begin, end);
  }
  return rest;
}

std::unique_ptr<TNode> TParser::ParseExpr() {
  CheckStack();  // groups nest through here
  // A group counts as an element here and again in Groups: "a ( b | c d )" gives 5 elements, 1
  // group and 2 alternatives.
  ++Counts.Elements;
  const std::uint32_t begin = Scanner->TokenStart;
  std::unique_ptr<TNode> element;
  if (Scanner->Is(TToken::tkLParen)) {
    element = ParseBracketExpr();
  } else if (Scanner->Is(TToken::tkIdent) || Scanner->Is(TToken::tkLiteral)) {
    element = ParseSymbol();
  } else {
    // Can't match, as a literal was ruled out just above; it is called to raise the syntax error.
    // Straight after '->' the token was also tested for '$', so that is listed too.
    Scanner->Match(TToken::tkLiteral);
  }
  std::unique_ptr<TNode> code;
  // The block belongs to the element just read, after any modifier of a group, and the range of
  // the TExprNode includes it.
  if (Token() == TToken::tkCode) code = ParseEmbeddedCode();
  return Placed(std::make_unique<TExprNode>(std::move(element), std::move(code)), begin, Scanner->PrevTokenEnd);
}

std::unique_ptr<TNode> TParser::ParseBracketExpr() {
  ++Counts.Groups;
  const std::uint32_t begin = Scanner->TokenStart;
  Scanner->MatchScan(TToken::tkLParen);
  auto alternatives = ParseOrList();
  Scanner->MatchScan(TToken::tkRParen);
  auto modifier = ParseRegularModifier();
  return Placed(std::make_unique<TBracketExprNode>(std::move(alternatives), std::move(modifier)), begin,
                Scanner->PrevTokenEnd);
}

std::unique_ptr<TNode> TParser::ParseOrList() {
  std::vector<std::unique_ptr<TNode>> alternatives;
  alternatives.push_back(ParseExprList());
  // Tested with Is, so a group that isn't closed reports "')' or '|'". Each '|' must be followed
  // by an alternative: "( a | )" fails in ParseExpr.
  while (Scanner->Is(TToken::tkBar)) {
    Scanner->Scan();
    alternatives.push_back(ParseExprList());
  }
  // Only alternatives of groups are counted, since production bodies go straight to ParseExprList.
  Counts.Alternatives += alternatives.size();
  // Each link covers its alternative alone.
  std::unique_ptr<TNode> rest;
  for (auto it = alternatives.rbegin(); it != alternatives.rend(); ++it) {
    const TRange range{(*it)->Range.Begin, (*it)->Range.End};
    rest = Placed(std::make_unique<TOrListNode>(std::move(*it), std::move(rest)), range.Begin, range.End);
  }
  return rest;
}

// Returns a node even without a modifier: its Left is then null and its range is empty just after
// ')', so a ')' ending at 20 gives {20, 20}.
std::unique_ptr<TNode> TParser::ParseRegularModifier() {
  const std::uint32_t begin = Scanner->TokenStart;
  std::unique_ptr<TNode> modifier;
  if (Token() == TToken::tkQuestion) {
    modifier = ParseDecide();
  } else if (Token() == TToken::tkStar) {
    modifier = ParseRepetition();
  } else if (Token() == TToken::tkPlus) {
    modifier = ParseOneOrMore();
  }
  const TRange range = modifier ? TRange{begin, modifier->Range.End} : TRange{Scanner->PrevTokenEnd, Scanner->PrevTokenEnd};
  return Placed(std::make_unique<TRegularModifierNode>(std::move(modifier), nullptr), range.Begin, range.End);
}

std::unique_ptr<TNode> TParser::ParseDecide() {
  // Saved first, because MatchScan moves the scanner on to the next token; the other one-token
  // rules do the same.
  const TRange range{Scanner->TokenStart, Scanner->TokenEnd};
  Scanner->MatchScan(TToken::tkQuestion);
  return Placed(std::make_unique<TDecideNode>(nullptr, nullptr), range.Begin, range.End);
}

std::unique_ptr<TNode> TParser::ParseRepetition() {
  const TRange range{Scanner->TokenStart, Scanner->TokenEnd};
  Scanner->MatchScan(TToken::tkStar);
  return Placed(std::make_unique<TRepetitionNode>(nullptr, nullptr), range.Begin, range.End);
}

std::unique_ptr<TNode> TParser::ParseOneOrMore() {
  const TRange range{Scanner->TokenStart, Scanner->TokenEnd};
  Scanner->MatchScan(TToken::tkPlus);
  return Placed(std::make_unique<TOneOrMoreNode>(nullptr, nullptr), range.Begin, range.End);
}

std::unique_ptr<TNode> TParser::ParseSymbol() {
  std::unique_ptr<TNode> symbol;
  if (Scanner->Is(TToken::tkIdent)) {
    symbol = ParseProdOrTermName();
  } else if (Scanner->Is(TToken::tkLiteral)) {
    symbol = ParseTerminator();
  } else {
    // ParseExpr calls this routine only on a name or a literal; any other token must fail here, as
    // symbol is used below without a null test.
    Scanner->Match(TToken::tkIdent);
  }
  const TRange range = symbol->Range;
  return Placed(std::make_unique<TSymbolNode>(std::move(symbol), nullptr), range.Begin, range.End);
}

std::unique_ptr<TNode> TParser::ParseProdOrTermName() {
  // Copied before MatchScan, which scans the next token and with it replaces TokenText.
  std::string text = Scanner->TokenText;
  const TRange range{Scanner->TokenStart, Scanner->TokenEnd};
  Scanner->MatchScan(TToken::tkIdent);
  return Placed(std::make_unique<TProdOrTermNameNode>(std::move(text)), range.Begin, range.End);
}

std::unique_ptr<TNode> TParser::ParseTerminator() {
  std::string text = Scanner->TokenText;
  const TRange range{Scanner->TokenStart, Scanner->TokenEnd};
  Scanner->MatchScan(TToken::tkLiteral);
  return Placed(std::make_unique<TTerminatorNode>(std::move(text)), range.Begin, range.End);
}

// After an element this is called only when a block is present, but the code sections call it
// unconditionally, so "top" without a block is a syntax error.
std::unique_ptr<TNode> TParser::ParseEmbeddedCode() {
  std::string text = Scanner->TokenText;
  const TRange range{Scanner->TokenStart, Scanner->TokenEnd};
  Scanner->MatchScan(TToken::tkCode);
  return Placed(std::make_unique<TEmbeddedCodeNode>(std::move(text)), range.Begin, range.End);
}

std::unique_ptr<TNode> TParser::ParseCodeSection() {
  const std::uint32_t begin = Scanner->TokenStart;
  std::unique_ptr<TNode> top, middle, bottom;
  // Each section is optional, but the order is fixed: a 'top' after 'middle' is left unread here
  // and fails when ParseStart matches the end of the file.
  if (Scanner->Is(TToken::tkTop)) top = ParseTopSection();
  if (Scanner->Is(TToken::tkMiddle)) middle = ParseMiddleSection();
  if (Scanner->Is(TToken::tkBottom)) bottom = ParseBottomSection();
  // With no section read, PrevTokenEnd lies in the grammar section, so the range is empty at begin
  // instead. The node itself is still made, with three null children.
  const std::uint32_t end = top || middle || bottom ? Scanner->PrevTokenEnd : begin;
  return Placed(std::make_unique<TCodeSectionNode>(std::move(top), std::move(middle), std::move(bottom)), begin, end);
}

std::unique_ptr<TNode> TParser::ParseTopSection() {
  const std::uint32_t begin = Scanner->TokenStart;
  Scanner->MatchScan(TToken::tkTop);
  auto code = ParseEmbeddedCode();
  return Placed(std::make_unique<TTopSectionNode>(std::move(code), nullptr), begin, Scanner->PrevTokenEnd);
}

std::unique_ptr<TNode> TParser::ParseMiddleSection() {
  const std::uint32_t begin = Scanner->TokenStart;
  Scanner->MatchScan(TToken::tkMiddle);
  auto code = ParseEmbeddedCode();
  return Placed(std::make_unique<TMiddleSectionNode>(std::move(code), nullptr), begin, Scanner->PrevTokenEnd);
}

std::unique_ptr<TNode> TParser::ParseBottomSection() {
  const std::uint32_t begin = Scanner->TokenStart;
  Scanner->MatchScan(TToken::tkBottom);
  auto code = ParseEmbeddedCode();
  // As in the other two sections, the range runs from the keyword to the end of the block, while
  // the block in Left keeps its own.
  return Placed(std::make_unique<TBottomSectionNode>(std::move(code), nullptr), begin, Scanner->PrevTokenEnd);
}
