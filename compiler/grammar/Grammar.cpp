/*
 * Flattens the syntax tree of a grammar into tables that refer to each other by index, and answers
 * questions about them. The constructor fills the tokens first, then the names of the productions,
 * then their bodies, because resolving a symbol in a body needs both name tables complete. Bodies
 * are built by BuildSequence and BuildGroup calling each other, one level of nesting at a time.
 * The code blocks are kept apart, sorted by element, so that the later queries can search them by
 * halving. Names and literals are views into the source text, which must outlive the model.
 */
#include "Grammar.h"

#include <algorithm>

#include "Nodes.h"
#include "Source.h"
#include "Stack.h"

namespace {

std::int32_t Index(std::size_t n) { return static_cast<std::int32_t>(n); }
std::size_t Ix(std::int32_t i) { return static_cast<std::size_t>(i); }

// Siblings hang on each other's Right link; a null chain has length 0.
std::int32_t ChainLength(const TNode* chain) {
  std::int32_t n = 0;
  for (; chain != nullptr; chain = chain->Right.get()) ++n;
  return n;
}

// The literal's text: its range without the quotes.
std::string_view Unquoted(const TSourceText& text, TRange range) {
  // Each quote is removed only if it is there, and emptiness is tested again before the second, so
  // a lone quote gives an empty text.
  std::string_view s = text.Slice(range);
  if (!s.empty() && s.front() == '\'') s.remove_prefix(1);
  if (!s.empty() && s.back() == '\'') s.remove_suffix(1);
  return s;
}


}  // namespace

TGrammar::TGrammar(const TStartNode& root, const TSourceText& text, TGrammarSizes sizes) : Text(&text) {
  Elements.reserve(sizes.Elements);
  Groups.reserve(sizes.Groups);
  // Tokens, in the order of declaration: a token's number is its index.
  if (root.Left) {
    const auto count = static_cast<std::size_t>(ChainLength(root.Left->Left.get()));
    Tokens.reserve(count);
    for (const TNode* n = root.Left->Left.get(); n != nullptr; n = n->Right.get()) {
      const TNode* decl = n->Left.get();
      // An incomplete declaration is skipped and takes no number: ids come from the size of
      // Tokens, so they stay dense.
      if (decl == nullptr || !decl->Left || !decl->Right) continue;
      TTokenDef t;
      t.NameRange = decl->Left->Range;
      t.LiteralRange = decl->Right->Range;
      t.Name = text.Slice(t.NameRange);
      t.Literal = Unquoted(text, t.LiteralRange);
      const std::int32_t id = Index(Tokens.size());
      // Looked up before this token is added, so only earlier tokens can match; of several with
      // one name, only the first gets the flag.
      t.FirstOfName = TokenByName(t.Name) < 0;
      t.FirstOfLiteral = TokenByLiteral(t.Literal) < 0;
      // The token is stored before its keys are indexed, so the callbacks can read the entry its
      // id stands for.
      Tokens.push_back(t);
      TokenNames.Add(t.Name, id, [this](std::int32_t i) { return Tokens[Ix(i)].Name; });
      TokenLiterals.Add(t.Literal, id, [this](std::int32_t i) { return Tokens[Ix(i)].Literal; });
    }
  }
  UsedByLiteral.assign(Tokens.size(), 0);

  // Productions: names first, so that calls resolve to any definition.
  const TNode* list = root.Right ? root.Right->Left.get() : nullptr;
  Productions.reserve(static_cast<std::size_t>(ChainLength(list)));
  // One sequence for each production's body, plus one for each alternative of a group.
  Sequences.reserve(Productions.capacity() + sizes.Alternatives);
  for (const TNode* n = list; n != nullptr; n = n->Right.get()) {
    const TNode* p = n->Left.get();
    TProductionDef def;
    def.NameRange = p->Left->Range;
    def.Range = p->Range;
    def.Name = text.Slice(def.NameRange);
    def.HandWritten = p->Right != nullptr;
    if (p->Right) def.DollarRange = p->Right->Range;
    def.FirstOfName = ProductionByName(def.Name) < 0;
    Productions.push_back(def);
    ProductionNames.Add(def.Name, Index(Productions.size() - 1), [this](std::int32_t i) { return Productions[Ix(i)].Name; });
  }
  std::int32_t index = 0;
  for (const TNode* n = list; n != nullptr; n = n->Right.get(), ++index) {
    const auto* p = static_cast<const TProductionNode*>(n->Left.get());
    TProductionDef& def = Productions[static_cast<std::size_t>(index)];
    // Building the body appends every group inside it, nested ones too, so the production's groups
    // are the indexes from FirstGroup up to, but not including, EndGroup.
    def.FirstGroup = Index(Groups.size());
    // The group -1 marks a sequence that is a production's body rather than an alternative.
    const std::int32_t body = BuildSequence(p->ExprList.get(), -1, index);
    Productions[static_cast<std::size_t>(index)].Body = body;
    Productions[static_cast<std::size_t>(index)].EndGroup = Index(Groups.size());
  }

  // Inner groups are built before the rest of their sequence.
  std::sort(ElementCodes.begin(), ElementCodes.end(),
            [](const TElementCode& a, const TElementCode& b) { return a.Element < b.Element; });

  // The cast gives null when there are no code sections; the ranges then keep their defaults.
  if (const auto* sections = dynamic_cast<const TCodeSectionNode*>(root.CodeSection.get())) {
    const TNode* parts[3] = {sections->Left.get(), sections->Right.get(), sections->Bottom.get()};
    for (int i = 0; i < 3; ++i)
      if (parts[i] != nullptr) CodeSections[i] = parts[i]->Range;
  }
}

