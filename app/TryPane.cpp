/*
 * Parses a short input against the current grammar while the user types and shows the result as a
 * tree, a status line and an underline at the failing token. Edits start a short timer, while a
 * new grammar or a programmatic text change parses at once; both paths end in Run, which rebuilds
 * the display from nothing. Run leaves byte ranges on the tree items and keeps the failure's mark
 * and grammar range, and NodeSelected and the event filter later use these to highlight input and
 * emit grammar ranges. Word completion is driven from the input's key events and draws on the word
 * list that SetGrammar fills.
 */
#include "TryPane.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QSplitter>
#include <QStringListModel>
#include <QTextBlock>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <string>

#include "Korvane.h"

namespace {

// Item data: the grammar's range of a node, and the input's byte span.
constexpr int GrammarBeginRole = Qt::UserRole;
constexpr int GrammarEndRole = Qt::UserRole + 1;
// Input positions are stored as UTF-8 byte offsets, not cursor positions, so they must pass
// through CharsBefore before a QTextCursor can use them.
constexpr int InputBeginRole = Qt::UserRole + 2;
constexpr int InputEndRole = Qt::UserRole + 3;

QString FromBytes(std::string_view bytes) {
  return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

// Only whitespace ends a word, so quotes and operators belong to it and a literal such as '+' can
// be completed like a name.
bool IsWordChar(QChar c) { return !c.isSpace(); }

// The number of characters of the text before a byte offset of its UTF-8 form.
int CharsBefore(const QByteArray& utf8, qsizetype offset) {
  // Counts UTF-16 units, the unit of QTextCursor positions: in "é+" the plus sign is at byte 2 but
  // at character 1. The offset is cut to the text's length, so an offset kept from a longer,
  // earlier text still gives a position inside the document.
  return static_cast<int>(QString::fromUtf8(utf8.constData(), std::min(offset, utf8.size())).size());
}

}  // namespace

TTryPane::TTryPane(QWidget* parent) : QWidget(parent) {
  setObjectName("TryPane");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(2, 2, 2, 2);
  auto* split = new QSplitter(Qt::Vertical, this);
  Input = new QPlainTextEdit(split);
  Input->setObjectName("TryInput");
  Input->setAccessibleName(tr("Tokens to try"));
  Input->setPlaceholderText(tr("Tokens, separated by blanks: NUMBER '+' NUMBER"));
  Input->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  // The filter sees key presses before the editor does, which the completion popup and Ctrl+Space
  // depend on.
  Input->installEventFilter(this);
  Tree = new QTreeWidget(split);
  Tree->setObjectName("TryTree");
  Tree->setAccessibleName(tr("Parse tree"));
  Tree->setHeaderLabels({tr("Node"), tr("Tokens")});
  Tree->setUniformRowHeights(true);
  // With the last section not stretched, the first column takes the spare width, where deep nodes
  // need it.
  Tree->header()->setStretchLastSection(false);
  Tree->header()->setSectionResizeMode(0, QHeaderView::Stretch);
  split->addWidget(Input);
  split->addWidget(Tree);
  split->setStretchFactor(1, 3);
  split->setSizes({44, 260});
  Status = new QLabel(this);
  Status->setObjectName("TryStatus");
  Status->setAccessibleName(tr("Result"));
  Status->setWordWrap(true);
  // Messages quote grammar and input text, so a "<" in them must not be taken for rich text.
  Status->setTextFormat(Qt::PlainText);
  Status->setCursor(Qt::PointingHandCursor);
  // QLabel has no clicked signal, so mouse releases are caught in eventFilter.
  Status->installEventFilter(this);
  layout->addWidget(split, 1);
  layout->addWidget(Status);

  Words = new QStringListModel(this);
  Completer = new QCompleter(Words, this);
  // A plain text edit does not drive a completer by itself; setWidget only ties the popup to it,
  // and Complete and InsertCompletion do the rest.
  Completer->setWidget(Input);
  Completer->setCaseSensitivity(Qt::CaseSensitive);
  Completer->setCompletionMode(QCompleter::PopupCompletion);
  connect(Completer, qOverload<const QString&>(&QCompleter::activated), this,
          [this](const QString& word) { InsertCompletion(word); });

  Pause = new QTimer(this);
  Pause->setSingleShot(true);
  // Each edit restarts the interval, so a burst of keys 100 ms apart leads to one parse, 150 ms
  // after the last of them.
  Pause->setInterval(150);
  connect(Pause, &QTimer::timeout, this, [this] { Run(); });
  connect(Input, &QPlainTextEdit::textChanged, this, [this] {
    // Set while SetInputText replaces the text, so that a change made by the program neither
    // starts the timer nor is announced as a user's edit.
    if (Updating)
      return;
    Pause->start();
    emit inputEdited(Input->toPlainText());
  });
  connect(Tree, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) { NodeSelected(item); });
  // Must come last, since Run uses the input, tree, status label and timer created above. With no
  // grammar set it only shows the message for that.
  Run();
}

