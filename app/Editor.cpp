// The grammar editor window: the text, the find bar, the panes of findings,
// references and outline, and the live analysis on a worker thread.
#include "Editor.h"

#include <Qsci/qsciscintilla.h>

#include <QAction>
#include <QCloseEvent>
#include <QDockWidget>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSaveFile>
#include <QSettings>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QThread>
#include <QTimer>
#include <QToolTip>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>
#include <string>

#include "Korvane.h"
#include "DiagramView.h"
#include "GrammarLexer.h"
#include "Main.h"
#include "Optn.h"
#include "TryPane.h"
#include "UtilsGui.h"

// The destructor resets this if it points to the window being destroyed.
TfrmEditor* frmEditor = nullptr;

namespace {

using Sci = QsciScintillaBase;

// Indicators and markers of the findings.
constexpr int ErrorIndicator = 8;
// Scintilla leaves the indicators from 8 upwards to the application; the lower ones are for
// lexers.
constexpr int WarningIndicator = 9;
// Scintilla draws the markers of a line in order of their numbers, so FixMarker needs a higher one
// than both findings' marks to lie on top.
constexpr int ErrorMarker = 0;
constexpr int WarningMarker = 1;
constexpr int FixMarker = 2;  // the light bulb, over the finding's mark
// How long typing pauses before the text is analysed.
constexpr int PauseMs = 300;

// A light bulb for the margin: a yellow glass over a grey base.
QPixmap LightBulb() {
  // The size matches the width of 14 that CreateEditor gives the symbol margin.
  QPixmap bulb(14, 14);
  bulb.fill(Qt::transparent);
  QPainter paint(&bulb);
  paint.setRenderHint(QPainter::Antialiasing);
  paint.setPen(QPen(QColor(0x9a, 0x7b, 0x00), 1));
  paint.setBrush(QColor(0xff, 0xd8, 0x20));
  paint.drawEllipse(QRectF(2.5, 0.5, 9, 9));
  paint.setPen(Qt::NoPen);
  paint.setBrush(QColor(0x70, 0x70, 0x70));
  paint.drawRect(QRectF(5, 9.5, 4, 3.5));
  return bulb;
}
// Where a row of a pane jumps to: 1-based line and byte column.
constexpr int LineRole = Qt::UserRole;
// SetPlace fills both place roles and JumpTo reads them, unless the row has a BeginRole, which
// takes precedence.
constexpr int ColumnRole = Qt::UserRole + 1;
// The range of an outline item.
constexpr int BeginRole = Qt::UserRole + 2;
// An outline row uses BeginRole twice: column 0 holds the start of the name, the target of a jump,
// and column 1 the start of the whole item. EndRole in column 0 is the end of the whole item.
constexpr int EndRole = Qt::UserRole + 3;
// The finding of a row of the Problems pane: its index in the list shown.
constexpr int FindingRole = Qt::UserRole + 4;

// A colour as Scintilla takes it: 0xBBGGRR.
long SciColour(int r, int g, int b) { return static_cast<long>(r | (g << 8) | (b << 16)); }

bool IsUtf8(const QByteArray& bytes) {
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  (void)decoder.decode(bytes);
  return !decoder.hasError();
}

// The first line break decides. "a\r\nb" has its '\n' at 2 after a '\r' and gives Windows; "a\rb"
// has no '\n' and gives Mac; a text without breaks gives Unix. The test at > 0 keeps the look at
// the byte before inside the array.
QsciScintilla::EolMode EolOf(const QByteArray& bytes) {
  const auto at = bytes.indexOf('\n');
  const auto cr = bytes.indexOf('\r');
  if (at > 0 && bytes[at - 1] == '\r')
    return QsciScintilla::EolWindows;
  if (cr >= 0 && (at < 0 || cr < at))
    return QsciScintilla::EolMac;
  return QsciScintilla::EolUnix;
}

// Returns the untranslated word; ListFindings passes it through tr().
const char* SeverityText(TSeverity severity) {
  switch (severity) {
  case TSeverity::Error: return "Error";
  case TSeverity::Warning: return "Warning";
  case TSeverity::Note: return "Note";
  }
  return "";
}

QString Location(const TLineColumn& at) { return QStringLiteral("%1:%2").arg(at.Line).arg(at.Column); }

void SetPlace(QTreeWidgetItem* item, const TLineColumn& at) {
  item->setData(0, LineRole, at.Line);
  item->setData(0, ColumnRole, at.Column);
}

// What a finding says when the pointer rests on it.
std::string FindingText(const TDiagnostic& finding) {
  // Builds, for a warning with a note and an example, the lines "Warning: message [-Woption]",
  // "note: ..." and "example:" followed by the tokens. The option appears for findings that have a
  // Warning.
  std::string text = std::string(SeverityText(finding.Severity)) + ": " + finding.Message();
  if (finding.Warning)
    text += " [-W" + std::string(finding.Option()) + "]";
  for (const TNote& note : finding.Notes())
    text += "\nnote: " + note.Message;
  if (!finding.Example().empty()) {
    text += "\nexample:";
    for (const std::string& token : finding.Example())
      text += " " + token;
  }
  return text;
}

} // namespace

// One analysis on the worker thread: the text it analyses, the edit count it
// belongs to, and its result.
struct TfrmEditor::TJob {
  // The job's own copy: the worker reads this and does not touch the editor widget, which belongs
  // to the GUI thread.
  std::string Text;
  TCompileOptions Options;
  // The value of the editor's Generation when the text was copied. AnalysisDone compares the two
  // to tell whether the text has changed since.
  std::uint64_t Generation = 0;
  // Written by the worker and read after the thread has finished, so it needs no lock. It stays
  // null when the analysis throws.
  std::shared_ptr<TCompilation> Result;
  // Null once AnalysisDone has passed the thread to deleteLater; the destructor relies on that to
  // know whether there is one to wait for.
  QThread* Thread = nullptr;
};

TfrmEditor::TfrmEditor(QWidget* parent) : QMainWindow(parent) {
  setObjectName("frmEditor");
  setWindowFlag(Qt::Window);
  setAccessibleName(tr("Grammar editor window"));
  setWindowIcon(LoadImage("korvane"));
  resize(900, 700);

  // Editor state follows from two counters: Generation grows with each change of the text, and
  // AnalysedGeneration tells which text Analysis belongs to. Offsets from Analysis fit the text
  // just while both are equal.
  Watcher = new QFileSystemWatcher(this);
  Watcher->setObjectName("Watcher");
  connect(Watcher, &QFileSystemWatcher::fileChanged, this, [this] { RunHandler([this] { FileChangedOnDisk(); }); });
  Pause = new QTimer(this);
  Pause->setObjectName("Pause");
  Pause->setSingleShot(true);
  Pause->setInterval(PauseMs);
  connect(Pause, &QTimer::timeout, this, [this] { StartAnalysis(); });

  CreateEditor();
  CreateFindBar();
  auto* central = new QWidget(this);
  central->setObjectName("EditorArea");
  central->setAccessibleName(tr("Editor area"));
  auto* layout = new QVBoxLayout(central);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(Text, 1);
  layout->addWidget(FindBar);
  setCentralWidget(central);
  // The panes come before the actions, as the View menu takes its entries from the docks.
  CreatePanes();
  CreateActions();
  UpdateTitle();
  // The workbench's own settings (the tokens tried per grammar), apart from
  // the compile settings.
  const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
  // Without a configuration folder Workbench stays null, and loading and storing the tried tokens
  // do nothing.
  if (!config.isEmpty())
    Workbench = std::make_unique<QSettings>(config + QStringLiteral("/korvane/workbench.ini"), QSettings::IniFormat);
  if (frmMain)
    ConnectCompile(frmMain);
}

TfrmEditor::~TfrmEditor() {
  // A running analysis still uses its own copy of the text only; wait for it
  // so that its thread ends before the window.
  if (Running && Running->Thread) {
    Running->Thread->wait();
    // Deleting the thread here takes it off the window's list of children, so the base class does
    // not delete it again.
    delete Running->Thread;
  }
  if (frmEditor == this)
    frmEditor = nullptr;
}

// Connects to the main window's report of finished compilations, once the
// main window has one.
template <typename Main>
void TfrmEditor::ConnectCompile(Main* main) {
  // The check must be in a template: the branch is left out just because it depends on Main, so
  // this also compiles for a main window without the signal.
  if constexpr (requires { &Main::CompileFinished; }) {
    connect(main, &Main::CompileFinished, this,
            [this](const CompileResult& result) { RunHandler([&] { CompileFinishedHandler(result); }); });
  }
}