namespace {
bool CodeBefore(const TGrammar::TElementCode& c, std::int32_t element) { return c.Element < element; }
}  // namespace

TRange TGrammar::CodeOf(std::int32_t element, std::span<const TElementCode> codes) {
  // Needs codes sorted by element, as CodesOf returns them; an element without code gets an empty
  // range.
  const auto at = std::lower_bound(codes.begin(), codes.end(), element, CodeBefore);
  return at != codes.end() && at->Element == element ? at->Range : TRange{};
}

std::span<const TGrammar::TElementCode> TGrammar::CodesOf(std::int32_t from, std::int32_t to) const {
  // The codes of the elements from "from" up to, but not including, "to": with codes at 2, 5 and
  // 9, the bounds 3 and 9 give only the one at 5.
  const auto first = std::lower_bound(ElementCodes.begin(), ElementCodes.end(), from, CodeBefore);
  const auto last = std::lower_bound(first, ElementCodes.end(), to, CodeBefore);
  return {first, last};
}

// Spells a repeated group as one copy followed by a starred group: "( a b )+" gives "a b ( a b
// )*". The result is empty when the parentheses cannot be found in the text or hold only blanks.
// copiesCode tells the caller that a code block would then stand in the text twice.
std::string TGrammar::OneOrMore(std::int32_t group, bool& copiesCode) const {
  copiesCode = false;
  const TGroup& g = Groups[static_cast<std::size_t>(group)];
  const std::string_view text = Text->Bytes();
  // The ')' before the modifier, with only blanks between them.
  std::uint32_t close = g.ModifierRange.Begin;
  while (close > g.Range.Begin && (text[close - 1] == ' ' || text[close - 1] == '\t' || text[close - 1] == '\r' ||
                                   text[close - 1] == '\n'))
    --close;
  // The closing parenthesis must lie after the opening one, or cutting both off below would go out
  // of range.
  if (close <= g.Range.Begin + 1 || text[close - 1] != ')' || text[g.Range.Begin] != '(') return {};
  const std::string_view whole = text.substr(g.Range.Begin, close - g.Range.Begin);
  std::string_view inner = whole.substr(1, whole.size() - 2);
  const std::size_t first = inner.find_first_not_of(" \t\r\n"), last = inner.find_last_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  inner = inner.substr(first, last - first + 1);
  // The production's elements limit the search; the positions then pick the blocks between the
  // parentheses, including those of nested groups.
  for (const TElementCode& code : CodesOf(BodyOf(Productions[static_cast<std::size_t>(g.Production)]).FirstElement,
                                          ElementsEndOf(g.Production)))
    if (code.Range.Begin > g.Range.Begin && code.Range.End < close) copiesCode = true;
  // With several alternatives the first copy keeps its parentheses, since without them the choice
  // would spread to the neighbouring elements.
  if (g.AlternativeCount != 1) return std::string(whole) + " " + std::string(whole) + "*";
  // A comment line that ends the copy takes the rest of its line: the loop
  // starts on the next.
  std::string_view lastLine = inner.substr(inner.find_last_of('\n') == std::string_view::npos ? 0 : inner.find_last_of('\n') + 1);
  lastLine.remove_prefix(std::min(lastLine.size(), lastLine.find_first_not_of(" \t")));
  const bool comment = lastLine.starts_with("//");
  // A text that has CR LF anywhere gets CR LF here too.
  const std::string lineBreak = text.find("\r\n") != std::string_view::npos ? "\r\n" : "\n";
  return std::string(inner) + (comment ? lineBreak : std::string(" ")) + std::string(whole) + "*";
}

