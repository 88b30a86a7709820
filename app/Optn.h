#pragma once
// The options dialog: edits the three compile settings, which are fields of
// the same object, and stores them when the user accepts.
#include <QDialog>
#include <QWidget>

#include "Settings.h"

class QFileDialog;
class QGroupBox;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QPushButton;
class QResizeEvent;
class QShowEvent;
class QToolButton;

// An up-down control attached to an edit box: each click steps the number in
// the edit box by one within [Min, Max], without wrapping around. The edit
// box itself accepts any text.
class TUpDown : public QWidget {
  Q_OBJECT
public:
  TUpDown(QLineEdit* associate, int min, int max, QWidget* parent);

  int Position() const { return Pos; }
  int Min() const { return Lo; }
  int Max() const { return Hi; }
  // Moves by delta steps and writes the new position into the edit box.
  void Step(int delta);

protected:
  void resizeEvent(QResizeEvent* event) override;

private:
  QLineEdit* Associate;
  QToolButton* btnUp;
  QToolButton* btnDown;
  int Lo;
  int Hi;
  int Pos;
};

class TfrmOptions : public QDialog, public TCompileSettings {
  Q_OBJECT
public:
  // Creating the dialog loads the settings (FormCreate).
  explicit TfrmOptions(QWidget* parent = nullptr);
  // Destroying it releases the settings key (FormDestroy).
  ~TfrmOptions() override;

  QGroupBox* GroupBox1;
  QLabel* Label1;
  QLabel* Label2;
  QLineEdit* ebInputFile;
  QPushButton* btnInputFileBrowse;
  QLineEdit* ebParserFile;
  QPushButton* btnParseFileBrowse;
  QPushButton* btnOk;
  QPushButton* btnCancel;
  QGroupBox* GroupBox2;
  QLabel* lblNodesPerLeaf;
  QLineEdit* ebNodesPerLeaf;
  TUpDown* UpDown1;
  QFileDialog* openDlg;

protected:
  void showEvent(QShowEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

private:
  void FormCreate();
  // Settings that are not stored yet take the first run's files.
  void UseFirstRunFiles();
  void FormDestroy();
  void FormShow();
  void btnOkClick();
  void btnInputFileBrowseClick();
  void btnParseFileBrowseClick();
  // Runs the open-file dialog with the given filter selected and puts the
  // picked path into edit, unchanged.
  void Browse(int filter, QLineEdit* edit);
};

// The single options dialog of the program; it lives from start-up to the end.
extern TfrmOptions* frmOptions;

// The files of a first run, before any are stored: the example beside the
// program (exeDir/example/calc.grm and parser.pas) while the program's folder
// can be written to, as in a build folder. An installed copy's folder cannot
// be: then they name a copy of the example in userDir/example, where the
// bundled files that are not there yet are copied first (a failure to copy is
// not reported: the compilation reports the missing grammar).
struct TFirstRunFiles {
  std::string InputFile;
  std::string ParserFile;
};
TFirstRunFiles PrepareFirstRunFiles(const std::string& exeDir, bool exeDirWritable, const std::string& userDir);

// Whether the current user may create files in the folder at path.
bool FolderWritable(const std::string& path);

// The folder of the program's per-user data: $XDG_DATA_HOME/korvane, where
// XDG_DATA_HOME defaults to ~/.local/share.
std::string UserDataDir();