TTryPane::~TTryPane() = default;

QString TTryPane::InputText() const { return Input->toPlainText(); }

void TTryPane::SetInputText(const QString& text) {
  // setPlainText emits textChanged before it returns, so the flag needs to cover just this call.
  // The parse then follows directly, without the pause.
  Updating = true;
  Input->setPlainText(text);
  Updating = false;
  Run();
}

void TTryPane::SetGrammar(std::shared_ptr<const TCompilation> compilation) {
  // Holding the shared pointer keeps the compilation alive for later runs, which read the grammar
  // through it after each edit.
  Grammar = std::move(compilation);
  QStringList words;
  if (Grammar && GrammarOf(*Grammar)) {
    for (const TTokenDef& token : GrammarOf(*Grammar)->Tokens) {
      if (token.FirstOfName)
        words << FromBytes(token.Name);
      if (token.FirstOfLiteral)
        words << QLatin1Char('\'') + FromBytes(token.Literal) + QLatin1Char('\'');
    }
  }
  // Names and quoted literals go into one list, so equal spellings are merged before sorting.
  words.removeDuplicates();
  words.sort();
  const bool scanned = Grammar && HasScanner(*Grammar);
  if (scanned)
    words.clear();  // text, not words: nothing to complete
  Input->setPlaceholderText(scanned ? tr("Text, read by the grammar's scanner section")
                                    : tr("Tokens, separated by blanks: NUMBER '+' NUMBER"));
  Words->setStringList(words);
  Run();
}

void TTryPane::RunNow() {
  Pause->stop();
  Run();
}

