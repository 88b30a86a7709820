#pragma once
// The Try pane of the grammar editor: the user types tokens (names and
// literals, with completion) and sees the parse tree that the generated
// parser would build from them, updated while typing, or the place where it
// would fail. Selecting a node of the tree shows its part of the grammar.
#include <QTextEdit>
#include <QWidget>

#include <cstdint>
#include <memory>

#include "Korvane.h"

class QCompleter;
class QLabel;
class QPlainTextEdit;
class QStringListModel;
class QTimer;
class QTreeWidget;
class QTreeWidgetItem;
class TCompilation;

class TTryPane : public QWidget {
  Q_OBJECT
public:
  explicit TTryPane(QWidget* parent = nullptr);
  ~TTryPane() override;

  // The analysed grammar the input runs on; null, or one with errors, shows
  // why nothing can run. Runs the input again.
  void SetGrammar(std::shared_ptr<const TCompilation> compilation);
  QString InputText() const;
  // Replaces the input (not an edit of the user's: inputEdited is not emitted).
  void SetInputText(const QString& text);
  // Runs the input now instead of after the pause that follows typing.
  void RunNow();
  // The number of tree nodes shown at most; the rest are summarised in one row.
  static constexpr int MaxShownNodes = 20000;

  QPlainTextEdit* Input;
  QTreeWidget* Tree;
  QLabel* Status;
  QCompleter* Completer;

signals:
  // The user changed the input.
  void inputEdited(const QString& text);
  // The user selected a node of the tree, or the failure: the part of the
  // grammar that made it (a production's definition, an element, a group).
  void grammarRangeSelected(TRange range);

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void Run();
  void ShowFailure(const QString& message, std::int32_t begin, std::int32_t end);
  void NodeSelected(QTreeWidgetItem* item);
  void Complete(bool always);
  void InsertCompletion(const QString& word);

  std::shared_ptr<const TCompilation> Grammar;
  QStringListModel* Words;
  QTimer* Pause;
  bool Updating = false;
  TRange FailureWhere;
  QList<QTextEdit::ExtraSelection> FailureMark;
  bool HasFailure = false;
};
