// Takes the screenshots for review by eye: the main window after compiling
// the example, the options dialog, a refused number of nodes, the about box
// and the Help menu. Run it through script/screenshots, which gives it an X
// display of its own; the PNG files go into the folder named as its argument.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QMessageBox>
#include <QTest>

#include <cstdio>
#include <memory>

#include "AboutSimple.h"
#include "Main.h"
#include "Optn.h"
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

  mainWindow.reset();
  return Failures == 0 ? 0 : 1;
}
