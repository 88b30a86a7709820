// Colouring and folding of a grammar from the classes of text Lex finds.
#include "GrammarLexer.h"

#include <Qsci/qsciscintilla.h>

#include <QColor>
#include <QFont>
#include <QFontDatabase>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "Korvane.h"

TGrammarLexer::TGrammarLexer(QObject* parent) : QsciLexerCustom(parent) {}

const char* TGrammarLexer::language() const { return "Korvane grammar"; }

QString TGrammarLexer::description(int style) const {
  switch (style) {
  case Default: return tr("Default");
  case Keyword: return tr("Keyword");
  case TokenName: return tr("Token name");
  case ProductionName: return tr("Production name");
  case UndefinedName: return tr("Undefined name");
  case Literal: return tr("Literal");
  case CodeBlock: return tr("Code block");
  case Comment: return tr("Comment");
  case Dollar: return tr("Hand-written mark");
  case Operator: return tr("Operator");
  // An empty description is how QScintilla tells that a number, such as StyleCount or beyond, is
  // not a style of this lexer, so a style added to TStyle needs its case here.
  default: return {};
  }
}

QColor TGrammarLexer::defaultColor(int style) const {
  switch (style) {
  case Keyword: return QColor(0x00, 0x00, 0x99);
  case TokenName: return QColor(0x80, 0x00, 0x80);
  case ProductionName: return QColor(0x00, 0x60, 0x80);
  case UndefinedName: return QColor(0xc0, 0x00, 0x00);
  case Literal: return QColor(0x00, 0x80, 0x00);
  case CodeBlock: return QColor(0x60, 0x40, 0x00);
  case Comment: return QColor(0x70, 0x70, 0x70);
  case Dollar: return QColor(0xc0, 0x60, 0x00);
  case Operator: return QColor(0x40, 0x40, 0x40);
  default: return QColor(0x00, 0x00, 0x00);
  }
}

QColor TGrammarLexer::defaultPaper(int style) const {
  if (style == CodeBlock)
    return QColor(0xf6, 0xf3, 0xea);
  return QColor(0xff, 0xff, 0xff);
}

// A code block's background runs to the end of its lines.
bool TGrammarLexer::defaultEolFill(int style) const { return style == CodeBlock; }

QFont TGrammarLexer::defaultFont(int style) const {
  // Each call starts from the system's fixed-width font, so columns line up in every style and
  // only weight or slant differs.
  QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  if (style == Keyword || style == Dollar)
    font.setBold(true);
  if (style == Comment || style == UndefinedName)
    font.setItalic(true);
  return font;
}

namespace {

// The switch has no default label, so a compiler that checks enum switches can point out a kind
// without a case. Other leaves the switch and takes the Default style.
int StyleOf(TLexeme::TKind kind) {
  switch (kind) {
  case TLexeme::TKind::Keyword: return TGrammarLexer::Keyword;
  case TLexeme::TKind::TokenName: return TGrammarLexer::TokenName;
  case TLexeme::TKind::ProductionName: return TGrammarLexer::ProductionName;
  case TLexeme::TKind::UndefinedName: return TGrammarLexer::UndefinedName;
  case TLexeme::TKind::Literal: return TGrammarLexer::Literal;
  case TLexeme::TKind::CodeBlock: return TGrammarLexer::CodeBlock;
  case TLexeme::TKind::Comment: return TGrammarLexer::Comment;
  case TLexeme::TKind::Dollar: return TGrammarLexer::Dollar;
  case TLexeme::TKind::Operator: return TGrammarLexer::Operator;
  // The scanner section's fragments and classes: coloured as what they resemble.
  case TLexeme::TKind::FragmentName: return TGrammarLexer::ProductionName;
  case TLexeme::TKind::Class: return TGrammarLexer::Literal;
  case TLexeme::TKind::Other: break;
  }
  return TGrammarLexer::Default;
}

} // namespace

