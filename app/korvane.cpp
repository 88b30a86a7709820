// The desktop program korvane [GRAMMAR-FILE]: start-up in order, then the
// event loop until the main window closes.
#include <QApplication>
#include <QFile>

#include <memory>

#include "AboutSimple.h"
#include "Main.h"
#include "Optn.h"
#include "UtilsGui.h"

int main(int argc, char* argv[]) {
  QApplication application(argc, argv);
  QApplication::setApplicationName("korvane");
  QApplication::setDesktopFileName("korvane");
  QApplication::setWindowIcon(LoadImage("korvane"));

  // The main window comes first; the options dialog loads the settings as it
  // is created; the two dialogs belong to the main window and go with it.
  auto mainWindow = std::make_unique<TfrmMain>();
  frmMain = mainWindow.get();
  frmOptions = new TfrmOptions(frmMain);
  frmAbout = new TfrmAbout(frmMain);

  frmMain->show();
  // "korvane FILE.grm": the grammar becomes the input file and opens in the
  // editor. Qt has taken its own options out of argv by now.
  if (argc > 1) {
    const QString grammar = QFile::decodeName(argv[1]);
    RunHandler([grammar] { frmMain->EditGrammarFile(grammar); });
  }
  const int result = QApplication::exec();

  // Destroying the main window destroys the dialogs; the options dialog
  // releases its settings key then.
  mainWindow.reset();
  frmMain = nullptr;
  frmOptions = nullptr;
  frmAbout = nullptr;
  return result;
}
