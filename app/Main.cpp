#include "Main.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QShowEvent>
#include <QStatusBar>
#include <QTextCursor>
#include <QToolBar>
#include <QToolButton>

#include <exception>
#include <functional>
#include <vector>

#include "AboutSimple.h"
#include "Compile.h"
#include "Optn.h"
#include "Utils.h"
#include "UtilsGui.h"

TfrmMain* frmMain = nullptr;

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

void TfrmMain::CreateImages() {
  imgLst = {LoadImage("options"), LoadImage("compile"), LoadImage("help")};
}

void TfrmMain::CreateMenu() {
  MainMenu1 = menuBar();
  MainMenu1->setObjectName("MainMenu1");

  File1 = MainMenu1->addMenu(tr("&File"));
  File1->setObjectName("File1");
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
}

void TfrmMain::CreateLogPane() {
  Memo1 = new QPlainTextEdit(this);
  Memo1->setObjectName("Memo1");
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
  // The compiler calls the log from its worker thread while this thread
  // waits, so the lines are gathered first and appended when it returns,
  // also when it fails.
  std::vector<std::string> lines;
  const auto flush = [this, &lines] {
    for (const std::string& line : lines)
      Log(line);
    lines.clear();
  };
  try {
    ::Compile(frmOptions->InputFile, frmOptions->ParserFile, frmOptions->NodesPerLeaf,
              [&lines](const std::string& line) { lines.push_back(line); });
  } catch (...) {
    flush();
    throw;
  }
  flush();
}

void TfrmMain::ShowHelp() { ShowHtmlFile(GetExeDir() + "/readme.htm"); }

void TfrmMain::tbtnOptnsClick() { frmOptions->exec(); }

void TfrmMain::tbtnRunClick() { Compile(); }

void TfrmMain::btnHelpClick() { ShowHelp(); }

void TfrmMain::miExitClick() { close(); }

void TfrmMain::miOptionsClick() { frmOptions->exec(); }

void TfrmMain::Compile1Click() { Compile(); }

void TfrmMain::miHelpClick() { ShowHelp(); }

void TfrmMain::miAboutClick() { frmAbout->exec(); }