void TTryPane::Run() {
  // A direct call may come while an edit's timer is pending; stopping it avoids a second parse of
  // the same text.
  Pause->stop();
  Tree->clear();
  // The old failure is dropped before the early returns below, so a click on the status line
  // cannot lead to a place in a former grammar.
  HasFailure = false;
  FailureMark.clear();
  Input->setExtraSelections({});
  // ShowFailure turns the status text red; the pane's own text colour is put back here for each
  // new result.
  QPalette palette = Status->palette();
  palette.setColor(QPalette::WindowText, this->palette().color(QPalette::WindowText));
  Status->setPalette(palette);
  if (!Grammar || !GrammarOf(*Grammar) || !FactsOf(*Grammar)) {
    Status->setText(tr("No grammar to try yet."));
    return;
  }
  // One finding of severity Error is enough to stop; findings of other severities do not prevent a
  // try.
  for (const TDiagnostic& d : FindingsOf(*Grammar)) {
    if (d.Severity == TSeverity::Error) {
      Status->setText(tr("The grammar has errors (see Problems): there is no parser to try."));
      return;
    }
  }
  const TGrammar& grammar = *GrammarOf(*Grammar);
  // The view below points into this array, so it must stay alive and unchanged while the text is
  // in use. Token ranges are offsets into these bytes.
  const QByteArray bytes = Input->toPlainText().toUtf8();
  const std::string_view text(bytes.constData(), static_cast<std::size_t>(bytes.size()));
  const TInterpreter interpreter(grammar, *FactsOf(*Grammar));
  const TTryText tried = TryText(*Grammar, interpreter, text);
  const std::vector<TTryToken>& tokens = tried.Tokens;
  const TTryResult& result = tried.Result;

  // The tree, parents before children as the result lists them.
  std::vector<QTreeWidgetItem*> items(result.Nodes.size(), nullptr);
  // Cutting the list at its end is safe because parents come first: a node within the limit has
  // its parent's item already made.
  const int shown = static_cast<int>(std::min<std::size_t>(result.Nodes.size(), MaxShownNodes));
  for (int i = 0; i < shown; ++i) {
    const TTryNode& node = result.Nodes[static_cast<std::size_t>(i)];
    auto* item = node.Parent >= 0 ? new QTreeWidgetItem(items[static_cast<std::size_t>(node.Parent)])
                                  : new QTreeWidgetItem(Tree);
    items[static_cast<std::size_t>(i)] = item;
    TRange range;
    if (node.Kind == TTryNode::TKind::Token) {
      const TTryToken& word = tokens[static_cast<std::size_t>(node.InputToken)];
      if (tried.Scanned && word.Token >= 0) {
        // Read by the scanner: the token, its text and its place.
        item->setText(0, QStringLiteral("%1  \"%2\"  %3:%4")
                             .arg(FromBytes(grammar.Tokens[static_cast<std::size_t>(word.Token)].Name),
                                  FromBytes(word.Text))
                             .arg(word.Line)
                             .arg(word.Column));
      } else {
        item->setText(0, FromBytes(word.Text));
      }
      // Tokens take the link colour to stand apart from productions.
      item->setForeground(0, palette.color(QPalette::Link));
      range = grammar.Elements[static_cast<std::size_t>(node.Element)].Range;
    } else {
      const TProductionDef& production = grammar.Productions[static_cast<std::size_t>(node.Production)];
      QString name = FromBytes(production.Name);
      if (production.HandWritten)
        name += tr("  ($: run by its right-hand side)");
      item->setText(0, name);
      range = production.NameRange;
    }
    // FirstToken counts from 0 and EndToken is one past the last, while the column counts from 1:
    // 2 and 5 show as "3-5", 2 and 3 as "3". A node that covers no token leaves the column blank.
    if (node.EndToken > node.FirstToken)
      item->setText(1, node.EndToken - node.FirstToken == 1
                           ? QString::number(node.FirstToken + 1)
                           : QStringLiteral("%1-%2").arg(node.FirstToken + 1).arg(node.EndToken));
    item->setData(0, GrammarBeginRole, range.Begin);
    item->setData(0, GrammarEndRole, range.End);
    // A node without tokens gets an empty span at the token where it stands, or at the end of the
    // text when no token follows.
    const std::int32_t first = node.FirstToken < static_cast<std::int32_t>(tokens.size())
                                   ? static_cast<std::int32_t>(tokens[static_cast<std::size_t>(node.FirstToken)].Range.Begin)
                                   : static_cast<std::int32_t>(bytes.size());
    const std::int32_t last = node.EndToken > node.FirstToken
                                  ? static_cast<std::int32_t>(tokens[static_cast<std::size_t>(node.EndToken - 1)].Range.End)
                                  : first;
    item->setData(0, InputBeginRole, first);
    item->setData(0, InputEndRole, last);
  }
  if (shown < static_cast<int>(result.Nodes.size()))
    new QTreeWidgetItem(Tree, {tr("... %1 more nodes not shown").arg(result.Nodes.size() - static_cast<std::size_t>(shown))});
  // The test uses the full node count, not the number shown. Larger results open only their first
  // top-level item, so the view stays quick to lay out.
  if (result.Nodes.size() <= 2000)
    Tree->expandAll();
  else if (Tree->topLevelItemCount() > 0)
    Tree->topLevelItem(0)->setExpanded(true);

  if (result.Accepted) {
    // The scanner's end token is not counted.
    const std::size_t count = tokens.size() - (tried.Scanned ? 1 : 0);
    Status->setText(count == 1 ? tr("Accepted: 1 token.") : tr("Accepted: %1 tokens.").arg(count));
    return;
  }
  const TTryFailure& failure = result.Failure;
  FailureWhere = failure.Where;
  // Without a production there is no place in the grammar to show, so the status line is then not
  // clickable.
  HasFailure = failure.Production >= 0;
  QString message = tr("Token %1: %2").arg(failure.InputToken + 1).arg(QString::fromStdString(failure.Message));
  QString failedAt = tr("Failed at token %1").arg(failure.InputToken + 1);
  // The failure can lie past the last token; the index is cut to the last one so that a line and
  // column can still be given.
  if (tried.Scanned && !tokens.empty()) {
    // Text read by the scanner: the place in the text.
    const TTryToken& at =
        tokens[static_cast<std::size_t>(std::min<std::int32_t>(failure.InputToken, static_cast<std::int32_t>(tokens.size()) - 1))];
    message = tr("%1:%2: %3").arg(at.Line).arg(at.Column).arg(QString::fromStdString(failure.Message));
    failedAt = tr("Failed at %1:%2").arg(at.Line).arg(at.Column);
  }
  // The message is extended only where the two sets differ, as otherwise it would name the same
  // tokens twice.
  if (failure.Kind == TTryFailure::TKind::NoAlternative && failure.Allowed != failure.Expected) {
    message += tr(" (the grammar allows %1 here; the generated parser names the first alternative's tokens)")
                   .arg(QString::fromStdString(interpreter.SpellList(failure.Allowed)));
  }
  if (HasFailure)
    message += tr(" - click to show the place in the grammar");
  // A failure after the last token has no range of its own and keeps this empty span at the end of
  // the text.
  std::int32_t begin = static_cast<std::int32_t>(bytes.size());
  std::int32_t end = begin;
  if (failure.InputToken < static_cast<std::int32_t>(tokens.size())) {
    begin = static_cast<std::int32_t>(tokens[static_cast<std::size_t>(failure.InputToken)].Range.Begin);
    end = static_cast<std::int32_t>(tokens[static_cast<std::size_t>(failure.InputToken)].Range.End);
  }
  ShowFailure(message, begin, end);
  auto* row = new QTreeWidgetItem(Tree, {failedAt});
  row->setForeground(0, QColor(0xd0, 0x30, 0x30));
  row->setToolTip(0, QString::fromStdString(failure.Message));
  row->setData(0, GrammarBeginRole, failure.Where.Begin);
  row->setData(0, GrammarEndRole, failure.Where.End);
  row->setData(0, InputBeginRole, begin);
  row->setData(0, InputEndRole, end);
}

