// Takes the screenshots for review by eye: the main window after compiling
// the example, the options dialog, a refused number of nodes, the about box,
// the Help and File menus, the main window during a long compilation, and the
// grammar editor with a conflict underlined, the Problems pane and the hover
// on the conflict, the Quick Fix menu of a -Wnode-count finding, the light
// bulb with its menu, the refactorings at a call, and Try on the text of a
// grammar with a scanner section. Run it through script/screenshots, which
// gives it an X display of its own; the PNG files go into the folder named as its argument.
#include <Qsci/qsciscintilla.h>

#include <QApplication>
#include <QDir>
#include <QDockWidget>
#include <QFile>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolTip>
#include <QLineEdit>
#include <QPushButton>
#include <QMessageBox>
#include <QTest>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>

#include "AboutSimple.h"
#include "Editor.h"
#include "Main.h"
#include "Optn.h"
#include "TryPane.h"
#include "UtilsGui.h"

namespace {

QString OutDir;
int Failures = 0;

void Save(const QPixmap& picture, const char* name) {
  const QString path = QDir(OutDir).filePath(QString::fromLatin1(name) + ".png");
  if (picture.isNull() || !picture.save(path)) {
    std::fprintf(stderr, "screenshots: cannot save %s\n", qPrintable(path));
    ++Failures;
    return;
  }
  std::printf("%s\n", qPrintable(path));
}

// The window with a one-pixel frame around it, as there is no window
// manager to draw one.
QPixmap Framed(QWidget* window) {
  QPixmap inner = window->grab();
  QPixmap framed(inner.size() + QSize(2, 2));
  framed.fill(QColor(0x60, 0x60, 0x60));
  QPainter painter(&framed);
  painter.drawPixmap(1, 1, inner);
  return framed;
}

// Runs what once the next modal window is up and settled.
void WhenModal(std::function<void(QWidget*)> what) {
  auto* timer = new QTimer(qApp);
  timer->setInterval(50);
  QObject::connect(timer, &QTimer::timeout, timer, [timer, what = std::move(what)] {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || !modal->isVisible())
      return;
    timer->stop();
    timer->deleteLater();
    QTest::qWait(200);
    what(modal);
  });
  timer->start();
}

// The screen around window, down to at least bottom (a menu that reaches
// below the window).
QPixmap ScreenAround(QWidget* window, int bottom) {
  const QRect frame = window->frameGeometry();
  return window->screen()->grabWindow(0, frame.x(), frame.y(), frame.width(),
                                      std::max(frame.height(), bottom - frame.y() + 4));
}

// A grammar whose loop never ends where the text says it may: the editor
// underlines the loop and lists the warning.
const char* const ConflictGrammar = "tokens\n"
                                    "  NUM 'number'\n"
                                    "  PLUS '+'\n"
                                    "  SEMI ';'\n"
                                    "grammar\n"
                                    "  List -> ( Sum SEMI )* ;\n"
                                    "  Sum -> NUM ( PLUS NUM )* ( PLUS )* ;\n";

} // namespace