void TfrmEditor::CompileFinishedHandler(const CompileResult& result) {
  if (Path.isEmpty() || !frmOptions)
    return;
  // Canonical paths make a link or a relative spelling of the open file count as the same file.
  // Findings for another grammar are ignored.
  const QFileInfo compiled(QFile::decodeName(QByteArray::fromStdString(frmOptions->InputFile)));
  if (compiled.canonicalFilePath() != QFileInfo(Path).canonicalFilePath())
    return;
  ShowFindings(result.Diagnostics, result.Source);
}

void TfrmEditor::CreateEditor() {
  Text = new QsciScintilla(this);
  Text->setObjectName("Text");
  Text->setAccessibleName(tr("Grammar editor"));
  Text->setAccessibleDescription(tr("The text of the grammar"));
  Lexer = new TGrammarLexer(Text);
  Lexer->setObjectName("Lexer");
  Text->setLexer(Lexer);
  Text->setUtf8(true);

  // Margins: line numbers, the marks of findings, folding.
  Text->setMarginType(0, QsciScintilla::NumberMargin);
  Text->setMarginLineNumbers(0, true);
  // The width is that of the string, so there is room for line numbers of five digits.
  Text->setMarginWidth(0, QStringLiteral("00000"));
  Text->setMarginType(1, QsciScintilla::SymbolMargin);
  Text->setMarginWidth(1, 14);
  // One bit per marker number, here 1 | 2 | 4 = 7; the margin shows just these markers.
  Text->setMarginMarkerMask(1, (1 << ErrorMarker) | (1 << WarningMarker) | (1 << FixMarker));
  // The margin sends no click signal; eventFilter catches presses on the light bulb itself.
  Text->setMarginSensitivity(1, false);
  Text->markerDefine(QsciScintilla::Circle, ErrorMarker);
  Text->setMarkerBackgroundColor(QColor(0xd0, 0x20, 0x20), ErrorMarker);
  Text->setMarkerForegroundColor(QColor(0x80, 0x00, 0x00), ErrorMarker);
  Text->markerDefine(QsciScintilla::Circle, WarningMarker);
  Text->setMarkerBackgroundColor(QColor(0xff, 0x99, 0x00), WarningMarker);
  Text->setMarkerForegroundColor(QColor(0xa0, 0x60, 0x00), WarningMarker);
  Text->markerDefine(LightBulb(), FixMarker);
  Text->setFolding(QsciScintilla::BoxedTreeFoldStyle, 2);

  Text->setCaretLineVisible(true);
  Text->setCaretLineBackgroundColor(QColor(0xee, 0xf4, 0xff));
  Text->setBraceMatching(QsciScintilla::SloppyBraceMatch);
  Text->setMatchedBraceBackgroundColor(QColor(0xc8, 0xe8, 0xc8));
  Text->setUnmatchedBraceForegroundColor(QColor(0xd0, 0x00, 0x00));
  Text->setAutoIndent(true);
  Text->setIndentationsUseTabs(false);
  Text->setTabWidth(2);

  // Squiggles under the findings: errors red, warnings orange.
  Text->SendScintilla(Sci::SCI_INDICSETSTYLE, ErrorIndicator, static_cast<long>(Sci::INDIC_SQUIGGLE));
  Text->SendScintilla(Sci::SCI_INDICSETFORE, ErrorIndicator, SciColour(0xe0, 0x00, 0x00));
  Text->SendScintilla(Sci::SCI_INDICSETSTYLE, WarningIndicator, static_cast<long>(Sci::INDIC_SQUIGGLE));
  Text->SendScintilla(Sci::SCI_INDICSETFORE, WarningIndicator, SciColour(0xff, 0x8c, 0x00));
  // After half a second without movement Scintilla sends SCN_DWELLSTART, which leads to Dwell.
  Text->SendScintilla(Sci::SCI_SETMOUSEDWELLTIME, 500);

  connect(Text, &QsciScintilla::modificationChanged, this, [this](bool) { UpdateTitle(); });
  connect(Text, &QsciScintilla::textChanged, this, [this] { TextEdited(); });
  connect(Text, &QsciScintilla::cursorPositionChanged, this, [this](int, int) { FollowCursor(); });
  connect(Text, &QsciScintillaBase::SCN_DWELLSTART, this,
          [this](int position, int x, int y) { RunHandler([&] { Dwell(position, x, y); }); });
  connect(Text, &QsciScintillaBase::SCN_DWELLEND, this, [](int, int, int) { QToolTip::hideText(); });
  // Scintilla does not insert the choice of a user list by itself, so this does. The id 1 is the
  // one ShowCompletions passes.
  connect(Text, &QsciScintilla::userListActivated, this, [this](int id, const QString& chosen) {
    if (id != 1)
      return;
    // Replaces the word before the cursor with the choice.
    const long caret = Text->SendScintilla(Sci::SCI_GETCURRENTPOS);
    // With the caret at 13 after "Exp" this gives 10, and the bytes from 10 to 13 give way to the
    // chosen word. The last argument counts word characters only.
    const long start = Text->SendScintilla(Sci::SCI_WORDSTARTPOSITION, static_cast<unsigned long>(caret), 1L);
    const QByteArray bytes = Text->isUtf8() ? chosen.toUtf8() : chosen.toLatin1();
    Text->SendScintilla(Sci::SCI_SETSEL, static_cast<unsigned long>(start), caret);
    Text->SendScintilla(Sci::SCI_REPLACESEL, 0UL, bytes.constData());
  });
  Text->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(Text, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& at) { RunHandler([&] { TextMenu(at); }); });
  // Mouse events go to the viewport and not to Text, so the filter must sit there to see them.
  Text->viewport()->installEventFilter(this);
}

void TfrmEditor::CreateFindBar() {
  FindBar = new QWidget(this);
  FindBar->setObjectName("FindBar");
  FindBar->setAccessibleName(tr("Find and replace"));
  auto* layout = new QHBoxLayout(FindBar);
  layout->setContentsMargins(4, 2, 4, 2);
  // Sets the member passed as edit. The accessible name drops the final colon and the mnemonic, so
  // "F&ind:" becomes "Find"; label must therefore end in one character to drop.
  auto addEdit = [&](QLineEdit*& edit, const char* name, const QString& label) {
    auto* caption = new QLabel(label, FindBar);
    caption->setObjectName(QStringLiteral("lbl") + name);
    caption->setAccessibleName(QString(label).remove('&').remove(':'));
    edit = new QLineEdit(FindBar);
    edit->setObjectName(QStringLiteral("eb") + name);
    edit->setAccessibleName(label.chopped(1).remove('&'));
    caption->setBuddy(edit);
    layout->addWidget(caption);
    layout->addWidget(edit, 1);
  };
  // handler is a pointer to a member function. Its type is left open because FindNext returns a
  // bool and the other handlers return nothing.
  auto addButton = [&](QPushButton*& button, const char* name, const QString& caption, auto handler) {
    button = new QPushButton(caption, FindBar);
    button->setObjectName(name);
    button->setAccessibleName(QString(caption).remove('&'));
    button->setAutoDefault(false);
    connect(button, &QPushButton::clicked, this, [this, handler] { RunHandler([&] { (this->*handler)(); }); });
    layout->addWidget(button);
  };
  addEdit(ebFind, "Find", tr("F&ind:"));
  addButton(btnFindNext, "btnFindNext", tr("&Next"), &TfrmEditor::FindNext);
  addEdit(ebReplace, "Replace", tr("Re&place with:"));
  addButton(btnReplace, "btnReplace", tr("&Replace"), &TfrmEditor::ReplaceOne);
  addButton(btnReplaceAll, "btnReplaceAll", tr("Replace &All"), &TfrmEditor::ReplaceAll);
  btnFindClose = new QPushButton(tr("Close"), FindBar);
  btnFindClose->setObjectName("btnFindClose");
  btnFindClose->setAccessibleName(tr("Close find bar"));
  btnFindClose->setAutoDefault(false);
  connect(btnFindClose, &QPushButton::clicked, this, [this] {
    FindBar->hide();
    Text->setFocus();
  });
  layout->addWidget(btnFindClose);
  connect(ebFind, &QLineEdit::returnPressed, this, [this] { FindNext(); });
  connect(ebReplace, &QLineEdit::returnPressed, this, [this] { ReplaceOne(); });
  FindBar->installEventFilter(this);
  FindBar->hide();
}

