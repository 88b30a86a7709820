#include "Reader.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <new>
#include <vector>

#include "Exception.h"
#include "LexReader.h"
#include "Memory.h"
#include "Source.h"
#include "Stack.h"

namespace {

// Thrown inside the reader when the text needs the tree's parser.
struct TGiveUp {};

[[noreturn]] void GiveUp() { throw TGiveUp{}; }

enum class TKind : std::uint8_t {
  LParen, RParen, Goto, Question, Star, Semicolon, Bar, Plus, Dollar,
  Ident, Literal, Code, Tokens, Grammar, Top, Middle, Bottom, Eof,
};

// The stack of the thread that reads a second half: groups nest at most
// MaxNesting deep in the reader.
constexpr std::size_t PartStackBytes = std::size_t{16} << 20;
// The stack of a thread that merges or resolves: loops only.
constexpr std::size_t HelperStackBytes = std::size_t{1} << 20;

bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// A sequence read but not yet laid out: its elements are
// Elements[First, First + Count) of the production at hand.
struct TRawSequence {
  std::uint32_t First = 0;
  std::uint32_t Count = 0;
  TRange Range;
};

}  // namespace

// Note: one production at a time. The model keeps the elements of a
// sequence, and the alternatives of a group, together, and numbers a
// sequence's elements before those of the groups inside it (see the note on
// flat tables in Grammar.cpp); a text gives the inner ones first. So each
// production is read into small tables of its own (a sequence's elements go
// there when the sequence ends, a group's alternatives when the group ends),
// which are then laid out in the model's order, as TGrammar's constructor
// lays out the tree. Production names are indexed, and calls resolved, at
// the end, once every name is known.
class TGrammarReaderImpl {
public:
  TGrammarReaderImpl(const TSourceText& text, TGrammar& grammar, TSectionCode& sections)
      : Source(text), G(grammar), Names(grammar), Sections(sections) {
    const std::string& bytes = text.Bytes();
    if (bytes.size() >= UINT32_MAX) GiveUp();
    T = bytes.data();
    N = static_cast<std::uint32_t>(bytes.size());
    P = text.Start();
    LineFloor = P;
  }

  // A reader of the productions from offset from, the start of a line, to
  // the end of the text, into part; names holds the tokens.
  TGrammarReaderImpl(const TSourceText& text, TGrammar& part, TSectionCode& sections, const TGrammar& names,
                     std::uint32_t from)
      : TGrammarReaderImpl(text, part, sections) {
    Names = std::cref(names);
    P = from;
    while (LineFloor < from && T[from - 1] != '\n' && T[from - 1] != '\r') --from;  // the line's start
    LineFloor = from;
  }

  void Run(std::uint32_t splitFrom) {
    Reserve(N);
    Scan();
    Expect(TKind::Tokens);
    Scan();
    do ReadToken();
    while (Kind == TKind::Ident && !OpensScannerSection(Source, TokStart, TokEnd));
    if (Kind == TKind::Ident) {
      G.Lex = ReadLexSection(Source, TokStart);
      P = G.Lex->Section.End;
      Scan();
    }
    G.UsedByLiteral.assign(G.Tokens.size(), 0);
    Expect(TKind::Grammar);
    Scan();
    // A large text has its second half read beside, from the start of a
    // production there; that half is taken when this reader, going on from
    // production to production, arrives at exactly that start.
    std::unique_ptr<TPart> part;
    std::uint32_t split = N;
    if (N - P >= splitFrom) split = FindSplit();
    if (split < N) part = StartPart(split);
    do ReadProduction();
    while (Kind == TKind::Ident && TokStart < split);
    if (part && TokStart == split && Kind == TKind::Ident && part->Finish()) {
      Merge(*part);
      ResolveCallsInHalves();
    } else {
      part.reset();
      while (Kind == TKind::Ident) ReadProduction();
      ReadEnd();
      IndexProductions();
      ResolveCalls(0, G.Elements.size());
    }
  }

