#pragma once
// The main window: the log pane, the menu, the tool bar and the status bar,
// and the commands behind them: compile, options, help and about.
#include <QIcon>
#include <QMainWindow>

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "Korvane.h"

class QAction;
class QCloseEvent;
class QMenu;
class QMenuBar;
class QPlainTextEdit;
class QProgressBar;
class QShowEvent;
class QStatusBar;
class QTimer;
class QToolBar;
class QToolButton;

class TfrmMain : public QMainWindow {
  Q_OBJECT
public:
  explicit TfrmMain(QWidget* parent = nullptr);
  // Waits for a compilation that is still running.
  ~TfrmMain() override;

  // Appends line as a new last line of the log pane and keeps it in view.
  void Log(const std::string& line);
  // Runs one compilation with the current settings, logging to the pane.
  // The compilation runs on a worker thread while the window goes on
  // answering; this returns when it has finished and its lines are in the
  // pane. While one runs, another is refused: this returns at once.
  void Compile();
  // True from the start of a compilation until its lines are in the pane.
  bool IsCompiling() const { return Job != nullptr; }
  // Opens the help document beside the program.
  void ShowHelp();
  // Shows the grammar editor, created on first use, with the input file of
  // the options open in it.
  void EditGrammar();
  // Makes path the input file of the options, stores the settings as the
  // options dialog does, and opens it in the grammar editor.
  void EditGrammarFile(const QString& path);

  // For tests: when set, every compilation calls it on its worker thread
  // before the grammar is read, so that a test can hold a compilation.
  static std::function<void()> CompileHook;

  QToolBar* ToolBar1;
  QToolButton* tbtnOptns;
  QAction* ToolButton1;
  QToolButton* tbtnRun;
  QAction* ToolButton2;
  QToolButton* btnHelp;
  QPlainTextEdit* Memo1;
  QStatusBar* StatusBar1;
  // Shown in the status bar while a compilation has run for half a second.
  QProgressBar* CompileProgress;
  // The images of menu items and tool buttons: 0 options, 1 compile, 2 help.
  std::array<QIcon, 3> imgLst;
  QMenuBar* MainMenu1;
  QMenu* File1;
  QAction* miEditGrammar;
  QAction* N2;
  QAction* miExit;
  QMenu* Project1;
  QAction* miOptions;
  QMenu* Run1;
  QAction* Compile1;
  QMenu* Help1;
  QAction* miHelp;
  QAction* N1;
  QAction* miAbout;

signals:
  // After each compilation, once its log lines are in the pane. A failure
  // raised by the compiler (the output file cannot be written) comes as an
  // outcome of Failed with the failure's text as Message.
  void CompileFinished(const CompileResult& result);

protected:
  void showEvent(QShowEvent* event) override;
  // While a compilation runs the window stays open; it closes when the
  // compilation has finished.
  void closeEvent(QCloseEvent* event) override;

private:
  struct TCompileJob;

  void CreateImages();
  void CreateMenu();
  void CreateToolBar();
  void CreateLogPane();
  void CreateStatusBar();
  // Runs on the window's thread when the worker of compilation number
  // generation has finished; a late call for an earlier one does nothing.
  void FinishCompile(unsigned long long generation);
  void UpdateCompileActions();
  // Runs the options dialog; an open editor follows a new input file.
  void RunOptions();
  // Asks the editor about unsaved edits; false when the user cancels.
  bool EditorAllowsCompile();
  // Opens the input file of the options in the editor unless it shows it.
  void OpenInputInEditor();

  void tbtnOptnsClick();
  void tbtnRunClick();
  void btnHelpClick();
  void miEditGrammarClick();
  void miExitClick();
  void miOptionsClick();
  void Compile1Click();
  void miHelpClick();
  void miAboutClick();

  bool Centered = false;
  std::shared_ptr<TCompileJob> Job;  // the running compilation
  unsigned long long Generation = 0; // counts the compilations started
  std::thread Worker;
  QTimer* ProgressDelay;
  bool CloseWhenCompiled = false;
};

// The main window of the program; the program ends when it closes.
extern TfrmMain* frmMain;
