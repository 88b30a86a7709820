#include "Main.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QScrollBar>
#include <QShowEvent>
#include <QStatusBar>
#include <QTextCursor>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include <exception>
#include <functional>
#include <vector>

#include "AboutSimple.h"
#include "Editor.h"
#include "Optn.h"
#include "Utils.h"
#include "UtilsGui.h"

TfrmMain* frmMain = nullptr;

std::function<void()> TfrmMain::CompileHook;

// One compilation. The worker thread fills in its lines and its outcome; the
// window's thread reads them once it has joined the worker.
struct TfrmMain::TCompileJob {
  std::vector<std::string> Lines;
  CompileResult Result;
  std::exception_ptr Error;
  // On the window's thread: the lines are in the pane; the loop that waits.
  bool Done = false;
  QEventLoop* Waiting = nullptr;
};

namespace {

// A menu item that runs handler through the general handler.
QAction* AddItem(QMenu* menu, const char* name, const QString& text, const QIcon& icon,
                 std::function<void()> handler) {
  QAction* item = menu->addAction(icon, text);
  item->setObjectName(name);
  item->setIconVisibleInMenu(!icon.isNull());
  QObject::connect(item, &QAction::triggered, menu, [handler = std::move(handler)] { RunHandler(handler); });
  return item;
}

} // namespace

TfrmMain::TfrmMain(QWidget* parent) : QMainWindow(parent) {
  setObjectName("frmMain");
  setWindowTitle(tr("Korvane"));
  setFont(FormFont());
  resize(495, 310);

  CreateImages();
  setWindowIcon(LoadImage("korvane"));
  CreateMenu();
  CreateToolBar();
  CreateLogPane();
  CreateStatusBar();
}

TfrmMain::~TfrmMain() {
  // The worker writes into the job and posts its end to this window.
  if (Worker.joinable())
    Worker.join();
  if (Job)
    QApplication::restoreOverrideCursor();
}

void TfrmMain::CreateImages() {
  imgLst = {LoadImage("options"), LoadImage("compile"), LoadImage("help")};
}

void TfrmMain::CreateMenu() {
  MainMenu1 = menuBar();
  MainMenu1->setObjectName("MainMenu1");

  File1 = MainMenu1->addMenu(tr("&File"));
  File1->setObjectName("File1");
  miEditGrammar = AddItem(File1, "miEditGrammar", tr("&Edit Grammar"), QIcon(), [this] { miEditGrammarClick(); });
  miEditGrammar->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_E));
  N2 = File1->addSeparator();
  N2->setObjectName("N2");
  miExit = AddItem(File1, "miExit", tr("&Exit"), QIcon(), [this] { miExitClick(); });

  Project1 = MainMenu1->addMenu(tr("&Project"));
  Project1->setObjectName("Project1");
  miOptions = AddItem(Project1, "miOptions", tr("&Options..."), imgLst[0], [this] { miOptionsClick(); });

  Run1 = MainMenu1->addMenu(tr("&Run"));
  Run1->setObjectName("Run1");
  Compile1 = AddItem(Run1, "Compile1", tr("&Compile"), imgLst[1], [this] { Compile1Click(); });

  Help1 = MainMenu1->addMenu(tr("&Help"));
  Help1->setObjectName("Help1");
  miHelp = AddItem(Help1, "miHelp", tr("Korvane &Help"), imgLst[2], [this] { miHelpClick(); });
  N1 = Help1->addSeparator();
  N1->setObjectName("N1");
  miAbout = AddItem(Help1, "miAbout", tr("&About"), QIcon(), [this] { miAboutClick(); });

  // What a screen reader calls the open menus.
  File1->setAccessibleName(tr("File menu"));
  Project1->setAccessibleName(tr("Project menu"));
  Run1->setAccessibleName(tr("Run menu"));
  Help1->setAccessibleName(tr("Help menu"));
}