  // The part's way: productions from its start, then the sections.
  void RunPart() {
    Reserve(N - P);
    G.UsedByLiteral.assign(Names.get().Tokens.size(), 0);
    Scan();
    while (Kind == TKind::Ident) ReadProduction();
    ReadEnd();
  }

private:
  // -------------------------------------------------------------------------
  // Scanning: the tokens of TScanner, over the bytes directly.

  void Expect(TKind kind) const {
    if (Kind != kind) GiveUp();
  }

  // Whether only blanks stand before offset on its line (the scanner's
  // test for a comment: its current line, trimmed, is the '/' alone).
  bool StartsLine(std::uint32_t offset) const {
    for (std::uint32_t q = offset; q > LineFloor; --q) {
      const char c = T[q - 1];
      if (c == '\r' || c == '\n') return true;
      if (static_cast<unsigned char>(c) > 32) return false;
    }
    return true;
  }

  void Scan() {
    PrevEnd = TokEnd;
    for (;;) {
      if (P >= N) {
        Kind = TKind::Eof;
        TokStart = TokEnd = N;
        return;
      }
      const char c = T[P];
      if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
        ++P;
        continue;
      }
      if (c == '/' && P + 1 < N && T[P + 1] == '/' && StartsLine(P)) {
        P += 2;
        while (P < N && T[P] != '\r' && T[P] != '\n') {
          if (T[P] == 0 || T[P] == 26) GiveUp();
          ++P;
        }
        continue;
      }
      break;
    }
    TokStart = P;
    const char c = T[P];
    switch (c) {
      case '(': Kind = TKind::LParen; break;
      case ')': Kind = TKind::RParen; break;
      case '?': Kind = TKind::Question; break;
      case '*': Kind = TKind::Star; break;
      case ';': Kind = TKind::Semicolon; break;
      case '|': Kind = TKind::Bar; break;
      case '+': Kind = TKind::Plus; break;
      case '$': Kind = TKind::Dollar; break;
      case '-':
        if (P + 1 >= N || T[P + 1] != '>') GiveUp();
        Kind = TKind::Goto;
        ++P;
        break;
      case '\'': {
        std::uint32_t q = P + 1;
        for (;; ++q) {
          if (q >= N) GiveUp();
          const char d = T[q];
          if (d == '\'') break;
          if (d == '\r' || d == '\n' || d == 0 || d == 26) GiveUp();
        }
        Kind = TKind::Literal;
        P = q;
        break;
      }
      case '{': {
        if (P + 1 >= N || T[P + 1] != '*') GiveUp();
        std::uint32_t q = P + 2;
        for (;; ++q) {
          if (q >= N) GiveUp();
          const char d = T[q];
          if (d == '*' && q + 1 < N && T[q + 1] == '}') break;
          if (d == 0 || d == 26) GiveUp();
        }
        Kind = TKind::Code;
        P = q + 1;
        break;
      }
      default: {
        if (!IsLetter(c)) GiveUp();
        std::uint32_t q = P + 1;
        while (q < N && IsLetter(T[q])) ++q;
        Kind = q - P <= 7 ? Keyword(P, q - P) : TKind::Ident;
        TokEnd = q;
        P = q;
        return;
      }
    }
    ++P;
    TokEnd = P;
  }

  TKind Keyword(std::uint32_t at, std::uint32_t length) const {
    static constexpr struct {
      const char* Word;
      TKind Kind;
    } Words[] = {{"tokens", TKind::Tokens}, {"grammar", TKind::Grammar}, {"top", TKind::Top},
                 {"middle", TKind::Middle}, {"bottom", TKind::Bottom}};
    for (const auto& w : Words) {
      std::uint32_t i = 0;
      for (; i < length && w.Word[i] != 0; ++i) {
        char c = T[at + i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != w.Word[i]) break;
      }
      if (i == length && w.Word[i] == 0) return w.Kind;
    }
    return TKind::Ident;
  }

  TRange Token() const { return {TokStart, TokEnd}; }
  std::string_view Slice(TRange r) const { return {T + r.Begin, r.End - r.Begin}; }
  std::string_view Unquoted(TRange r) const { return {T + r.Begin + 1, r.End - r.Begin - 2}; }

  // -------------------------------------------------------------------------
  // The sections

  void ReadToken() {
    Expect(TKind::Ident);
    TTokenDef t;
    t.NameRange = Token();
    Scan();
    Expect(TKind::Literal);
    t.LiteralRange = Token();
    Scan();
    t.Name = Slice(t.NameRange);
    t.Literal = Unquoted(t.LiteralRange);
    const auto id = static_cast<std::int32_t>(G.Tokens.size());
    t.FirstOfName = G.TokenByName(t.Name) < 0;
    t.FirstOfLiteral = G.TokenByLiteral(t.Literal) < 0;
    G.Tokens.push_back(t);
    G.TokenNames.Add(t.Name, id, [this](std::int32_t i) { return G.Tokens[static_cast<std::size_t>(i)].Name; });
    G.TokenLiterals.Add(t.Literal, id,
                        [this](std::int32_t i) { return G.Tokens[static_cast<std::size_t>(i)].Literal; });
  }

  void ReadSection(TKind keyword, int index) {
    if (Kind != keyword) return;
    const std::uint32_t begin = TokStart;
    Scan();
    Expect(TKind::Code);
    Sections.Code[index] = Token();
    Sections.Present[index] = true;
    Scan();
    G.CodeSections[index] = {begin, std::max(begin, PrevEnd)};
  }

  void ReadProduction() {
    Expect(TKind::Ident);
    TProductionDef def;
    def.NameRange = Token();
    def.Name = Slice(def.NameRange);
    Scan();
    Expect(TKind::Goto);
    Scan();
    if (Kind == TKind::Dollar) {
      def.HandWritten = true;
      def.DollarRange = Token();
      Scan();
    }
    Elements.clear();
    Sequences.clear();
    Groups.clear();
    const TRawSequence body = ReadSequence();
    Expect(TKind::Semicolon);
    Scan();
    def.Range = {def.NameRange.Begin, std::max(def.NameRange.Begin, PrevEnd)};
    const auto index = static_cast<std::int32_t>(G.Productions.size());
    G.Productions.push_back(def);  // FirstOfName is settled in IndexProductions
    TProductionDef& placed = G.Productions.back();
    placed.FirstGroup = static_cast<std::int32_t>(G.Groups.size());
    placed.Body = LayOut(body, -1, index, -1);
    G.Productions.back().EndGroup = static_cast<std::int32_t>(G.Groups.size());
  }

  // One or more elements; the sequence's elements move to Elements at its end.
  TRawSequence ReadSequence() {
    const std::size_t mark = PendingElements.size();
    const std::uint32_t begin = TokStart;
    do ReadElement();
    while (Kind == TKind::LParen || Kind == TKind::Ident || Kind == TKind::Literal);
    TRawSequence s;
    s.First = static_cast<std::uint32_t>(Elements.size());
    s.Count = static_cast<std::uint32_t>(PendingElements.size() - mark);
    s.Range = {begin, std::max(begin, PrevEnd)};
    Elements.insert(Elements.end(), PendingElements.begin() + static_cast<std::ptrdiff_t>(mark),
                    PendingElements.end());
    PendingElements.resize(mark);
    return s;
  }

  void ReadElement() {
    TElement e;
    if (Kind == TKind::LParen) {
      e.Kind = TElement::TKind::Group;
      e.Group = ReadGroup(e.Range);
    } else if (Kind == TKind::Ident) {
      e.Kind = TElement::TKind::Name;
      e.Range = Token();
      e.Token = Names.get().TokenByName(Slice(e.Range));
      Scan();
    } else if (Kind == TKind::Literal) {
      e.Kind = TElement::TKind::Literal;
      e.Range = Token();
      e.Token = Names.get().TokenByLiteral(Unquoted(e.Range));
      if (e.Token >= 0) G.UsedByLiteral[static_cast<std::size_t>(e.Token)] = 1;
      Scan();
    } else {
      GiveUp();
    }
    TRange code;
    if (Kind == TKind::Code) {
      e.HasCode = true;
      code = Token();
      Scan();
    }
    PendingElements.push_back({e, code});
  }

  // A group from '(' to its modifier; answers its number in Groups.
  std::int32_t ReadGroup(TRange& range) {
    if (++Nesting > TGrammarReader::MaxNesting) GiveUp();
    CheckStack();
    TGroup g;
    const std::uint32_t begin = TokStart;
    Scan();
    const std::size_t mark = PendingSequences.size();
    PendingSequences.push_back(ReadSequence());
    while (Kind == TKind::Bar) {
      Scan();
      PendingSequences.push_back(ReadSequence());
    }
    Expect(TKind::RParen);
    Scan();
    if (Kind == TKind::Question || Kind == TKind::Star || Kind == TKind::Plus) {
      g.Modifier = Kind == TKind::Question ? TGroup::TModifier::Optional
                   : Kind == TKind::Star   ? TGroup::TModifier::Star
                                           : TGroup::TModifier::Plus;
      g.ModifierRange = Token();
      Scan();
    } else {
      g.ModifierRange = {PrevEnd, PrevEnd};
    }
    g.Range = {begin, std::max(begin, PrevEnd)};
    range = g.Range;
    g.FirstAlternative = static_cast<std::int32_t>(Sequences.size());
    g.AlternativeCount = static_cast<std::int32_t>(PendingSequences.size() - mark);
    Sequences.insert(Sequences.end(), PendingSequences.begin() + static_cast<std::ptrdiff_t>(mark),
                     PendingSequences.end());
    PendingSequences.resize(mark);
    Groups.push_back(g);
    --Nesting;
    return static_cast<std::int32_t>(Groups.size() - 1);
  }

  // Room for the usual density of a grammar (a few bytes per element):
  // unused room is never touched, and a denser text grows the tables.
  void Reserve(std::uint32_t bytes) {
    ReserveHuge(G.Elements, bytes / 6 + 16);
    ReserveHuge(G.Sequences, bytes / 12 + 16);
    ReserveHuge(G.Groups, bytes / 24 + 16);
    ReserveHuge(G.Productions, bytes / 64 + 16);
  }

  void ReadEnd() {
    ReadSection(TKind::Top, 0);
    ReadSection(TKind::Middle, 1);
    ReadSection(TKind::Bottom, 2);
    Expect(TKind::Eof);
  }

  // -------------------------------------------------------------------------
  // Two halves

  // The second half of a text, read on a thread of its own into a model of
  // its own.
  struct TPart {
    explicit TPart(const TSourceText& text) : Grammar(text) {}
    TGrammar Grammar;
    TSectionCode Sections;
    bool Read = false;
    std::unique_ptr<TWorkerThread> Job;  // last: it goes first
    // Waits for it; true when it was read to the end of the text.
    bool Finish() {
      try {
        Job->Join();
      } catch (...) {
        return false;
      }
      return Read;
    }
  };

  std::unique_ptr<TPart> StartPart(std::uint32_t from) {
    auto part = std::make_unique<TPart>(Source);
    TPart* p = part.get();
    try {
      part->Job = std::make_unique<TWorkerThread>(
          [this, p, from] {
            TGrammarReaderImpl reader(Source, p->Grammar, p->Sections, G, from);
            reader.RunPart();
            p->Read = true;
          },
          PartStackBytes);
    } catch (...) {
      return nullptr;
    }
    return part;
  }

  // A place in the second half of what is left that reads like the start
  // of a production ("Name ->" first on its line), or N. Whether it is one,
  // and not a line of a code block, say, the readers find out.
  std::uint32_t FindSplit() const {
    for (std::uint32_t q = P + (N - P) / 2; q < N; ++q) {
      if (T[q] != '\n') continue;
      std::uint32_t start = q + 1;
      while (start < N && (T[start] == ' ' || T[start] == '\t')) ++start;
      std::uint32_t r = start;
      while (r < N && IsLetter(T[r])) ++r;
      if (r == start) continue;
      while (r < N && (T[r] == ' ' || T[r] == '\t')) ++r;
      if (r + 1 < N && T[r] == '-' && T[r + 1] == '>') return start;
    }
    return N;
  }

  // Appends the part's model to this one, its numbers moved up by the sizes
  // of the tables here, and indexes the production names. Two threads share
  // the work: one takes the productions, sequences and groups, and then the
  // index; this one the elements and the rest. Neither touches a table of
  // the other's.
  void Merge(TPart& part) {
    const TGrammar& q = part.Grammar;
    const auto productions = static_cast<std::int32_t>(G.Productions.size());
    const auto sequences = static_cast<std::int32_t>(G.Sequences.size());
    const auto groups = static_cast<std::int32_t>(G.Groups.size());
    const auto elements = static_cast<std::int32_t>(G.Elements.size());
    const auto outline = [&] {
      const std::size_t p0 = G.Productions.size(), s0 = G.Sequences.size(), g0 = G.Groups.size();
      G.Productions.insert(G.Productions.end(), q.Productions.begin(), q.Productions.end());
      G.Sequences.insert(G.Sequences.end(), q.Sequences.begin(), q.Sequences.end());
      G.Groups.insert(G.Groups.end(), q.Groups.begin(), q.Groups.end());
      for (std::size_t i = p0; i < G.Productions.size(); ++i) {
        TProductionDef& d = G.Productions[i];
        d.Body += sequences;
        d.FirstGroup += groups;
        d.EndGroup += groups;
      }
      for (std::size_t i = s0; i < G.Sequences.size(); ++i) {
        TSequence& x = G.Sequences[i];
        x.FirstElement += elements;
        if (x.Group >= 0) x.Group += groups;
        x.Production += productions;
      }
      for (std::size_t i = g0; i < G.Groups.size(); ++i) {
        TGroup& x = G.Groups[i];
        x.FirstAlternative += sequences;
        x.Element += elements;
        x.Sequence += sequences;
        x.Production += productions;
      }
      IndexProductions();
    };
    const auto rest = [&] {
      const std::size_t e0 = G.Elements.size(), c0 = G.ElementCodes.size();
      G.Elements.insert(G.Elements.end(), q.Elements.begin(), q.Elements.end());
      G.ElementCodes.insert(G.ElementCodes.end(), q.ElementCodes.begin(), q.ElementCodes.end());
      for (std::size_t i = e0; i < G.Elements.size(); ++i)
        if (G.Elements[i].IsGroup()) G.Elements[i].Group += groups;
      for (std::size_t i = c0; i < G.ElementCodes.size(); ++i) G.ElementCodes[i].Element += elements;
      for (std::size_t t = 0; t < G.UsedByLiteral.size(); ++t) G.UsedByLiteral[t] |= q.UsedByLiteral[t];
      for (int i = 0; i < 3; ++i) G.CodeSections[i] = q.CodeSections[i];
      Sections = part.Sections;
    };
    RunBoth(rest, outline, HelperStackBytes);
  }

  // Lays out a sequence read, and the groups inside it, into the model, as
  // TGrammar::BuildSequence and BuildGroup lay out the tree.
  std::int32_t LayOut(const TRawSequence& raw, std::int32_t group, std::int32_t production, std::int32_t slot) {
    CheckStack();
    if (slot < 0) {
      slot = static_cast<std::int32_t>(G.Sequences.size());
      G.Sequences.emplace_back();
    }
    TSequence seq;
    seq.Group = group;
    seq.Production = production;
    seq.FirstElement = static_cast<std::int32_t>(G.Elements.size());
    seq.ElementCount = static_cast<std::int32_t>(raw.Count);
    seq.Range = raw.Range;
    G.Sequences[static_cast<std::size_t>(slot)] = seq;
    for (std::uint32_t i = 0; i < raw.Count; ++i) {
      const TReadElement& r = Elements[raw.First + i];
      G.Elements.push_back(r.Element);
      if (r.Element.HasCode) G.ElementCodes.push_back({seq.FirstElement + static_cast<std::int32_t>(i), r.Code});
    }
    for (std::uint32_t i = 0; i < raw.Count; ++i) {
      const TElement& e = Elements[raw.First + i].Element;
      if (!e.IsGroup()) continue;
      const TGroup& rg = Groups[static_cast<std::size_t>(e.Group)];
      const std::int32_t element = seq.FirstElement + static_cast<std::int32_t>(i);
      const auto index = static_cast<std::int32_t>(G.Groups.size());
      TGroup g = rg;
      g.Element = element;
      g.Sequence = slot;
      g.Production = production;
      const auto first = static_cast<std::int32_t>(G.Sequences.size());
      g.FirstAlternative = first;
      G.Groups.push_back(g);
      G.Elements[static_cast<std::size_t>(element)].Group = index;
      G.Sequences.resize(G.Sequences.size() + static_cast<std::size_t>(rg.AlternativeCount));
      for (std::int32_t a = 0; a < rg.AlternativeCount; ++a)
        LayOut(Sequences[static_cast<std::size_t>(rg.FirstAlternative + a)], index, production, first + a);
    }
    return slot;
  }

  // The index of production names, first definition first.
  void IndexProductions() {
    G.ProductionNames.AddMany(
        G.Productions.size(), 0, [this](std::size_t i) { return G.Productions[i].Name; },
        [this](std::int32_t i) { return G.Productions[static_cast<std::size_t>(i)].Name; },
        [this](std::size_t i, bool added) { G.Productions[i].FirstOfName = added; });
  }

  // A name that no token holds calls the first production of that name:
  // for the elements [from, to), or for all of them in two halves at once.
  void ResolveCallsInHalves() {
    const std::size_t n = G.Elements.size();
    RunBoth([this, n] { ResolveCalls(0, n / 2); }, [this, n] { ResolveCalls(n / 2, n); }, HelperStackBytes);
  }

  void ResolveCalls(std::size_t from, std::size_t to) {
    std::vector<std::int32_t> calls;
    for (std::size_t i = from; i < to; ++i) {
      const TElement& e = G.Elements[i];
      if (e.Kind == TElement::TKind::Name && e.Token < 0) calls.push_back(static_cast<std::int32_t>(i));
    }
    G.ProductionNames.FindMany(
        calls.size(), [&](std::size_t i) { return Slice(G.Elements[static_cast<std::size_t>(calls[i])].Range); },
        [this](std::int32_t i) { return G.Productions[static_cast<std::size_t>(i)].Name; },
        [&](std::size_t i, std::int32_t found) { G.Elements[static_cast<std::size_t>(calls[i])].Production = found; });
  }

  const TSourceText& Source;
  TGrammar& G;
  std::reference_wrapper<const TGrammar> Names;  // the tokens: G's, or the first half's
  TSectionCode& Sections;
  const char* T = nullptr;
  std::uint32_t N = 0;
  std::uint32_t P = 0;
  std::uint32_t LineFloor = 0;
  TKind Kind = TKind::Eof;
  std::uint32_t TokStart = 0, TokEnd = 0, PrevEnd = 0;
  std::int32_t Nesting = 0;

  // The production at hand: its elements (a group's Group numbers one of
  // Groups), sequences and groups (FirstAlternative numbers Sequences).
  struct TReadElement {
    TElement Element;
    TRange Code;  // the code block after it, when Element.HasCode
  };
  std::vector<TReadElement> Elements, PendingElements;
  std::vector<TRawSequence> Sequences, PendingSequences;
  std::vector<TGroup> Groups;
};

bool TGrammarReader::Read(const TSourceText& text, TGrammar& grammar, TSectionCode& sections,
                          std::uint32_t splitFrom) {
  try {
    TGrammarReaderImpl(text, grammar, sections).Run(splitFrom);
    return true;
  } catch (const TGiveUp&) {
  } catch (const Exception&) {
  } catch (const std::bad_alloc&) {
  }
  return false;
}