// Works in three stages: lex the whole text if it changed, style the bytes from start up to end,
// then set the fold levels of the lines they touch.
void TGrammarLexer::styleText(int start, int end) {
  QsciScintilla* edit = editor();
  // editor() is null while the lexer is attached to no editor.
  if (!edit || start >= end)
    return;
  const auto length = static_cast<std::uint32_t>(edit->SendScintilla(QsciScintillaBase::SCI_GETLENGTH));
  // Scintilla's pointer holds only until the document changes, so the bytes are copied before they
  // are kept for the next comparison.
  const auto* bytes = static_cast<const char*>(edit->SendScintillaPtrResult(QsciScintillaBase::SCI_GETCHARACTERPOINTER));
  const QByteArray text = bytes ? QByteArray(bytes, static_cast<qsizetype>(length)) : QByteArray();
  // Compared by content, so restyling another part of an unchanged text reuses the lexemes and
  // folds. An empty result is lexed again each time.
  if (text != Lexed || Lexemes.empty()) {
    Lexed = text;
    const TSourceText source(text.toStdString());
    Lexemes = Lex(source);
    // Folds from the code blocks that span lines, as 0-based line pairs.
    Folds.clear();
    for (const TLexeme& lexeme : Lexemes) {
      if (lexeme.Kind != TLexeme::TKind::CodeBlock)
        continue;
      const auto first = static_cast<std::uint32_t>(source.Position(lexeme.Range.Begin).Line - 1);
      const auto last = static_cast<std::uint32_t>(source.Position(lexeme.Range.End).Line - 1);
      if (first < last)
        Folds.push_back({first, last});
    }
  }
  const auto from = static_cast<std::uint32_t>(start);
  const auto to = std::min(static_cast<std::uint32_t>(end), length);

  // Styles in the order of the text from the first lexeme that ends after
  // the start; gaps between lexemes are default.
  startStyling(start);
  std::uint32_t at = from;
  // The binary search relies on lexemes in text order without overlap. With from 10 and lexemes
  // 2-6 and 8-14, the first is skipped and the second is styled from 10, for 4 bytes.
  auto lexeme = std::partition_point(Lexemes.begin(), Lexemes.end(),
                                     [from](const TLexeme& l) { return l.Range.End <= from; });
  for (; lexeme != Lexemes.end() && at < to; ++lexeme) {
    // The loop condition keeps at below to, and begin never exceeds to, so both clamps get valid
    // bounds.
    const std::uint32_t begin = std::clamp(lexeme->Range.Begin, at, to);
    const std::uint32_t stop = std::clamp(lexeme->Range.End, begin, to);
    if (begin > at)
      setStyling(static_cast<int>(begin - at), Default);
    if (stop > begin)
      setStyling(static_cast<int>(stop - begin), StyleOf(lexeme->Kind));
    at = stop;
  }
  // Text after the last lexeme is styled too, so the runs add up to exactly to - from.
  if (to > at)
    setStyling(static_cast<int>(to - at), Default);

  // Fold levels of the lines styled: one level deeper inside each fold; its
  // first line is the fold's header.
  const auto firstLine = edit->SendScintilla(QsciScintillaBase::SCI_LINEFROMPOSITION, static_cast<unsigned long>(from));
  const auto lastLine = edit->SendScintilla(QsciScintillaBase::SCI_LINEFROMPOSITION, static_cast<unsigned long>(to));
  for (long line = firstLine; line <= lastLine; ++line) {
    const auto l = static_cast<std::uint32_t>(line);
    // Code blocks do not nest: the folds are apart, in the order of the text.
    const auto next = std::partition_point(Folds.begin(), Folds.end(), [l](const TRange& f) { return f.Begin < l; });
    const int level = next != Folds.begin() && l <= std::prev(next)->End ? 1 : 0;
    const bool header = next != Folds.end() && next->Begin == l;
    int value = QsciScintillaBase::SC_FOLDLEVELBASE + level;
    // Scintilla keeps level and header flag in one number, so both must go into the same call.
    if (header)
      value |= QsciScintillaBase::SC_FOLDLEVELHEADERFLAG;
    edit->SendScintilla(QsciScintillaBase::SCI_SETFOLDLEVEL, static_cast<unsigned long>(line), static_cast<long>(value));
  }
}