// Productions are laid out one after another, each body first.
std::int32_t TGrammar::ElementsEndOf(std::int32_t production) const {
  // The next body's first element is where this production's elements end, nested ones included.
  // This holds only once all bodies are built, since it reads Body of the next production.
  const auto next = static_cast<std::size_t>(production) + 1;
  return next < Productions.size() ? Sequences[static_cast<std::size_t>(Productions[next].Body)].FirstElement
                                   : Index(Elements.size());
}

// Note: flat tables. The elements of a sequence and the alternatives of a
// group are contiguous: their slots are taken before anything inside them is
// built, and a group's index is lower than those of the groups inside it.
std::int32_t TGrammar::BuildSequence(const void* chainPtr, std::int32_t group, std::int32_t production,
                                     std::int32_t slot) {
  const auto* chain = static_cast<const TNode*>(chainPtr);
  // A body passes no slot and gets a new one at the end; an alternative comes with the slot
  // BuildGroup reserved for it.
  if (slot < 0) {
    slot = Index(Sequences.size());
    Sequences.emplace_back();
  }
  const std::int32_t seqIndex = slot;
  TSequence seq;
  seq.Group = group;
  seq.Production = production;
  seq.FirstElement = Index(Elements.size());
  seq.ElementCount = ChainLength(chain);
  seq.Range = chain != nullptr ? chain->Range : TRange{};
  Sequences[static_cast<std::size_t>(slot)] = seq;
  // For "a (b c) d" as the first body, a, the group and d take 0, 1 and 2 here, and b and c get 3
  // and 4 when the group is built. An empty chain takes no slots, but FirstElement is still set.
  Elements.resize(Elements.size() + static_cast<std::size_t>(seq.ElementCount));

  std::int32_t i = seq.FirstElement;
  for (const TNode* n = chain; n != nullptr; n = n->Right.get(), ++i) {
    const TNode* expr = n->Left.get();  // TExprNode: the element and its code block
    const TNode* item = expr->Left.get();
    TElement e;
    if (expr->Right) {
      e.HasCode = true;
      // Recorded in the order of the visit: in that example code on the group, b and d arrives as
      // 1, 3, 2, which is why the constructor sorts the list.
      ElementCodes.push_back({i, expr->Right->Range});
    }
    if (IsA<TBracketExprNode>(item)) {
      e.Kind = TElement::TKind::Group;
      e.Range = item->Range;
      Elements[static_cast<std::size_t>(i)] = e;
      const std::int32_t g = BuildGroup(item, i, seqIndex, production);
      // Indexed afresh, because building the group may have grown Elements and moved its storage;
      // a reference taken before the call would dangle.
      Elements[static_cast<std::size_t>(i)].Group = g;
      continue;
    }
    const TNode* symbol = item != nullptr ? item->Left.get() : nullptr;
    if (symbol == nullptr) continue;
    e.Range = symbol->Range;
    if (IsA<TTerminatorNode>(symbol)) {
      e.Kind = TElement::TKind::Literal;
      e.Token = TokenByLiteral(Unquoted(*Text, e.Range));
      // TokenSpelling reads this mark to choose between literal and name.
      if (e.Token >= 0) UsedByLiteral[static_cast<std::size_t>(e.Token)] = 1;
    } else {
      e.Kind = TElement::TKind::Name;
      const std::string_view name = Text->Slice(e.Range);
      e.Token = TokenByName(name);
      // A token hides a production of the same name. When neither exists, both lookups have failed
      // and the element stays unresolved.
      if (e.Token < 0) e.Production = ProductionByName(name);
    }
    Elements[static_cast<std::size_t>(i)] = e;
  }
  return seqIndex;
}

