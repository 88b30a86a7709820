#pragma once
// The grammar editor: a window that edits one grammar file with colouring,
// folding, find and replace, live findings of the analysis while typing, and
// navigation between the names of the grammar. A file's bytes are kept as
// they are: its line breaks, and bytes that are not UTF-8.
#include <QByteArray>
#include <QMainWindow>
#include <QPoint>

#include <cstdint>
#include <memory>
#include <vector>

#include "Korvane.h"

class QAction;
class QCloseEvent;
class QDockWidget;
class QFileSystemWatcher;
class QLineEdit;
class QPushButton;
class QTimer;
class QTreeWidget;
class QTreeWidgetItem;
class QSettings;
class QsciScintilla;
class TDiagramView;
class TTryPane;
class TCompilation;
class TGrammarLexer;
class TSourceText;
struct CompileResult;
struct TTextEdit;

class TfrmEditor : public QMainWindow {
  Q_OBJECT
public:
  explicit TfrmEditor(QWidget* parent = nullptr);
  ~TfrmEditor() override;

  // Opens the file at path, after asking about unsaved edits; false when the
  // user cancels or the file cannot be read (shown with ShowError).
  bool OpenFile(const QString& path);
  // The file shown; empty for a new grammar.
  QString FilePath() const;
  bool IsModified() const;
  // Writes the text to the file (Save As for a new grammar); false when it
  // was not written.
  bool Save();
  bool SaveAs();
  // When there are unsaved edits, asks Save / Discard / Cancel; true when the
  // caller may go on.
  bool MaybeSave();
  // Lists the findings of a finished compilation in the Problems pane; their
  // places are marked in the text too when source is the text shown.
  void ShowFindings(const TDiagnostics& diagnostics, std::shared_ptr<const TSourceText> source);

  // The text exactly as it will be written.
  QByteArray Bytes() const;
  // Moves the cursor to a byte offset of the text and shows it.
  void GoToOffset(std::uint32_t offset);
  // The commands behind the keys, at the cursor.
  void GoToDefinition();
  void FindReferences();
  void ShowCompletions();
  // Asks for a new name for the token or production at the cursor and
  // renames it everywhere.
  void RenameSymbol();
  // Offers the quick fixes of the findings at the cursor, then the
  // refactorings at the selection, in a menu (QuickFixMenu) beside it.
  void ShowQuickFixes();
  // Analyses the text now unless the last analysis is of the current text.
  void AnalyseNow();
  // The number of analyses whose results were shown.
  int AnalysesShown() const { return Shown; }

  QsciScintilla* Text;
  TGrammarLexer* Lexer;
  QWidget* FindBar;
  QLineEdit* ebFind;
  QLineEdit* ebReplace;
  QPushButton* btnFindNext;
  QPushButton* btnReplace;
  QPushButton* btnReplaceAll;
  QPushButton* btnFindClose;
  QDockWidget* dockProblems;
  QTreeWidget* Problems;
  QDockWidget* dockReferences;
  QTreeWidget* References;
  QDockWidget* dockOutline;
  QTreeWidget* OutlineTree;
  QDockWidget* dockTry;
  TTryPane* Try;
  QDockWidget* dockDiagram;
  TDiagramView* Diagram;
  QAction* actOpen;
  QAction* actSave;
  QAction* actSaveAs;
  QAction* actClose;
  QAction* actUndo;
  QAction* actRedo;
  QAction* actFind;
  QAction* actFindNext;
  QAction* actReplace;
  QAction* actDefinition;
  QAction* actReferences;
  QAction* actComplete;
  QAction* actRename;
  QAction* actQuickFix;
  QAction* actCompile;
  QAction* actTry;

signals:
  // A result of the live analysis has been shown.
  void AnalysisShown();

protected:
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  struct TJob;

  void CreateEditor();
  void CreateFindBar();
  void CreatePanes();
  void CreateActions();
  void UpdateTitle();
  void LoadBytes(const QByteArray& bytes);
  bool WriteFile(const QString& path);
  void WatchFile();
  void FileChangedOnDisk();

  void TextEdited();
  void StartAnalysis();
  void AnalysisDone(const std::shared_ptr<TJob>& job);
  // The analysis of the current text, analysing it now when it is stale.
  const TCompilation* Fresh();
  // Marks and lists the findings of Analysis and fills the outline.
  void ShowAnalysis();

  void MarkFindings(const TDiagnostics& diagnostics);
  void ListFindings(const TDiagnostics& diagnostics, const TSourceText& source);
  void UpdateOutline();
  void FollowCursor();
  // Shows the production at the cursor in the Diagram pane.
  void UpdateDiagram();
  void JumpTo(QTreeWidgetItem* item);
  void Dwell(int position, int x, int y);
  // The menu of the fixes of findings (the analysis of the current text),
  // and of the refactorings at selection when one is given, at a place on
  // the screen; a fix chosen after the text changed does nothing.
  void PopupFixes(const std::vector<const TDiagnostic*>& findings, const TCompilation& analysis, QPoint at,
                  const TRange* selection = nullptr);
  // Adds those fixes and refactorings to menu, each once; the number added.
  int AddFixes(QMenu* menu, const std::vector<const TDiagnostic*>& findings, const TCompilation& analysis,
               const TRange* selection);
  // Makes a fix as one step to undo; an extracted production's new name is
  // then offered for a rename.
  void ApplyFix(const TFix& fix);
  // The findings of the current text's analysis at the cursor (onLine: on
  // its line), and the selection.
  std::vector<const TDiagnostic*> FindingsAtCaret(const TCompilation& analysis, bool onLine) const;
  TRange Selection() const;
  // The editor's context menu: the fixes and refactorings, then the
  // standard commands.
  void TextMenu(QPoint at);
  // The light bulb in the margin at the cursor's line when a finding there
  // has a fix; a click on it opens the menu of Quick Fix.
  void UpdateLightBulb();
  bool LightBulbClicked(QPoint at);
  void ProblemsMenu(QPoint at);
  // Makes the edits, in the order of the text, as one step to undo.
  void ApplyEdits(const std::vector<TTextEdit>& edits);
  void ShowFind(bool replace);
  bool FindNext();
  void ReplaceOne();
  void ReplaceAll();
  void CompileClick();
  // The Try pane's input is kept per grammar file, in the user's settings
  // of the workbench.
  void LoadTryInput();
  void StoreTryInput(const QString& text);
  void SelectGrammarRange(TRange range);
  void CompileFinishedHandler(const CompileResult& result);
  template <typename Main>
  void ConnectCompile(Main* main);

  QString Path;
  // The bytes last read from or written to the file: a change on disk to
  // anything else is someone else's.
  QByteArray DiskBytes;
  QFileSystemWatcher* Watcher;
  QTimer* Pause;
  // Counts the edits; an analysis belongs to the count it started at.
  std::uint64_t Generation = 0;
  std::uint64_t AnalysedGeneration = ~std::uint64_t{0};
  std::shared_ptr<TCompilation> Analysis;
  std::shared_ptr<TJob> Running;
  bool Pending = false;
  int Shown = 0;
  // Findings as marked in the text, for the hover, and as listed in the
  // Problems pane, for its menu.
  TDiagnostics Marked;
  TDiagnostics Listed;
  std::unique_ptr<QSettings> Workbench;
};

// The grammar editor; nullptr until the main window creates it.
extern TfrmEditor* frmEditor;