void TfrmEditor::CreatePanes() {
  // Creates a dock with a tree inside and stores both through the references. Activating a row
  // jumps to its place, so the code that fills a tree just has to set the roles JumpTo reads.
  auto addPane = [this](QDockWidget*& dock, QTreeWidget*& tree, const char* name, const QString& title,
                        const QStringList& columns, Qt::DockWidgetArea area) {
    dock = new QDockWidget(title, this);
    dock->setObjectName(QStringLiteral("dock") + name);
    dock->setAccessibleName(title);
    tree = new QTreeWidget(dock);
    tree->setObjectName(name);
    tree->setAccessibleName(title);
    tree->setHeaderLabels(columns);
    tree->setRootIsDecorated(true);
    tree->setUniformRowHeights(true);
    dock->setWidget(tree);
    addDockWidget(area, dock);
    connect(tree, &QTreeWidget::itemActivated, this, [this](QTreeWidgetItem* item, int) { JumpTo(item); });
  };
  addPane(dockProblems, Problems, "Problems", tr("Problems"),
          {tr("Severity"), tr("Location"), tr("Message"), tr("Option")}, Qt::BottomDockWidgetArea);
  Problems->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(Problems, &QTreeWidget::customContextMenuRequested, this,
          [this](const QPoint& at) { RunHandler([&] { ProblemsMenu(at); }); });
  Problems->setColumnWidth(0, 110);
  Problems->setColumnWidth(1, 70);
  Problems->setColumnWidth(2, 520);
  addPane(dockReferences, References, "References", tr("References"), {tr("Location"), tr("Line")},
          Qt::BottomDockWidgetArea);
  References->setRootIsDecorated(false);
  addPane(dockOutline, OutlineTree, "Outline", tr("Outline"), {tr("Name"), tr("Detail")}, Qt::LeftDockWidgetArea);
  OutlineTree->setRootIsDecorated(false);
  // The outline also jumps on a single click; the other trees wait for an activation.
  connect(OutlineTree, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item, int) { JumpTo(item); });
  resizeDocks({dockOutline}, {200}, Qt::Horizontal);

  dockTry = new QDockWidget(tr("Try"), this);
  dockTry->setObjectName("dockTry");
  dockTry->setAccessibleName(tr("Try"));
  Try = new TTryPane(dockTry);
  dockTry->setWidget(Try);
  // Beside the findings: the tree next to the problems it may explain.
  addDockWidget(Qt::BottomDockWidgetArea, dockTry);
  // Must come before the docks are tabbed: once dockProblems is part of a tab group, Qt adds the
  // second dock as one more tab instead of placing it beside.
  splitDockWidget(dockProblems, dockTry, Qt::Horizontal);
  resizeDocks({dockProblems, dockTry}, {560, 340}, Qt::Horizontal);
  tabifyDockWidget(dockProblems, dockReferences);

  dockDiagram = new QDockWidget(tr("Diagram"), this);
  dockDiagram->setObjectName("dockDiagram");
  dockDiagram->setAccessibleName(tr("Diagram"));
  Diagram = new TDiagramView(dockDiagram);
  dockDiagram->setWidget(Diagram);
  addDockWidget(Qt::BottomDockWidgetArea, dockDiagram);
  tabifyDockWidget(dockProblems, dockDiagram);
  // The number is checked against the current analysis before it indexes the productions; one that
  // does not fit is ignored.
  connect(Diagram, &TDiagramView::definitionRequested, this, [this](std::int32_t production) {
    if (Analysis && GrammarOf(*Analysis) && production >= 0 &&
        production < static_cast<std::int32_t>(GrammarOf(*Analysis)->Productions.size()))
      GoToOffset(GrammarOf(*Analysis)->Productions[static_cast<std::size_t>(production)].NameRange.Begin);
  });
  connect(Diagram, &TDiagramView::elementActivated, this, [this](TRange range) { GoToOffset(range.Begin); });
  // AnalysisShown is sent at the end of ShowAnalysis, so the diagram and the Try pane follow the
  // background analysis as well as one made on demand.
  connect(this, &TfrmEditor::AnalysisShown, this, [this] { UpdateDiagram(); });
  // Tabbing leaves the choice of the front tab open; this makes Problems the one seen at first.
  dockProblems->raise();
  connect(Try, &TTryPane::inputEdited, this, [this](const QString& text) { StoreTryInput(text); });
  connect(Try, &TTryPane::grammarRangeSelected, this, [this](TRange range) { SelectGrammarRange(range); });
  connect(this, &TfrmEditor::AnalysisShown, this, [this] { Try->SetGrammar(Analysis); });
  resizeDocks({dockProblems}, {240}, Qt::Vertical);
}

void TfrmEditor::CreateActions() {
  // Each handler gets the editor as its argument, so the lambdas below need no capture. The
  // handler is copied into the connection and outlives this call.
  auto add = [this](QMenu* menu, QAction*& action, const char* name, const QString& text, const QKeySequence& key,
                    auto handler) {
    action = menu->addAction(text);
    action->setObjectName(name);
    action->setShortcut(key);
    action->setShortcutContext(Qt::WindowShortcut);
    connect(action, &QAction::triggered, this, [this, handler] { RunHandler([&] { handler(this); }); });
  };
  QMenuBar* bar = menuBar();
  bar->setObjectName("EditorMenu");
  bar->setAccessibleName(tr("Editor menu"));
  QMenu* file = bar->addMenu(tr("&File"));
  file->setObjectName("mnuFile");
  file->setAccessibleName(tr("File menu"));
  add(file, actOpen, "actOpen", tr("&Open..."), QKeySequence::Open, [](TfrmEditor* e) {
    QFileDialog dialog(e, tr("Open Grammar"), QFileInfo(e->Path).absolutePath(),
                       tr("Grammar files (*.grm);;All files (*)"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::ExistingFile);
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
      e->OpenFile(dialog.selectedFiles().constFirst());
  });
  add(file, actSave, "actSave", tr("&Save"), QKeySequence::Save, [](TfrmEditor* e) { e->Save(); });
  add(file, actSaveAs, "actSaveAs", tr("Save &As..."), QKeySequence(), [](TfrmEditor* e) { e->SaveAs(); });
  file->addSeparator();
  add(file, actClose, "actClose", tr("&Close"), QKeySequence(), [](TfrmEditor* e) { e->close(); });
  QMenu* edit = bar->addMenu(tr("&Edit"));
  edit->setObjectName("mnuEdit");
  edit->setAccessibleName(tr("Edit menu"));
  // Added without a key, which follows once the context is narrowed. The menu then shows the key,
  // but it is at no time a window shortcut that competes with the text's own handling.
  add(edit, actUndo, "actUndo", tr("&Undo"), QKeySequence(), [](TfrmEditor* e) { e->Text->undo(); });
  actUndo->setShortcutContext(Qt::WidgetShortcut);  // the text handles Ctrl+Z itself
  actUndo->setShortcut(QKeySequence::Undo);
  add(edit, actRedo, "actRedo", tr("&Redo"), QKeySequence(), [](TfrmEditor* e) { e->Text->redo(); });
  actRedo->setShortcutContext(Qt::WidgetShortcut);
  actRedo->setShortcut(QKeySequence::Redo);
  edit->addSeparator();
  add(edit, actFind, "actFind", tr("&Find..."), QKeySequence(Qt::CTRL | Qt::Key_F),
      [](TfrmEditor* e) { e->ShowFind(false); });
  // Without a search text there is nothing to repeat, so F3 opens the find bar instead.
  add(edit, actFindNext, "actFindNext", tr("Find &Next"), QKeySequence(Qt::Key_F3), [](TfrmEditor* e) {
    if (e->ebFind->text().isEmpty())
      e->ShowFind(false);
    else
      e->FindNext();
  });
  add(edit, actReplace, "actReplace", tr("R&eplace..."), QKeySequence(Qt::CTRL | Qt::Key_H),
      [](TfrmEditor* e) { e->ShowFind(true); });
  edit->addSeparator();
  add(edit, actComplete, "actComplete", tr("&Complete"), QKeySequence(Qt::CTRL | Qt::Key_Space),
      [](TfrmEditor* e) { e->ShowCompletions(); });
  add(edit, actRename, "actRename", tr("Re&name Symbol..."), QKeySequence(Qt::Key_F2),
      [](TfrmEditor* e) { e->RenameSymbol(); });
  add(edit, actQuickFix, "actQuickFix", tr("&Quick Fix..."), QKeySequence(Qt::CTRL | Qt::Key_Period),
      [](TfrmEditor* e) { e->ShowQuickFixes(); });
  QMenu* go = bar->addMenu(tr("&Go"));
  go->setObjectName("mnuGo");
  go->setAccessibleName(tr("Go menu"));
  add(go, actDefinition, "actDefinition", tr("Go to &Definition"), QKeySequence(Qt::Key_F12),
      [](TfrmEditor* e) { e->GoToDefinition(); });
  add(go, actReferences, "actReferences", tr("Find All &References"), QKeySequence(Qt::SHIFT | Qt::Key_F12),
      [](TfrmEditor* e) { e->FindReferences(); });
  QMenu* run = bar->addMenu(tr("&Run"));
  run->setObjectName("mnuRun");
  run->setAccessibleName(tr("Run menu"));
  add(run, actCompile, "actCompile", tr("&Compile"), QKeySequence(Qt::Key_F9),
      [](TfrmEditor* e) { e->CompileClick(); });
  add(run, actTry, "actTry", tr("&Try Tokens"), QKeySequence(Qt::CTRL | Qt::Key_T), [](TfrmEditor* e) {
    e->dockTry->show();
    e->dockTry->raise();
    e->Try->Input->setFocus();
  });
  QMenu* view = bar->addMenu(tr("&View"));
  view->setObjectName("mnuView");
  view->setAccessibleName(tr("View menu"));
  // The dock's own action keeps its tick in step with the pane, also when the user closes the pane
  // by its button.
  view->addAction(dockProblems->toggleViewAction());
  view->addAction(dockReferences->toggleViewAction());
  view->addAction(dockOutline->toggleViewAction());
  view->addAction(dockTry->toggleViewAction());
  view->addAction(dockDiagram->toggleViewAction());
}

// ---------------------------------------------------------------------------
// The file

QString TfrmEditor::FilePath() const { return Path; }

bool TfrmEditor::IsModified() const { return Text->isModified(); }

// Copies the text, because Scintilla's pointer holds just until the next change. The ranges of the
// analysis count bytes in this buffer, and so do Scintilla's positions, which is why the two are
// used for each other throughout.
QByteArray TfrmEditor::Bytes() const {
  const auto length = static_cast<qsizetype>(Text->SendScintilla(Sci::SCI_GETLENGTH));
  const auto* bytes = static_cast<const char*>(Text->SendScintillaPtrResult(Sci::SCI_GETCHARACTERPOINTER));
  return length > 0 && bytes ? QByteArray(bytes, length) : QByteArray();
}

void TfrmEditor::UpdateTitle() {
  const QString name = Path.isEmpty() ? tr("Untitled") : QFileInfo(Path).fileName();
  // Qt shows an asterisk in place of [*] while the window is marked as modified.
  setWindowTitle(name + QStringLiteral("[*] - Korvane"));
  setWindowModified(Text->isModified());
}

void TfrmEditor::LoadBytes(const QByteArray& bytes) {
  // The bytes go into the text unchanged: UTF-8 when they are, else one
  // character per byte; the line breaks the file uses are the ones typed.
  Text->setUtf8(IsUtf8(bytes));
  Text->setEolMode(EolOf(bytes));
  // Changing the text runs TextEdited, which raises Generation and starts the pause. Both callers
  // then call StartAnalysis, which stops the pause and does not wait for it.
  Text->SendScintilla(Sci::SCI_CLEARALL);
  Text->SendScintilla(Sci::SCI_APPENDTEXT, static_cast<unsigned long>(bytes.size()), bytes.constData());
  // Without this, Undo could bring back the text of the file shown before.
  Text->SendScintilla(Sci::SCI_EMPTYUNDOBUFFER);
  Text->setModified(false);
  Text->SendScintilla(Sci::SCI_GOTOPOS, 0UL);
  UpdateTitle();
}

bool TfrmEditor::OpenFile(const QString& path) {
  if (!MaybeSave())
    return false;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    ShowError(tr("Cannot open file '%1': %2").arg(path, file.errorString()).toStdString());
    return false;
  }
  // The whole file is read before any state changes, so after a failure the window still holds the
  // old file and text.
  const QByteArray bytes = file.readAll();
  if (file.error() != QFileDevice::NoError) {
    ShowError(tr("Cannot read file '%1': %2").arg(path, file.errorString()).toStdString());
    return false;
  }
  if (!Watcher->files().isEmpty())
    Watcher->removePaths(Watcher->files());
  Path = QFileInfo(path).absoluteFilePath();
  // What the disk held when last read or written. FileChangedOnDisk compares with it to ignore
  // reports that bring no new content.
  DiskBytes = bytes;
  LoadBytes(bytes);
  WatchFile();
  // Needs the new Path, which is the key of the stored tokens.
  LoadTryInput();
  StartAnalysis();
  return true;
}

