#pragma once
// The main window: the log pane, the menu, the tool bar and the status bar,
// and the commands behind them: compile, options, help and about.
#include <QIcon>
#include <QMainWindow>

#include <array>
#include <string>

class QAction;
class QMenu;
class QMenuBar;
class QPlainTextEdit;
class QShowEvent;
class QStatusBar;
class QToolBar;
class QToolButton;

class TfrmMain : public QMainWindow {
  Q_OBJECT
public:
  explicit TfrmMain(QWidget* parent = nullptr);

  // Appends line as a new last line of the log pane and keeps it in view.
  void Log(const std::string& line);
  // Runs one compilation with the current settings, logging to the pane.
  void Compile();
  // Opens the help document beside the program.
  void ShowHelp();

  QToolBar* ToolBar1;
  QToolButton* tbtnOptns;
  QAction* ToolButton1;
  QToolButton* tbtnRun;
  QAction* ToolButton2;
  QToolButton* btnHelp;
  QPlainTextEdit* Memo1;
  QStatusBar* StatusBar1;
  // The images of menu items and tool buttons: 0 options, 1 compile, 2 help.
  std::array<QIcon, 3> imgLst;
  QMenuBar* MainMenu1;
  QMenu* File1;
  QAction* miExit;
  QMenu* Project1;
  QAction* miOptions;
  QMenu* Run1;
  QAction* Compile1;
  QMenu* Help1;
  QAction* miHelp;
  QAction* N1;
  QAction* miAbout;

protected:
  void showEvent(QShowEvent* event) override;

private:
  void CreateImages();
  void CreateMenu();
  void CreateToolBar();
  void CreateLogPane();
  void CreateStatusBar();

  void tbtnOptnsClick();
  void tbtnRunClick();
  void btnHelpClick();
  void miExitClick();
  void miOptionsClick();
  void Compile1Click();
  void miHelpClick();
  void miAboutClick();

  bool Centered = false;
};

// The main window of the program; the program ends when it closes.
extern TfrmMain* frmMain;