// Marks the failing token (by UTF-8 byte offsets of the input) with a red
// wavy underline and says what failed.
void TTryPane::ShowFailure(const QString& message, std::int32_t begin, std::int32_t end) {
  QPalette palette = Status->palette();
  palette.setColor(QPalette::WindowText, QColor(0xd0, 0x30, 0x30));
  Status->setPalette(palette);
  Status->setText(message);
  const QByteArray bytes = Input->toPlainText().toUtf8();
  const auto toChars = [&bytes](qsizetype offset) { return CharsBefore(bytes, offset); };
  QTextEdit::ExtraSelection mark;
  mark.cursor = QTextCursor(Input->document());
  const int from = toChars(begin);
  const int to = std::max(toChars(end), from);
  mark.cursor.setPosition(from);
  // An empty span has nothing to underline, so the document's last character is selected instead;
  // in an empty document the selection stays empty.
  if (to > from) {
    mark.cursor.setPosition(to, QTextCursor::KeepAnchor);
  } else {
    // The end of the input: mark the place after the last character.
    mark.cursor.movePosition(QTextCursor::End);
    mark.cursor.movePosition(QTextCursor::Left, QTextCursor::KeepAnchor);
  }
  mark.format.setUnderlineStyle(QTextCharFormat::WaveUnderline);
  mark.format.setUnderlineColor(QColor(0xd0, 0x30, 0x30));
  mark.format.setToolTip(message);
  // Kept as well as shown, because setExtraSelections replaces the whole list and NodeSelected has
  // to add the mark again.
  FailureMark = {mark};
  Input->setExtraSelections(FailureMark);
}

// Shows the node's tokens in the input, and its part of the grammar.
void TTryPane::NodeSelected(QTreeWidgetItem* item) {
  // The item is null when nothing is current any more, and the "more nodes not shown" row carries
  // no ranges.
  if (item == nullptr || !item->data(0, GrammarBeginRole).isValid())
    return;
  const QByteArray bytes = Input->toPlainText().toUtf8();
  const auto toChars = [&bytes](qsizetype offset) { return CharsBefore(bytes, offset); };
  // Works on a copy, so the highlight of one node is gone at the next selection while the failure
  // mark remains.
  QList<QTextEdit::ExtraSelection> marks = FailureMark;
  QTextEdit::ExtraSelection span;
  span.cursor = QTextCursor(Input->document());
  span.cursor.setPosition(toChars(item->data(0, InputBeginRole).toInt()));
  span.cursor.setPosition(toChars(item->data(0, InputEndRole).toInt()), QTextCursor::KeepAnchor);
  span.format.setBackground(palette().color(QPalette::Highlight).lighter(160));
  marks.prepend(span);
  Input->setExtraSelections(marks);
  emit grammarRangeSelected({item->data(0, GrammarBeginRole).toUInt(), item->data(0, GrammarEndRole).toUInt()});
}