bool TfrmEditor::WriteFile(const QString& path) {
  const QByteArray bytes = Bytes();
  QSaveFile file(path);
  // The steps run in order and stop at the first failure. QSaveFile replaces the target in
  // commit(), so an incomplete write leaves the old file as it was.
  if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
    ShowError(tr("Cannot write file '%1': %2").arg(path, file.errorString()).toStdString());
    return false;
  }
  if (!Watcher->files().isEmpty())
    Watcher->removePaths(Watcher->files());
  // Compared before Path takes the new value, or the two would be equal each time.
  const bool renamed = Path != QFileInfo(path).absoluteFilePath();
  Path = QFileInfo(path).absoluteFilePath();
  // Lets FileChangedOnDisk recognise the window's own write and not offer to reload it.
  DiskBytes = bytes;
  Text->setModified(false);
  UpdateTitle();
  WatchFile();
  // A grammar saved under a new name keeps the tokens being tried.
  if (renamed)
    StoreTryInput(Try->InputText());
  return true;
}

namespace {

// The settings key of a grammar file: its absolute path, hex-encoded (a
// path's slashes would make groups of it).
QString TryKey(const QString& path) {
  // The path "/a" has the bytes 2f and 61, so its key is "Try/2f61/Input".
  return QStringLiteral("Try/") + QString::fromLatin1(path.toUtf8().toHex()) + QStringLiteral("/Input");
}

}  // namespace

void TfrmEditor::LoadTryInput() {
  if (!Workbench)
    return;
  // A grammar without a stored entry gives an empty string, which replaces the tokens of the
  // grammar shown before.
  Try->SetInputText(Workbench->value(TryKey(Path)).toString());
}

void TfrmEditor::StoreTryInput(const QString& text) {
  if (!Workbench || Path.isEmpty())
    return;
  Workbench->setValue(TryKey(Path), text);
}

// Shows a part of the grammar: selects it, or puts the cursor at an empty one.
void TfrmEditor::SelectGrammarRange(TRange range) {
  GoToOffset(range.Begin);
  if (range.End > range.Begin)
    Text->SendScintilla(Sci::SCI_SETSEL, static_cast<unsigned long>(range.Begin), static_cast<long>(range.End));
}

bool TfrmEditor::Save() {
  if (Path.isEmpty())
    return SaveAs();
  return WriteFile(Path);
}

bool TfrmEditor::SaveAs() {
  QFileDialog dialog(this, tr("Save Grammar As"), Path, tr("Grammar files (*.grm);;All files (*)"));
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setDefaultSuffix(QStringLiteral("grm"));
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
    return false;
  return WriteFile(dialog.selectedFiles().constFirst());
}

// True means that the caller may drop the current text: it is unchanged, has been saved, or the
// user discards it. Cancel, a cancelled Save As and a failed write all give false, so opening
// another file or closing the window stops.
bool TfrmEditor::MaybeSave() {
  if (!IsModified())
    return true;
  const QString name = Path.isEmpty() ? tr("Untitled") : QFileInfo(Path).fileName();
  const auto answer = QMessageBox::question(this, tr("Korvane"), tr("Save the changes to %1?").arg(name),
                                            QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel,
                                            QMessageBox::Save);
  if (answer == QMessageBox::Save)
    return Save();
  return answer == QMessageBox::Discard;
}

void TfrmEditor::closeEvent(QCloseEvent* event) {
  if (MaybeSave())
    event->accept();
  else
    event->ignore();
}

void TfrmEditor::WatchFile() {
  // Skips a path already on the list, so this can be called at any time, as FileChangedOnDisk does
  // on each report.
  if (!Path.isEmpty() && QFileInfo::exists(Path) && !Watcher->files().contains(Path))
    Watcher->addPath(Path);
}