std::int32_t TGrammar::BuildGroup(const void* bracketPtr, std::int32_t element, std::int32_t sequence,
                                  std::int32_t production) {
  CheckStack();  // groups nest through here
  const auto* bracket = static_cast<const TNode*>(bracketPtr);
  const std::int32_t index = Index(Groups.size());
  TGroup g;
  g.Range = bracket->Range;
  g.Element = element;
  g.Sequence = sequence;
  g.Production = production;
  if (const TNode* slot = bracket->Right.get()) {
    g.ModifierRange = slot->Range;
    if (IsA<TDecideNode>(slot->Left.get())) g.Modifier = TGroup::TModifier::Optional;
    if (IsA<TRepetitionNode>(slot->Left.get())) g.Modifier = TGroup::TModifier::Star;
    if (IsA<TOneOrMoreNode>(slot->Left.get())) g.Modifier = TGroup::TModifier::Plus;
  }
  const TNode* alternatives = bracket->Left.get();
  g.AlternativeCount = ChainLength(alternatives);
  // Stored before its alternatives are built, so nested groups get higher indexes; later changes
  // go through the index, as Groups may move.
  Groups.push_back(g);

  // The alternatives' sequences take consecutive slots first (see the note
  // on flat tables); each is then built in its slot.
  const std::int32_t first = Index(Sequences.size());
  Groups[static_cast<std::size_t>(index)].FirstAlternative = first;
  std::vector<const TNode*> alts;
  for (const TNode* n = alternatives; n != nullptr; n = n->Right.get()) alts.push_back(n->Left.get());
  Sequences.resize(Sequences.size() + alts.size());
  // With 4 sequences present, three alternatives take slots 4, 5 and 6, and those of groups inside
  // them start at 7. An empty alternative is a null chain and becomes a sequence without elements.
  for (std::size_t a = 0; a < alts.size(); ++a) BuildSequence(alts[a], index, production, first + Index(a));
  return index;
}

// The table is searched by key and the callback turns a stored index back into its name; a
// negative result means not found.
std::int32_t TGrammar::TokenByName(std::string_view name) const {
  return TokenNames.Find(name, [this](std::int32_t i) { return Tokens[Ix(i)].Name; });
}
std::int32_t TGrammar::TokenByLiteral(std::string_view literal) const {
  return TokenLiterals.Find(literal, [this](std::int32_t i) { return Tokens[Ix(i)].Literal; });
}
std::int32_t TGrammar::ProductionByName(std::string_view name) const {
  return ProductionNames.Find(name, [this](std::int32_t i) { return Productions[Ix(i)].Name; });
}

// A group has no text of its own and gives an empty view.
std::string_view TGrammar::TextOf(const TElement& e) const {
  if (e.Kind == TElement::TKind::Literal) return Unquoted(*Text, e.Range);
  if (e.Kind == TElement::TKind::Name) return Text->Slice(e.Range);
  return {};
}

std::string TGrammar::Spelling(const TElement& e) const {
  if (e.Kind == TElement::TKind::Literal) return "'" + std::string(TextOf(e)) + "'";
  return std::string(TextOf(e));
}

std::string TGrammar::TokenSpelling(std::int32_t token) const {
  // Any number outside the table, negative or too large, stands for the end of the input.
  if (token < 0 || static_cast<std::size_t>(token) >= Tokens.size()) return "the end of the input";
  const TTokenDef& t = Tokens[static_cast<std::size_t>(token)];
  // The quoted form is used only if some production writes the token that way and the literal
  // leads to this token; a later token with the same literal is shown by name.
  if (UsedByLiteral[static_cast<std::size_t>(token)] && t.FirstOfLiteral) return "'" + std::string(t.Literal) + "'";
  return std::string(t.Name);
}