void TfrmMain::CreateToolBar() {
  ToolBar1 = new QToolBar(this);
  ToolBar1->setObjectName("ToolBar1");
  ToolBar1->setMovable(false);
  ToolBar1->setFloatable(false);
  ToolBar1->setContextMenuPolicy(Qt::PreventContextMenu);
  ToolBar1->setIconSize(QSize(16, 16));
  ToolBar1->setFixedHeight(26);
  ToolBar1->setStyleSheet("QToolBar#ToolBar1 { border-top: 1px solid palette(mid);"
                          " border-bottom: 1px solid palette(mid); padding: 0px 1px; spacing: 0px; }");
  addToolBar(Qt::TopToolBarArea, ToolBar1);

  const auto addButton = [this](const char* name, const QIcon& icon, const QString& hint,
                                std::function<void()> handler) {
    auto* button = new QToolButton(ToolBar1);
    button->setObjectName(name);
    button->setIcon(icon);
    button->setToolTip(hint);
    // The button shows only its image: a screen reader reads the hint.
    button->setAccessibleName(hint);
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::NoFocus);
    button->setFixedSize(23, 22);
    connect(button, &QToolButton::clicked, this, [handler = std::move(handler)] { RunHandler(handler); });
    ToolBar1->addWidget(button);
    return button;
  };

  tbtnOptns = addButton("tbtnOptns", imgLst[0], tr("Project Options"), [this] { tbtnOptnsClick(); });
  ToolButton1 = ToolBar1->addSeparator();
  ToolButton1->setObjectName("ToolButton1");
  tbtnRun = addButton("tbtnRun", imgLst[1], tr("Compile"), [this] { tbtnRunClick(); });
  ToolButton2 = ToolBar1->addSeparator();
  ToolButton2->setObjectName("ToolButton2");
  btnHelp = addButton("btnHelp", imgLst[2], tr("Korvane Help"), [this] { btnHelpClick(); });
  // The tool bar's own button for what does not fit, in a narrow window.
  for (QToolButton* more : ToolBar1->findChildren<QToolButton*>("qt_toolbar_ext_button"))
    more->setAccessibleName(tr("More Tools"));
}

void TfrmMain::CreateLogPane() {
  Memo1 = new QPlainTextEdit(this);
  Memo1->setObjectName("Memo1");
  Memo1->setAccessibleName(tr("Log"));
  QPalette colours = Memo1->palette();
  colours.setColor(QPalette::Base, Qt::black);
  colours.setColor(QPalette::Text, Qt::white);
  Memo1->setPalette(colours);
  QFont font("Courier New");
  font.setStyleHint(QFont::TypeWriter);
  font.setPixelSize(12);
  Memo1->setFont(font);
  Memo1->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  // Long lines wrap, so only a vertical scroll bar is ever needed.
  Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setCentralWidget(Memo1);
}

void TfrmMain::CreateStatusBar() {
  StatusBar1 = new QStatusBar(this);
  StatusBar1->setObjectName("StatusBar1");
  StatusBar1->setFixedHeight(23);
  setStatusBar(StatusBar1);

  // A compilation that takes a while shows that it is still at work.
  CompileProgress = new QProgressBar(StatusBar1);
  CompileProgress->setObjectName("CompileProgress");
  CompileProgress->setAccessibleName(tr("Compiling"));
  CompileProgress->setRange(0, 0);
  CompileProgress->setTextVisible(false);
  CompileProgress->setFixedSize(120, 14);
  StatusBar1->addPermanentWidget(CompileProgress);
  CompileProgress->hide();
  ProgressDelay = new QTimer(this);
  ProgressDelay->setObjectName("ProgressDelay");
  ProgressDelay->setSingleShot(true);
  ProgressDelay->setInterval(500);
  connect(ProgressDelay, &QTimer::timeout, CompileProgress, &QWidget::show);
}

void TfrmMain::showEvent(QShowEvent* event) {
  if (!Centered && !event->spontaneous()) {
    Centered = true;
    CenterOnScreen(this);
  }
  QMainWindow::showEvent(event);
}

void TfrmMain::Log(const std::string& line) {
  // Every logged line ends with a line break, so the pane's text is a list of
  // lines; text the user typed without a final line break is ended first.
  QTextCursor cursor(Memo1->document());
  cursor.movePosition(QTextCursor::End);
  const QString text = Memo1->document()->toPlainText();
  QString insert;
  if (!text.isEmpty() && !text.endsWith(QChar('\n')))
    insert += QChar('\n');
  insert += QString::fromStdString(line) + QChar('\n');
  cursor.insertText(insert);
  Memo1->setTextCursor(cursor);
  Memo1->ensureCursorVisible();
  QScrollBar* bar = Memo1->verticalScrollBar();
  bar->setValue(bar->maximum());
}