int main(int argc, char* argv[]) {
  QApplication application(argc, argv);
  if (argc != 3) {
    std::fprintf(stderr, "usage: korvane_screenshots OUTPUT-FOLDER EXAMPLE-GRAMMAR\n");
    return 2;
  }
  OutDir = QString::fromLocal8Bit(argv[1]);
  QDir().mkpath(OutDir);
  QTemporaryDir work;
  qputenv("XDG_CONFIG_HOME", QFile::encodeName(work.path()));
  QApplication::setWindowIcon(LoadImage("korvane"));

  auto mainWindow = std::make_unique<TfrmMain>();
  frmMain = mainWindow.get();
  frmOptions = new TfrmOptions(frmMain);
  frmAbout = new TfrmAbout(frmMain);
  frmOptions->InputFile = argv[2];
  frmOptions->ParserFile = QFile::encodeName(work.filePath("parser.pas")).toStdString();

  frmMain->show();
  if (!QTest::qWaitForWindowExposed(frmMain))
    return 1;

  // The main window after compiling the example.
  frmMain->Compile1->trigger();
  QTest::qWait(200);
  Save(Framed(frmMain), "main-window");

  // The Help menu, open.
  frmMain->MainMenu1->setActiveAction(frmMain->Help1->menuAction());
  QTest::qWait(300);
  {
    const QRect menu = frmMain->Help1->geometry();
    const QRect window = frmMain->frameGeometry();
    Save(frmMain->screen()->grabWindow(0, window.x(), window.y(), window.width(),
                                       std::max(window.height(), menu.bottom() - window.y() + 4)),
         "help-menu");
  }
  frmMain->Help1->hide();
  frmMain->MainMenu1->setActiveAction(nullptr);
  QTest::qWait(100);

  // The File menu, open: Edit Grammar above Exit.
  // (The menu bar opens no second menu by setActiveAction: pop it up.)
  frmMain->File1->popup(frmMain->MainMenu1->mapToGlobal(
      frmMain->MainMenu1->actionGeometry(frmMain->File1->menuAction()).bottomLeft()));
  QTest::qWait(300);
  Save(ScreenAround(frmMain, frmMain->File1->geometry().bottom()), "file-menu");
  frmMain->File1->hide();
  QTest::qWait(100);

  // A compilation that takes a while: the compile button is off and the
  // status bar shows the progress bar. The hook holds it for a second.
  {
    std::atomic<bool> release{false};
    TfrmMain::CompileHook = [&release] {
      while (!release)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    };
    QTimer::singleShot(900, [&release] {
      Save(Framed(frmMain), "main-window-compiling");
      release = true;
    });
    frmMain->Compile1->trigger();
    TfrmMain::CompileHook = nullptr;
  }

  // The options dialog, then a refused number of nodes per leaf.
  WhenModal([](QWidget* dialog) {
    Save(Framed(dialog), "options");
    frmOptions->ebNodesPerLeaf->setText("12");
    WhenModal([](QWidget* box) {
      Save(Framed(box), "options-refused");
      static_cast<QMessageBox*>(box)->button(QMessageBox::Ok)->click();
      QTimer::singleShot(100, [] { frmOptions->btnCancel->click(); });
    });
    frmOptions->btnOk->click();
  });
  frmMain->miOptions->trigger();

  // The about box.
  WhenModal([](QWidget* dialog) {
    Save(Framed(dialog), "about");
    frmAbout->btnOk->click();
  });
  frmMain->miAbout->trigger();

  // The grammar editor with a conflict: the loop underlined, the warning in
  // the Problems pane, then the hover on the loop.
  {
    const QString grammar = work.filePath("conflict.grm");
    QFile file(grammar);
    if (!file.open(QIODevice::WriteOnly) || file.write(ConflictGrammar) < 0)
      return 1;
    file.close();
    frmOptions->InputFile = QFile::encodeName(grammar).toStdString();
    frmMain->miEditGrammar->trigger();
    if (!frmEditor || !QTest::qWaitForWindowExposed(frmEditor))
      return 1;
    frmEditor->resize(720, 480);
    frmEditor->move(20, 40);
    QTest::qWait(300);
    for (int i = 0; i < 100 && frmEditor->AnalysesShown() == 0; ++i)
      QTest::qWait(50);
    QTest::qWait(300);
    Save(Framed(frmEditor), "editor-conflict");

    using Sci = QsciScintillaBase;
    const auto at = static_cast<unsigned long>(QByteArray(ConflictGrammar).indexOf("( PLUS NUM )*") + 2);
    const int x = static_cast<int>(frmEditor->Text->SendScintilla(Sci::SCI_POINTXFROMPOSITION, 0UL, at));
    const int y = static_cast<int>(frmEditor->Text->SendScintilla(Sci::SCI_POINTYFROMPOSITION, 0UL, at));
    emit frmEditor->Text->SCN_DWELLSTART(static_cast<int>(at), x, y + 14);
    QTest::qWait(400);
    if (!QToolTip::isVisible())
      std::fprintf(stderr, "screenshots: no hover shown\n");
    // The editor and the tool tip, which is a window of its own.
    QRect area = frmEditor->frameGeometry();
    for (QWidget* window : QApplication::topLevelWidgets())
      if (window->isVisible() && window->inherits("QTipLabel"))
        area = area.united(window->geometry().adjusted(-4, -4, 4, 4));
    area = area.intersected(frmEditor->screen()->geometry());
    Save(frmEditor->screen()->grabWindow(0, area.x(), area.y(), area.width(), area.height()), "editor-hover");
  }

  // The example in the editor with tokens tried: the live tree, then a
  // failure underlined at its token.
  {
    frmOptions->InputFile = argv[2];
    frmEditor->OpenFile(QString::fromLocal8Bit(argv[2]));
    frmEditor->resize(1000, 720);
    frmEditor->move(10, 10);
    for (int i = 0; i < 100 && frmEditor->AnalysesShown() < 2; ++i)
      QTest::qWait(50);
    frmEditor->actTry->trigger();
    frmEditor->Try->SetInputText("NUMBER '*' '(' NUMBER '+' NUMBER ')' ';' EOI");
    QTest::qWait(300);
    Save(Framed(frmEditor), "editor-try");
    frmEditor->Try->SetInputText("NUMBER '+' ';' EOI");
    QTest::qWait(300);
    Save(Framed(frmEditor), "editor-try-failure");

    // The diagram of the production at the cursor.
    const QByteArray text = frmEditor->Bytes();
    frmEditor->GoToOffset(static_cast<std::uint32_t>(text.indexOf("Expr        ->")));
    frmEditor->dockDiagram->raise();
    QTest::qWait(300);
    Save(Framed(frmEditor), "editor-diagram");
  }

  // A grammar with a scanner section: its colours and outline, Try on text
  // that the scanner reads (each leaf with its text and place), then a
  // lexical error underlined at its place.
  {
    const QString grammar = work.filePath("scanner.grm");
    QFile file(grammar);
    const QByteArray text = "tokens\n  IDENT 'name'\n  NUMBER 'number'\n  PLUS '+'\n  EOI 'end of input'\n"
                            "scanner\n  IDENT  = letter ( letter | digit )* ;\n  NUMBER = digit+ ;\n"
                            "  // fragments: other rules use them\n  letter = [A-Za-z_\\p{L}] ;\n  digit  = [0-9] ;\n"
                            "  skip   = [ \\t\\r\\n]+ ;\n  skip nested '(*' '*)' ;\n  EOI    = end ;\n"
                            "grammar\n  Sum  -> Term ( '+' Term )* ;\n  Term -> ( NUMBER | IDENT ) ;\n";
    if (!file.open(QIODevice::WriteOnly) || file.write(text) < 0)
      return 1;
    file.close();
    frmEditor->OpenFile(grammar);
    frmEditor->resize(1000, 720);
    frmEditor->move(10, 10);
    const int shown = frmEditor->AnalysesShown();
    for (int i = 0; i < 100 && frmEditor->AnalysesShown() == shown; ++i)
      QTest::qWait(50);
    frmEditor->actTry->trigger();
    frmEditor->Try->SetInputText(QString::fromUtf8("x1 + 42 (* a (* nested *) comment *)\n+ \xC3\xA9t\xC3\xA9"));
    QTest::qWait(300);
    Save(Framed(frmEditor), "editor-try-scanner");
    frmEditor->Try->SetInputText(QStringLiteral("x1 + 42\n+ y @ 3"));
    QTest::qWait(300);
    Save(Framed(frmEditor), "editor-try-scanner-failure");
  }

  // Quick Fix on a production that needs three node variables: setting the
  // grammar's count is the one fix, and the menu's default.
  {
    const QString grammar = work.filePath("nodes.grm");
    QFile file(grammar);
    const QByteArray text = "tokens\n  a 'a'\ngrammar\n  S -> T T T ;\n  T -> a ;\n";
    if (!file.open(QIODevice::WriteOnly) || file.write(text) < 0)
      return 1;
    file.close();
    frmEditor->OpenFile(grammar);
    frmEditor->resize(720, 480);
    frmEditor->move(20, 40);
    const int shown = frmEditor->AnalysesShown();
    for (int i = 0; i < 100 && frmEditor->AnalysesShown() == shown; ++i)
      QTest::qWait(50);
    QTest::qWait(300);
    frmEditor->GoToOffset(static_cast<std::uint32_t>(text.indexOf("S -> T T T")));
    frmEditor->actQuickFix->trigger();
    QTest::qWait(400);
    QRect area = frmEditor->frameGeometry();
    for (QWidget* window : QApplication::topLevelWidgets())
      if (window->isVisible() && window->inherits("QMenu"))
        area = area.united(window->geometry().adjusted(-4, -4, 4, 4));
    area = area.intersected(frmEditor->screen()->geometry());
    Save(frmEditor->screen()->grabWindow(0, area.x(), area.y(), area.width(), area.height()), "editor-quick-fix");
    for (QWidget* window : QApplication::topLevelWidgets())
      if (window->isVisible() && window->inherits("QMenu"))
        window->close();
  }

  // The light bulb at the line of an unused token, and the menu that a
  // click on it opens; then Quick Fix on a call: the refactorings there.
  {
    const auto grab = [&](const char* name) {
      QTest::qWait(400);
      QRect area = frmEditor->frameGeometry();
      for (QWidget* window : QApplication::topLevelWidgets())
        if (window->isVisible() && window->inherits("QMenu"))
          area = area.united(window->geometry().adjusted(-4, -4, 4, 4));
      area = area.intersected(frmEditor->screen()->geometry());
      Save(frmEditor->screen()->grabWindow(0, area.x(), area.y(), area.width(), area.height()), name);
      for (QWidget* window : QApplication::topLevelWidgets())
        if (window->isVisible() && window->inherits("QMenu"))
          window->close();
    };
    const QString grammar = work.filePath("bulb.grm");
    QFile file(grammar);
    const QByteArray text = "tokens\n  a 'a'\n  b 'b'\n  PLUS '+'\ngrammar\n  S -> Pair ( '+' Pair )* ;\n"
                            "  Pair -> a a ;\n";
    if (!file.open(QIODevice::WriteOnly) || file.write(text) < 0)
      return 1;
    file.close();
    frmEditor->OpenFile(grammar);
    frmEditor->resize(720, 480);
    frmEditor->move(20, 40);
    const int shown = frmEditor->AnalysesShown();
    for (int i = 0; i < 100 && frmEditor->AnalysesShown() == shown; ++i)
      QTest::qWait(50);
    QTest::qWait(300);
    frmEditor->GoToOffset(static_cast<std::uint32_t>(text.indexOf("b 'b'")));
    QTest::qWait(200);
    QsciScintilla* editor = frmEditor->Text;
    const int left = static_cast<int>(editor->SendScintilla(QsciScintillaBase::SCI_GETMARGINWIDTHN, 0UL));
    const long height = editor->SendScintilla(QsciScintillaBase::SCI_TEXTHEIGHT, 0UL);
    const long line = editor->SendScintilla(QsciScintillaBase::SCI_LINEFROMPOSITION,
                                            static_cast<unsigned long>(text.indexOf("b 'b'"))) -
                      editor->SendScintilla(QsciScintillaBase::SCI_GETFIRSTVISIBLELINE);
    QTest::mouseClick(editor->viewport(), Qt::LeftButton, Qt::NoModifier,
                      QPoint(left + 6, static_cast<int>(line * height + height / 2)));
    grab("editor-light-bulb");

    frmEditor->GoToOffset(static_cast<std::uint32_t>(text.indexOf("Pair (") + 1));
    frmEditor->actQuickFix->trigger();
    grab("editor-refactor");
  }

  mainWindow.reset();
  return Failures == 0 ? 0 : 1;
}