void TfrmEditor::FileChangedOnDisk() {
  // A file replaced by renaming leaves the watch list: watch it again.
  WatchFile();
  QFile file(Path);
  // The file may be gone, or between removal and replacement; the text in the window then stays.
  if (Path.isEmpty() || !file.open(QIODevice::ReadOnly))
    return;
  const QByteArray bytes = file.readAll();
  if (bytes == DiskBytes)
    return;
  // Set before the question, so a user who keeps the edits is not asked again about the same
  // content.
  DiskBytes = bytes;
  if (IsModified()) {
    const auto answer = QMessageBox::question(
        this, tr("Korvane"),
        tr("%1 has changed on disk. Reload it and lose your changes?").arg(QFileInfo(Path).fileName()),
        QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (answer != QMessageBox::Yes)
      return;
  }
  int line = 0;
  int index = 0;
  Text->getCursorPosition(&line, &index);
  const int first = Text->firstVisibleLine();
  LoadBytes(bytes);
  Text->setCursorPosition(std::min(line, Text->lines() - 1), 0);
  Text->setFirstVisibleLine(first);
  StartAnalysis();
}

// ---------------------------------------------------------------------------
// The live analysis

void TfrmEditor::TextEdited() {
  // Makes each earlier analysis out of date at once, also one still running. Restarting the timer
  // below puts the next analysis 300 ms after the last change, not the first.
  ++Generation;
  Pause->start();
}

void TfrmEditor::StartAnalysis() {
  Pause->stop();
  // However many requests arrive during a run, Pending turns them into one more run, which reads
  // the text as it is by then.
  if (Running) {
    // One analysis at a time: the next starts when this one ends.
    Pending = true;
    return;
  }
  Pending = false;
  auto job = std::make_shared<TJob>();
  const QByteArray bytes = Bytes();
  job->Text.assign(bytes.constData(), static_cast<std::size_t>(bytes.size()));
  // Without an options window the value falls back to 2, as in Fresh; the two places must agree,
  // or the result would depend on which of them ran.
  job->Options.NodesPerLeaf = frmOptions ? frmOptions->NodesPerLeaf : 2;
  job->Options.WriteOutput = false;
  job->Generation = Generation;
  // The lambda holds the job by shared pointer, so text and result live as long as the thread's
  // function needs them.
  job->Thread = QThread::create([job] {
    // An exception that left the thread's function would end the program.
    try {
      job->Result = AnalyseGrammar(job->Text, job->Options);
    } catch (...) {
      // No findings from a failed analysis; the next edit tries again.
      job->Result.reset();
    }
  });
  job->Thread->setObjectName("Analysis");
  // Takes effect just when set before start(). Fresh gives the same analysis a large stack through
  // RunWithLargeStack.
  job->Thread->setStackSize(static_cast<uint>(LargeStackBytes));
  job->Thread->setParent(this);
  // With this window as the context, the call is queued to the GUI thread, where AnalysisDone may
  // use widgets.
  connect(job->Thread, &QThread::finished, this, [this, job] { AnalysisDone(job); });
  Running = job;
  job->Thread->start(QThread::LowPriority);
}

void TfrmEditor::AnalysisDone(const std::shared_ptr<TJob>& job) {
  job->Thread->deleteLater();
  job->Thread = nullptr;
  // Must be empty before StartAnalysis below, which would otherwise just set Pending again.
  Running.reset();
  // A result for a text that has changed since is not shown.
  if (job->Generation == Generation && job->Result && AnalysedGeneration != Generation) {
    // Reached when the text is still the one analysed: a job for edit 7 is dropped once edit 8
    // exists. It is also dropped when Fresh has analysed the same text in the meantime, so the
    // panes are not filled twice.
    Analysis = job->Result;
    AnalysedGeneration = job->Generation;
    RunHandler([this] { ShowAnalysis(); });
  }
  // While the pause is active the user is still typing, and its timeout starts the next analysis.
  if (Pending && !Pause->isActive())
    StartAnalysis();
}

void TfrmEditor::AnalyseNow() { (void)Fresh(); }

// Gives the analysis of the text as it is now, from the last result if that fits, else by
// analysing before it returns. The pointer belongs to Analysis and holds until that is replaced,
// so take it again after anything that lets events run, such as a dialog.
const TCompilation* TfrmEditor::Fresh() {
  if (Analysis && AnalysedGeneration == Generation)
    return Analysis.get();
  // The analysis below covers what the timer was waiting for. A worker still busy with the same
  // text finishes, and AnalysisDone ignores its result.
  Pause->stop();
  const QByteArray bytes = Bytes();
  TCompileOptions options;
  options.NodesPerLeaf = frmOptions ? frmOptions->NodesPerLeaf : 2;
  options.WriteOutput = false;
  TAnalysed result;
  RunWithLargeStack([&] { result = AnalyseGrammar(std::string(bytes.constData(), static_cast<std::size_t>(bytes.size())), options); });
  Analysis = std::move(result);
  AnalysedGeneration = Generation;
  ShowAnalysis();
  return Analysis.get();
}

// Expects Analysis to be set and AnalysedGeneration updated, as the calls below check them. Ends
// in AnalysisShown, after the marks, the list and the outline are in place.
void TfrmEditor::ShowAnalysis() {
  const TSourceText empty;
  MarkFindings(FindingsOf(*Analysis));
  ListFindings(FindingsOf(*Analysis), SourceOf(*Analysis) ? *SourceOf(*Analysis) : empty);
  UpdateOutline();
  ++Shown;
  emit AnalysisShown();
}

void TfrmEditor::MarkFindings(const TDiagnostics& diagnostics) {
  const long length = Text->SendScintilla(Sci::SCI_GETLENGTH);
  for (int indicator : {ErrorIndicator, WarningIndicator}) {
    // Scintilla clears and fills ranges for the current indicator, so each must be selected first.
    Text->SendScintilla(Sci::SCI_SETINDICATORCURRENT, static_cast<unsigned long>(indicator));
    Text->SendScintilla(Sci::SCI_INDICATORCLEARRANGE, 0UL, length);
  }
  Text->markerDeleteAll(ErrorMarker);
  Text->markerDeleteAll(WarningMarker);
  Marked.clear();
  for (const TDiagnostic& finding : diagnostics) {
    if (!finding.HasRange || finding.Severity == TSeverity::Note)
      continue;
    const bool error = finding.Severity == TSeverity::Error;
    long begin = std::min<long>(finding.Range.Begin, length);
    // Keeps end at or after begin and inside the text, so a reversed range becomes a point.
    long end = std::min<long>(std::max(finding.Range.End, finding.Range.Begin), length);
    // A point gets the character after it, or before it at the end.
    if (begin == end) {
      if (end < length)
        ++end;
      else if (begin > 0)
        --begin;
    }
    Text->SendScintilla(Sci::SCI_SETINDICATORCURRENT, static_cast<unsigned long>(error ? ErrorIndicator : WarningIndicator));
    // In an empty text the range stays empty: no squiggle is drawn, but the line still gets its
    // marker.
    if (end > begin)
      Text->SendScintilla(Sci::SCI_INDICATORFILLRANGE, static_cast<unsigned long>(begin), end - begin);
    const long line = Text->SendScintilla(Sci::SCI_LINEFROMPOSITION, static_cast<unsigned long>(begin));
    Text->markerAdd(static_cast<int>(line), error ? ErrorMarker : WarningMarker);
    // Copies what was marked for Dwell, which needs the findings after the caller's list is gone.
    Marked.push_back(finding);
  }
}

void TfrmEditor::ListFindings(const TDiagnostics& diagnostics, const TSourceText& source) {
  Problems->clear();
  // A copy in the same order as the rows, so that the index in FindingRole leads ProblemsMenu back
  // to the finding.
  Listed = diagnostics;
  for (const TDiagnostic& finding : diagnostics) {
    auto* row = new QTreeWidgetItem(Problems);
    // The index comes from the element's distance to the start of the array, so the loop must go
    // by reference: the third finding gets 2.
    row->setData(0, FindingRole, static_cast<int>(&finding - diagnostics.data()));
    row->setText(0, tr(SeverityText(finding.Severity)));
    row->setIcon(0, style()->standardIcon(finding.Severity == TSeverity::Error ? QStyle::SP_MessageBoxCritical
                                                                               : QStyle::SP_MessageBoxWarning));
    if (finding.HasRange) {
      const TLineColumn at = source.Position(finding.Range.Begin);
      row->setText(1, Location(at));
      SetPlace(row, at);
    }
    row->setText(2, QString::fromStdString(finding.Message()));
    if (finding.Warning)
      row->setText(3, QStringLiteral("-W") + QString::fromStdString(std::string(finding.Option())));
    row->setToolTip(2, row->text(2));
    for (const TNote& note : finding.Notes()) {
      auto* child = new QTreeWidgetItem(row);
      // Notes and examples become child rows without a FindingRole; ProblemsMenu climbs to the
      // parent to find one.
      child->setText(0, tr("Note"));
      const TLineColumn at = source.Position(note.Range.Begin);
      child->setText(1, Location(at));
      SetPlace(child, at);
      child->setText(2, QString::fromStdString(note.Message));
      child->setToolTip(2, child->text(2));
    }
    if (!finding.Example().empty()) {
      QStringList tokens;
      for (const std::string& token : finding.Example())
        tokens << QString::fromStdString(token);
      auto* child = new QTreeWidgetItem(row);
      child->setText(0, tr("Example"));
      child->setText(2, tokens.join(' '));
    }
  }
  Problems->expandAll();
  // Counts the findings alone, not the notes and examples under them.
  dockProblems->setWindowTitle(diagnostics.empty() ? tr("Problems") : tr("Problems (%1)").arg(diagnostics.size()));
}

void TfrmEditor::ShowFindings(const TDiagnostics& diagnostics, std::shared_ptr<const TSourceText> source) {
  const TSourceText empty;
  const TSourceText& text = source ? *source : empty;
  ListFindings(diagnostics, text);
  const QByteArray bytes = Bytes();
  // The findings are listed in any case, but marked just when the compiled bytes equal the text in
  // the window. After an edit their offsets would put the marks in the wrong places.
  if (source && std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())) == source->Bytes())
    MarkFindings(diagnostics);
  dockProblems->show();
  dockProblems->raise();
}

