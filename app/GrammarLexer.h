#pragma once
// Colours a grammar in the editor: each class of text that Lex tells apart
// gets a style of its own, and code blocks that span lines fold.
#include <Qsci/qscilexercustom.h>

#include <QByteArray>

#include <cstdint>
#include <vector>

#include "Korvane.h"

class TGrammarLexer : public QsciLexerCustom {
  Q_OBJECT
public:
  // The styles, one for each class of text.
  enum TStyle : int {
    Default = 0, Keyword, TokenName, ProductionName, UndefinedName, Literal, CodeBlock, Comment, Dollar, Operator,
    StyleCount
  };

  explicit TGrammarLexer(QObject* parent = nullptr);

  const char* language() const override;
  QString description(int style) const override;
  QColor defaultColor(int style) const override;
  QColor defaultPaper(int style) const override;
  QFont defaultFont(int style) const override;
  bool defaultEolFill(int style) const override;
  // Styles the range and sets the fold levels of its lines. A name's colour
  // depends on declarations anywhere in the text, so the whole text is lexed,
  // once for each state of the text.
  void styleText(int start, int end) override;

private:
  QByteArray Lexed;                // the text Lexemes and Folds are of
  std::vector<TLexeme> Lexemes;
  std::vector<TRange> Folds;       // code blocks that span lines, as lines
};