void TfrmMain::Compile() {
  if (IsCompiling()) {
    StatusBar1->showMessage(tr("A compilation is running already."), 3000);
    return;
  }
  auto job = std::make_shared<TCompileJob>();
  const unsigned long long generation = ++Generation;
  Job = job;
  UpdateCompileActions();
  QApplication::setOverrideCursor(Qt::BusyCursor);
  ProgressDelay->start();

  // The compiler calls the log on a thread of its own, so the lines are
  // gathered there and appended when it returns, also when it fails.
  Worker = std::thread([this, work = job.get(), generation, input = frmOptions->InputFile,
                        parser = frmOptions->ParserFile, nodes = frmOptions->NodesPerLeaf] {
    try {
      if (CompileHook)
        CompileHook();
      work->Result =
          ::Compile(input, parser, nodes, [work](const std::string& line) { work->Lines.push_back(line); });
    } catch (...) {
      work->Error = std::current_exception();
    }
    QMetaObject::invokeMethod(this, [this, generation] { FinishCompile(generation); }, Qt::QueuedConnection);
  });

  // The window goes on answering meanwhile.
  if (!job->Done) {
    QEventLoop loop;
    job->Waiting = &loop;
    loop.exec();
    job->Waiting = nullptr;
  }
  // The event loops were told to end (the program quits): wait here.
  if (!job->Done)
    FinishCompile(generation);
  if (job->Error)
    std::rethrow_exception(job->Error);
}

void TfrmMain::FinishCompile(unsigned long long generation) {
  if (!Job || generation != Generation)
    return;
  Worker.join();
  const std::shared_ptr<TCompileJob> job = std::move(Job);
  Job.reset();
  ProgressDelay->stop();
  CompileProgress->hide();
  QApplication::restoreOverrideCursor();
  UpdateCompileActions();

  for (const std::string& line : job->Lines)
    Log(line);
  CompileResult result = job->Result;
  if (job->Error) {
    result = CompileResult();
    try {
      std::rethrow_exception(job->Error);
    } catch (const std::exception& e) {
      result.Message = e.what();
    } catch (...) {
    }
  }
  job->Done = true;
  if (job->Waiting)
    job->Waiting->quit();
  emit CompileFinished(result);

  if (CloseWhenCompiled) {
    CloseWhenCompiled = false;
    StatusBar1->clearMessage();
    close();
  }
}

void TfrmMain::UpdateCompileActions() {
  const bool idle = !IsCompiling();
  Compile1->setEnabled(idle);
  tbtnRun->setEnabled(idle);
}

void TfrmMain::closeEvent(QCloseEvent* event) {
  if (IsCompiling()) {
    CloseWhenCompiled = true;
    StatusBar1->showMessage(tr("Closing when the compilation has finished..."));
    event->ignore();
    return;
  }
  // The program ends with this window: the editor asks about unsaved edits
  // first, and Cancel keeps both open.
  if (frmEditor && frmEditor->isVisible() && !frmEditor->close()) {
    event->ignore();
    return;
  }
  QMainWindow::closeEvent(event);
}

bool TfrmMain::EditorAllowsCompile() { return !frmEditor || frmEditor->MaybeSave(); }

void TfrmMain::RunOptions() {
  const std::string before = frmOptions->InputFile;
  if (frmOptions->exec() == QDialog::Accepted && frmEditor && frmOptions->InputFile != before)
    OpenInputInEditor();
}

void TfrmMain::OpenInputInEditor() {
  const QString input = QFile::decodeName(QByteArray::fromStdString(frmOptions->InputFile));
  // A blank input file (kept as a single space) leaves the editor as it is.
  if (input.trimmed().isEmpty())
    return;
  const QString shown = frmEditor->FilePath();
  if (!shown.isEmpty() && QFileInfo(shown) == QFileInfo(input))
    return;
  frmEditor->OpenFile(input);
}

void TfrmMain::EditGrammar() {
  // One editor for the program's life: a window of its own that closes with
  // this one.
  if (!frmEditor)
    frmEditor = new TfrmEditor(this);
  frmEditor->show();
  frmEditor->raise();
  frmEditor->activateWindow();
  OpenInputInEditor();
}

void TfrmMain::EditGrammarFile(const QString& path) {
  frmOptions->InputFile = QFile::encodeName(QFileInfo(path).absoluteFilePath()).toStdString();
  // The editor opens also when the settings cannot be written; that failure
  // is shown afterwards.
  EditGrammar();
  frmOptions->Store();
}

void TfrmMain::ShowHelp() { ShowHtmlFile(GetExeDir() + "/readme.htm"); }

void TfrmMain::tbtnOptnsClick() { RunOptions(); }

void TfrmMain::tbtnRunClick() {
  if (EditorAllowsCompile())
    Compile();
}

void TfrmMain::btnHelpClick() { ShowHelp(); }

void TfrmMain::miEditGrammarClick() { EditGrammar(); }

void TfrmMain::miExitClick() { close(); }

void TfrmMain::miOptionsClick() { RunOptions(); }

void TfrmMain::Compile1Click() {
  if (EditorAllowsCompile())
    Compile();
}

void TfrmMain::miHelpClick() { ShowHelp(); }

void TfrmMain::miAboutClick() { frmAbout->exec(); }