bool TTryPane::eventFilter(QObject* watched, QEvent* event) {
  if (watched == Status && event->type() == QEvent::MouseButtonRelease && HasFailure) {
    emit grammarRangeSelected(FailureWhere);
    return true;
  }
  if (watched == Input && event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    if (Completer->popup()->isVisible()) {
      // The popup's keys.
      switch (key->key()) {
        case Qt::Key_Enter:
        case Qt::Key_Return:
        case Qt::Key_Escape:
        case Qt::Key_Tab:
        // Returning true keeps the key from the editor, where Enter would insert a line break;
        // ignoring the event leaves it to the completer, which accepts the entry or closes the
        // popup.
        case Qt::Key_Backtab: event->ignore(); return true;
        default: break;
      }
    }
    if (key->key() == Qt::Key_Space && (key->modifiers() & Qt::ControlModifier)) {
      // Asked for explicitly, so the list appears even with no word begun.
      Complete(true);
      return true;
    }
    const bool handled = QWidget::eventFilter(watched, event);
    // After the key has changed the text: offer completions of the word typed.
    QTimer::singleShot(0, this, [this, text = key->text()] {
      if (!text.isEmpty() && IsWordChar(text.front()))
        Complete(false);
      else if (Completer->popup()->isVisible())
        Completer->popup()->hide();
    });
    return handled;
  }
  return QWidget::eventFilter(watched, event);
}

// The word before the cursor: from the last blank (or a quote that starts a literal).
void TTryPane::Complete(bool always) {
  QTextCursor cursor = Input->textCursor();
  const QString line = cursor.block().text().left(cursor.positionInBlock());
  qsizetype start = line.size();
  while (start > 0 && IsWordChar(line.at(start - 1))) --start;
  // With "NUMBER '+" before the cursor the prefix is "'+", quote included, which matches the
  // quoted literals in the list.
  const QString prefix = line.mid(start);
  if (prefix.isEmpty() && !always) {
    Completer->popup()->hide();
    return;
  }
  Completer->setCompletionPrefix(prefix);
  // While typing, a list whose sole entry is the word already complete would only be in the way;
  // Ctrl+Space shows it all the same.
  if (Completer->completionCount() == 0 ||
      (!always && Completer->completionCount() == 1 && Completer->currentCompletion() == prefix)) {
    Completer->popup()->hide();
    return;
  }
  // Selects the first entry, so Enter takes it without an arrow key.
  Completer->popup()->setCurrentIndex(Completer->completionModel()->index(0, 0));
  QRect rect = Input->cursorRect();
  // The cursor's rectangle is very narrow, so the popup's width is taken from its widest entry
  // plus the scroll bar.
  rect.setWidth(Completer->popup()->sizeHintForColumn(0) + Completer->popup()->verticalScrollBar()->sizeHint().width());
  Completer->complete(rect);
}

void TTryPane::InsertCompletion(const QString& word) {
  QTextCursor cursor = Input->textCursor();
  const QString line = cursor.block().text().left(cursor.positionInBlock());
  qsizetype start = line.size();
  while (start > 0 && IsWordChar(line.at(start - 1))) --start;
  // Selects the typed part so that the insertion replaces it: in "NUMBER NU" the word starts at 7
  // of 9, two characters are selected, and the result is "NUMBER NUMBER " with a blank ready for
  // the next token. The word's start must be found as in Complete, or the wrong part would be
  // replaced.
  cursor.movePosition(QTextCursor::Left, QTextCursor::KeepAnchor, static_cast<int>(line.size() - start));
  cursor.insertText(word + QLatin1Char(' '));
  Input->setTextCursor(cursor);
}