// ---------------------------------------------------------------------------
// Navigation

void TfrmEditor::GoToOffset(std::uint32_t offset) {
  const long length = Text->SendScintilla(Sci::SCI_GETLENGTH);
  // An offset past the end, from a list older than the text, goes to the end.
  const auto at = static_cast<unsigned long>(std::min<long>(offset, length));
  Text->SendScintilla(Sci::SCI_GOTOPOS, at);
  const long line = Text->SendScintilla(Sci::SCI_LINEFROMPOSITION, at);
  // Unfolds the line if it is hidden in a fold, so that the cursor is visible.
  Text->SendScintilla(Sci::SCI_ENSUREVISIBLEENFORCEPOLICY, static_cast<unsigned long>(line));
  Text->SendScintilla(Sci::SCI_SCROLLCARET);
  Text->setFocus();
}

void TfrmEditor::JumpTo(QTreeWidgetItem* item) {
  if (!item)
    return;
  // Outline rows carry a byte offset; findings and references carry a line and a column.
  if (item->data(0, BeginRole).isValid()) {
    GoToOffset(item->data(0, BeginRole).toUInt());
    return;
  }
  // Rows without a place, such as an example, do nothing.
  if (!item->data(0, LineRole).isValid())
    return;
  const int line = item->data(0, LineRole).toInt() - 1;
  const int column = item->data(0, ColumnRole).toInt() - 1;
  const long start = Text->SendScintilla(Sci::SCI_POSITIONFROMLINE, static_cast<unsigned long>(std::max(line, 0)));
  const long end = Text->SendScintilla(Sci::SCI_GETLINEENDPOSITION, static_cast<unsigned long>(std::max(line, 0)));
  // Keeps the target on its line when the text has changed since the row was made. For a line from
  // 200 to 210, column 15 means offset 214 and is cut to 210.
  GoToOffset(static_cast<std::uint32_t>(std::clamp<long>(start + column, start, end)));
}

void TfrmEditor::GoToDefinition() {
  const TCompilation* analysis = Fresh();
  const auto caret = static_cast<std::uint32_t>(Text->SendScintilla(Sci::SCI_GETCURRENTPOS));
  const std::optional<TRange> definition = DefinitionAt(*analysis, caret);
  if (!definition)
    return;
  GoToOffset(definition->Begin);
  // The anchor goes to the end and the caret to the beginning, so the name is selected and the
  // cursor stands at its start.
  Text->SendScintilla(Sci::SCI_SETSEL, definition->End, static_cast<long>(definition->Begin));
}

void TfrmEditor::FindReferences() {
  const TCompilation* analysis = Fresh();
  const auto caret = static_cast<std::uint32_t>(Text->SendScintilla(Sci::SCI_GETCURRENTPOS));
  References->clear();
  const TSourceText empty;
  const TSourceText& source = SourceOf(*analysis) ? *SourceOf(*analysis) : empty;
  for (const TRange& range : ReferencesAt(*analysis, caret, true)) {
    auto* row = new QTreeWidgetItem(References);
    const TLineColumn at = source.Position(range.Begin);
    row->setText(0, Location(at));
    SetPlace(row, at);
    // The line comes from the analysed source, so it fits the range; as Fresh has just run, that
    // is also the text in the window.
    const std::string_view line = source.Line(at.Line);
    const QByteArray bytes(line.data(), static_cast<qsizetype>(line.size()));
    row->setText(1, (Text->isUtf8() ? QString::fromUtf8(bytes) : QString::fromLatin1(bytes)).trimmed());
  }
  dockReferences->setWindowTitle(tr("References (%1)").arg(References->topLevelItemCount()));
  dockReferences->show();
  dockReferences->raise();
}

void TfrmEditor::ShowCompletions() {
  const TCompilation* analysis = Fresh();
  const auto caret = static_cast<std::uint32_t>(Text->SendScintilla(Sci::SCI_GETCURRENTPOS));
  // The word before the cursor narrows the list.
  const long start = Text->SendScintilla(Sci::SCI_WORDSTARTPOSITION, static_cast<unsigned long>(caret), 1L);
  // Positions are bytes, so the word is cut from the bytes and decoded afterwards, not cut from a
  // QString.
  const QByteArray typed = Bytes().mid(start, static_cast<qsizetype>(caret) - start);
  const QString prefix = Text->isUtf8() ? QString::fromUtf8(typed) : QString::fromLatin1(typed);
  QStringList items;
  for (const TCompletion& completion : CompletionsAt(*analysis, caret)) {
    const QByteArray bytes = QByteArray::fromStdString(completion.Text);
    const QString item = Text->isUtf8() ? QString::fromUtf8(bytes) : QString::fromLatin1(bytes);
    // Typing "ex" keeps both "Expr" and "exit"; with no word typed each item matches.
    if (item.startsWith(prefix, Qt::CaseInsensitive))
      items << item;
  }
  items.removeDuplicates();
  if (!items.isEmpty())
    Text->showUserList(1, items);
}

void TfrmEditor::UpdateOutline() {
  OutlineTree->clear();
  if (!Analysis)
    return;
  for (const TOutlineItem& entry : Outline(*Analysis)) {
    auto* row = new QTreeWidgetItem(OutlineTree);
    row->setText(0, QString::fromStdString(entry.Name));
    row->setText(1, QString::fromStdString(entry.Detail));
    // Takes the lexer's style numbers, so names have the same colours here as in the text.
    int style = TGrammarLexer::ProductionName;
    QString tip = tr("Production");
    if (entry.Kind == TOutlineItem::TKind::Token) {
      style = TGrammarLexer::TokenName;
      tip = tr("Token");
    } else if (entry.Kind == TOutlineItem::TKind::ScannerRule) {
      // A token's rule, a fragment's, or one of the section's keywords (skip, ignorecase).
      style = entry.Detail == "token"      ? TGrammarLexer::TokenName
              : entry.Detail == "fragment" ? TGrammarLexer::ProductionName
                                           : TGrammarLexer::Keyword;
      tip = tr("Scanner rule");
    }
    row->setToolTip(0, tip);
    row->setForeground(0, Lexer->defaultColor(style));
    // Column 0 gets the place to jump to and the end of the item, column 1 its start. FollowCursor
    // uses the last two to test the whole item and not just its name.
    row->setData(0, BeginRole, entry.NameRange.Begin);
    row->setData(0, EndRole, entry.Range.End);
    row->setData(1, BeginRole, entry.Range.Begin);
  }
  // The rows are new, so the one that holds the cursor must be selected again.
  FollowCursor();
}

void TfrmEditor::UpdateDiagram() {
  Diagram->SetExportFolder(Path.isEmpty() ? QString() : QFileInfo(Path).absolutePath());
  if (!Analysis || !GrammarOf(*Analysis)) {
    Diagram->Clear(tr("The grammar cannot be read: see Problems."));
    return;
  }
  const auto caret = static_cast<std::uint32_t>(Text->SendScintilla(Sci::SCI_GETCURRENTPOS));
  const std::int32_t index = DiagramProductionAt(*GrammarOf(*Analysis), caret);
  if (index < 0) {
    Diagram->Clear(tr("The grammar has no production."));
    return;
  }
  // The cursor moved within the same production of the same analysis. The index alone is not
  // enough: after an edit it may be equal while the production looks different.
  if (Diagram->Production() == index && Diagram->ShownCompilation() == Analysis.get())
    return;
  Diagram->ShowProduction(Analysis, index);
}

void TfrmEditor::FollowCursor() {
  // The offsets of an older analysis no longer fit the cursor, so during typing the diagram stays
  // until the next result.
  if (Analysis && AnalysedGeneration == Generation)
    UpdateDiagram();
  UpdateLightBulb();
  const auto caret = static_cast<std::uint32_t>(Text->SendScintilla(Sci::SCI_GETCURRENTPOS));
  for (int i = 0; i < OutlineTree->topLevelItemCount(); ++i) {
    QTreeWidgetItem* row = OutlineTree->topLevelItem(i);
    // Both ends count as inside, and the first row that fits is taken. With the cursor outside all
    // of them the current row stays.
    if (row->data(1, BeginRole).toUInt() <= caret && caret <= row->data(0, EndRole).toUInt()) {
      // Selecting a row from here must not look like a choice of the user to what listens to the
      // tree.
      const QSignalBlocker block(OutlineTree);
      OutlineTree->setCurrentItem(row);
      OutlineTree->scrollToItem(row);
      return;
    }
  }
}

void TfrmEditor::Dwell(int position, int x, int y) {
  // Scintilla reports a negative position when the pointer is not over text. Results of an older
  // text are not used, as their offsets may have moved.
  if (position < 0 || !Analysis || AnalysedGeneration != Generation)
    return;
  const auto at = static_cast<std::uint32_t>(position);
  std::string text = HoverAt(*Analysis, at);
  // The findings speak just where the symbol under the pointer has nothing to say. A finding
  // without length is widened by one: a point at 12 answers for 12 and 13.
  if (text.empty()) {
    for (const TDiagnostic& finding : Marked)
      if (finding.Range.Begin <= at && at <= std::max(finding.Range.End, finding.Range.Begin + 1))
        text += (text.empty() ? "" : "\n\n") + FindingText(finding);
  }
  if (text.empty())
    return;
  QToolTip::showText(Text->viewport()->mapToGlobal(QPoint(x, y)), QString::fromStdString(text), Text->viewport());
}

bool TfrmEditor::eventFilter(QObject* watched, QEvent* event) {
  if (watched == Text->viewport() && event->type() == QEvent::MouseButtonPress) {
    auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() == Qt::LeftButton && mouse->modifiers() == Qt::NoModifier) {
      bool opened = false;
      RunHandler([&] { opened = LightBulbClicked(mouse->position().toPoint()); });
      // Swallows the press, so Scintilla neither moves the cursor nor selects the line.
      if (opened)
        return true;
    }
    if (mouse->button() == Qt::LeftButton && (mouse->modifiers() & Qt::ControlModifier)) {
      const QPoint at = mouse->position().toPoint();
      // Gives -1 when no character is close to the pointer; the press then takes its normal
      // course.
      const long position = Text->SendScintilla(Sci::SCI_POSITIONFROMPOINTCLOSE, static_cast<unsigned long>(at.x()),
                                                static_cast<long>(at.y()));
      if (position >= 0) {
        // GoToDefinition works from the caret, so it must move to the clicked name first.
        Text->SendScintilla(Sci::SCI_GOTOPOS, static_cast<unsigned long>(position));
        RunHandler([this] { GoToDefinition(); });
        return true;
      }
    }
  }
  // The input fields pass on an Escape they do not use, and it reaches the bar here. Clicking the
  // button by code keeps one way of closing.
  if (watched == FindBar && event->type() == QEvent::KeyPress &&
      static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
    btnFindClose->click();
    return true;
  }
  return QMainWindow::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------
// Rename and quick fixes

void TfrmEditor::ApplyEdits(const std::vector<TTextEdit>& edits) {
  Text->beginUndoAction();
  // Works from the last edit to the first, so that a replacement does not move the ranges still to
  // come; edits must therefore be in ascending order and must not overlap. With edits at 5 and 20,
  // a longer text at 20 leaves 5 where it was. The surrounding undo action makes them one step.
  for (auto it = edits.rbegin(); it != edits.rend(); ++it) {
    Text->SendScintilla(Sci::SCI_SETTARGETRANGE, static_cast<unsigned long>(it->Range.Begin),
                        static_cast<long>(it->Range.End));
    Text->SendScintilla(Sci::SCI_REPLACETARGET, static_cast<unsigned long>(it->Text.size()), it->Text.data());
  }
  Text->endUndoAction();
}

void TfrmEditor::RenameSymbol() {
  const auto caret = static_cast<std::uint32_t>(Text->SendScintilla(Sci::SCI_GETCURRENTPOS));
  // Analyses first if needed, so the caret is looked up in the present text.
  const std::optional<TSymbolAt> target = RenameTargetAt(*Fresh(), caret);
  if (!target) {
    QMessageBox::information(this, tr("Rename"), tr("Put the cursor on the name of a token or a production."));
    return;
  }
  const QString kind = target->Kind == TSymbolAt::TKind::Token      ? tr("token")
                       : target->Kind == TSymbolAt::TKind::Fragment ? tr("fragment")
                                                                     : tr("production");
  const QString old = QString::fromStdString(target->Name);
  bool ok = false;
  const QString name = QInputDialog::getText(this, tr("Rename"), tr("New name of the %1 %2:").arg(kind, old),
                                             QLineEdit::Normal, old, &ok);
  if (!ok)
    return;
  // The analysis of the text as it is now: the dialog let other work run.
  const TRename rename = RenameAt(*Fresh(), caret, name.toStdString());
  // A refusal carries its reason and leaves the text untouched.
  if (!rename.Refusal.empty()) {
    QMessageBox::warning(this, tr("Rename"), tr("%1 cannot be renamed to %2: %3.")
                                                 .arg(old, name, QString::fromStdString(rename.Refusal)));
    return;
  }
  ApplyEdits(rename.Edits);
}

void TfrmEditor::ApplyFix(const TFix& fix) {
  ApplyEdits(fix.Edits);
  if (fix.Kind != TFixKind::Extract || fix.Edits.empty())
    return;
  // The call of the new production stands where the selection was: the
  // rename starts there, once the menu is gone.
  const auto begin = static_cast<unsigned long>(fix.Edits.front().Range.Begin);
  // Edits apply from the back, so the first one keeps its start: if it replaced 40 to 60 with 4
  // bytes, the call now runs from 40 to 44. This takes the first edit of an Extract to be the
  // call.
  const auto end = static_cast<long>(begin + fix.Edits.front().Text.size());
  Text->SendScintilla(Sci::SCI_SETSEL, begin, end);
  // Read after the edits, which raised it. A further change before the timer fires makes the
  // values differ, and the rename does not open.
  const std::uint64_t generation = Generation;
  QTimer::singleShot(0, this, [this, generation] {
    if (generation == Generation)
      RunHandler([this] { RenameSymbol(); });
  });
}

int TfrmEditor::AddFixes(QMenu* menu, const std::vector<const TDiagnostic*>& findings, const TCompilation& analysis,
                         const TRange* selection) {
  // An entry chosen after a later edit does nothing, since its offsets would no longer fit.
  const std::uint64_t generation = Generation;
  std::vector<std::vector<TTextEdit>> added;  // the same edits for several findings are one entry
  int count = 0;
  const auto add = [&](const TFix& fix) {
    if (std::find(added.begin(), added.end(), fix.Edits) != added.end())
      return;
    added.push_back(fix.Edits);
    QAction* action = menu->addAction(QString::fromStdString(fix.Title));
    // The first preferred fix becomes the default entry; later ones do not replace it.
    if (fix.Preferred && !menu->defaultAction())
      menu->setDefaultAction(action);
    // The fix is captured by value, because the analysis it came from may be replaced while the
    // menu is open.
    connect(action, &QAction::triggered, this, [this, fix, generation] {
      if (generation == Generation)
        ApplyFix(fix);
    });
    ++count;
  };
  for (const TDiagnostic* finding : findings)
    for (const TFix& fix : FixesFor(analysis, *finding))
      add(fix);
  if (selection) {
    const std::vector<TFix> rewrites = RewritesAt(analysis, *selection);
    // The separator stands between fixes and rewrites, so it is needed just when both are there.
    if (count > 0 && !rewrites.empty())
      menu->addSeparator();
    for (const TFix& fix : rewrites)
      add(fix);
  }
  return count;
}

void TfrmEditor::PopupFixes(const std::vector<const TDiagnostic*>& findings, const TCompilation& analysis, QPoint at,
                            const TRange* selection) {
  auto* menu = new QMenu(this);
  menu->setObjectName("QuickFixMenu");
  menu->setAccessibleName(tr("Quick fixes"));
  // popup() returns at once, so the menu must outlive this method; it deletes itself when it
  // closes.
  menu->setAttribute(Qt::WA_DeleteOnClose);
  if (AddFixes(menu, findings, analysis, selection) == 0) {
    delete menu;
    QToolTip::showText(at, tr("No quick fix here"), this);
    return;
  }
  menu->popup(at);
}

// The pointers lead into analysis and are good as long as it lives. With onLine a finding counts
// if it starts on the caret's line; otherwise the caret must touch its range, so 10 to 14 answers
// for the carets 10 to 14, ends included.
std::vector<const TDiagnostic*> TfrmEditor::FindingsAtCaret(const TCompilation& analysis, bool onLine) const {
  const auto caret = static_cast<std::uint32_t>(Text->SendScintilla(Sci::SCI_GETCURRENTPOS));
  const long line = Text->SendScintilla(Sci::SCI_LINEFROMPOSITION, static_cast<unsigned long>(caret));
  std::vector<const TDiagnostic*> here;
  for (const TDiagnostic& finding : FindingsOf(analysis)) {
    if (!finding.HasRange || finding.Severity == TSeverity::Note)
      continue;
    if (onLine ? Text->SendScintilla(Sci::SCI_LINEFROMPOSITION, static_cast<unsigned long>(finding.Range.Begin)) == line
               : finding.Range.Begin <= caret && caret <= std::max(finding.Range.End, finding.Range.Begin))
      here.push_back(&finding);
  }
  return here;
}

// The start is the smaller position whichever way the text was selected; without a selection both
// are the caret.
TRange TfrmEditor::Selection() const {
  return {static_cast<std::uint32_t>(Text->SendScintilla(Sci::SCI_GETSELECTIONSTART)),
          static_cast<std::uint32_t>(Text->SendScintilla(Sci::SCI_GETSELECTIONEND))};
}

void TfrmEditor::ShowQuickFixes() {
  const TCompilation* analysis = Fresh();
  const auto caret = static_cast<std::uint32_t>(Text->SendScintilla(Sci::SCI_GETCURRENTPOS));
  const long x = Text->SendScintilla(Sci::SCI_POINTXFROMPOSITION, 0UL, static_cast<long>(caret));
  // One line height is added, so the menu opens below the caret's line and does not cover it.
  const long y = Text->SendScintilla(Sci::SCI_POINTYFROMPOSITION, 0UL, static_cast<long>(caret)) +
                 Text->SendScintilla(Sci::SCI_TEXTHEIGHT, 0UL);
  const TRange selection = Selection();
  PopupFixes(FindingsAtCaret(*analysis, false), *analysis,
             Text->viewport()->mapToGlobal(QPoint(static_cast<int>(x), static_cast<int>(y))), &selection);
}

void TfrmEditor::TextMenu(QPoint at) {
  QMenu* menu = Text->createStandardContextMenu();
  if (!menu)
    return;
  menu->setObjectName("TextMenu");
  menu->setAttribute(Qt::WA_DeleteOnClose);
  const TCompilation* analysis = Fresh();
  const TRange selection = Selection();
  // A helper menu that is not shown itself. It stays a child of menu, because inserting an action
  // elsewhere does not change its owner: the entries live until the menu goes.
  auto* fixes = new QMenu(menu);
  if (AddFixes(fixes, FindingsAtCaret(*analysis, false), *analysis, &selection) > 0) {
    // Inserting each entry before the same first action keeps their order and puts them on top.
    // With an empty menu first is null, and the actions are appended.
    QAction* first = menu->actions().isEmpty() ? nullptr : menu->actions().front();
    const QList<QAction*> actions = fixes->actions();
    for (QAction* action : actions)
      menu->insertAction(first, action);
    menu->insertSeparator(first);
  }
  menu->popup(Text->viewport()->mapToGlobal(at));
}

void TfrmEditor::UpdateLightBulb() {
  Text->markerDeleteAll(FixMarker);
  // Runs on each cursor move, so it makes do with the analysis at hand and does not ask Fresh for
  // one.
  if (!Analysis || AnalysedGeneration != Generation)
    return;
  for (const TDiagnostic* finding : FindingsAtCaret(*Analysis, true))
    if (!FixesFor(*Analysis, *finding).empty()) {
      const auto begin = static_cast<unsigned long>(finding->Range.Begin);
      const long line = Text->SendScintilla(Sci::SCI_LINEFROMPOSITION, begin);
      Text->markerAdd(static_cast<int>(line), FixMarker);
      // One bulb is enough: the first finding on the line that has a fix gets it.
      return;
    }
}

bool TfrmEditor::LightBulbClicked(QPoint at) {
  // The symbol margin begins where the line numbers end. With widths of 40 and 14 it covers x from
  // 40 to 53.
  const long left = Text->SendScintilla(Sci::SCI_GETMARGINWIDTHN, 0UL);
  const long right = left + Text->SendScintilla(Sci::SCI_GETMARGINWIDTHN, 1UL);
  if (at.x() < left || at.x() >= right)
    return false;
  const long height = std::max(1L, Text->SendScintilla(Sci::SCI_TEXTHEIGHT, 0UL));
  const long visible = Text->SendScintilla(Sci::SCI_GETFIRSTVISIBLELINE) + at.y() / height;
  const long line = Text->SendScintilla(Sci::SCI_DOCLINEFROMVISIBLE, static_cast<unsigned long>(visible));
  if (!(Text->markersAtLine(static_cast<int>(line)) & (1U << FixMarker)) || !Analysis ||
      AnalysedGeneration != Generation)
    return false;
  const TRange selection = Selection();
  const long y = Text->SendScintilla(Sci::SCI_POINTYFROMPOSITION, 0UL,
                                     Text->SendScintilla(Sci::SCI_POSITIONFROMLINE, static_cast<unsigned long>(line))) +
                 height;
  const QPoint below = Text->viewport()->mapToGlobal(QPoint(static_cast<int>(right), static_cast<int>(y)));
  // UpdateLightBulb places the bulb on the caret's line, so the findings of that line are the ones
  // it stands for.
  PopupFixes(FindingsAtCaret(*Analysis, true), *Analysis, below, &selection);
  return true;
}

void TfrmEditor::ProblemsMenu(QPoint at) {
  QTreeWidgetItem* item = Problems->itemAt(at);
  while (item && item->parent())
    item = item->parent();
  if (!item || !item->data(0, FindingRole).isValid())
    return;
  const auto index = static_cast<std::size_t>(item->data(0, FindingRole).toInt());
  if (index >= Listed.size())
    return;
  // The finding as the analysis of the current text has it, if it does: a
  // compilation's findings may be of the file on disk.
  const TDiagnostic shown = Listed[index];
  const QPoint global = Problems->viewport()->mapToGlobal(at);
  const TCompilation* analysis = Fresh();
  // Matches by range, warning and message, since an index into the old list says nothing about the
  // new one. A finding that the present text no longer has gets no menu.
  for (const TDiagnostic& finding : FindingsOf(*analysis))
    if (finding.Range == shown.Range && finding.Warning == shown.Warning && finding.Message() == shown.Message()) {
      PopupFixes({&finding}, *analysis, global);
      return;
    }
  QToolTip::showText(global, tr("No quick fix here"), this);
}

// ---------------------------------------------------------------------------
// Find and replace

void TfrmEditor::ShowFind(bool replace) {
  // A selection within one line becomes the search text; one that spans lines does not fit the
  // field and is left alone.
  if (Text->hasSelectedText() && !Text->selectedText().contains('\n'))
    ebFind->setText(Text->selectedText());
  FindBar->show();
  if (replace && !ebFind->text().isEmpty())
    ebReplace->setFocus();
  else
    ebFind->setFocus();
  ebFind->selectAll();
}

bool TfrmEditor::FindNext() {
  if (ebFind->text().isEmpty())
    return false;
  // A plain search that ignores case, matches parts of words, and goes forward from the cursor,
  // round the end to the start. The field turns red when nothing is found.
  const bool found = Text->findFirst(ebFind->text(), false, false, false, true, true);
  ebFind->setStyleSheet(found ? QString() : QStringLiteral("background: #ffd0d0"));
  return found;
}

void TfrmEditor::ReplaceOne() {
  // Replaces just a selection that is itself a match, compared without case as in FindNext. The
  // first click therefore only finds; the next one replaces and moves on.
  if (Text->hasSelectedText() && Text->selectedText().compare(ebFind->text(), Qt::CaseInsensitive) == 0)
    Text->replaceSelectedText(ebReplace->text());
  FindNext();
}

void TfrmEditor::ReplaceAll() {
  if (ebFind->text().isEmpty())
    return;
  // Scintilla searches bytes, so both texts must be encoded the way the buffer is.
  const QByteArray find = Text->isUtf8() ? ebFind->text().toUtf8() : ebFind->text().toLatin1();
  const QByteArray with = Text->isUtf8() ? ebReplace->text().toUtf8() : ebReplace->text().toLatin1();
  // No flags means ignoring case, in line with FindNext.
  Text->SendScintilla(Sci::SCI_SETSEARCHFLAGS, 0UL);
  Text->beginUndoAction();
  long start = 0;
  for (;;) {
    // Set anew each round: the search narrows the target to its match, and the replacement changes
    // the length of the text.
    Text->SendScintilla(Sci::SCI_SETTARGETRANGE, static_cast<unsigned long>(start), Text->SendScintilla(Sci::SCI_GETLENGTH));
    const long at = Text->SendScintilla(Sci::SCI_SEARCHINTARGET, static_cast<unsigned long>(find.size()), find.constData());
    if (at < 0)
      break;
    const long written = Text->SendScintilla(Sci::SCI_REPLACETARGET, static_cast<unsigned long>(with.size()), with.constData());
    // Goes on behind the text just written, so a replacement that contains the search text is not
    // found again. Replacing "a" with "aa" in "aba" matches at 0, then at 3, and ends with
    // "aabaa".
    start = at + written;
  }
  Text->endUndoAction();
}

void TfrmEditor::CompileClick() {
  // A cancelled or failed save stops here, so the compile does not run on a file that lacks the
  // latest edits.
  if (IsModified() && !Save())
    return;
  if (frmMain)
    frmMain->Compile();
}
