// The main window: its controls, the compile command and its log, the
// general handler, help and about.
#include <Qsci/qsciscintilla.h>

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "AboutSimple.h"
#include "Editor.h"
#include "Main.h"
#include "ModalAnswers.h"
#include "Optn.h"
#include "Utils.h"
#include "UtilsGui.h"

namespace {

// The line ends are CRLF on purpose: WriteGrammar() writes these bytes untranslated, and
// editGrammarShowsEditor() compares the editor's bytes with this text, so a line end changed on
// loading would show up there.
const char* const GoodGrammar = "tokens\r\n"
                                "  NUM 'n'\r\n"
                                "  PLUS '+'\r\n"
                                "grammar\r\n"
                                "  Sum -> NUM ( PLUS NUM )* ;\r\n";

// Four lines as the pane returns them after one successful run on an empty log. The fourth is
// blank, which is why the text ends in two newlines.
const char* const DoneLog = "Parsing...\nGenerating code...\nDone.\n\n";

// Holds every compilation on its worker thread until released (or ten
// seconds have passed, so that a failing test does not hang).
class THeldCompilation {
public:
  // The hook is a static member of TfrmMain and captures this, so the object has to outlive the
  // compilation it holds. The wait polls in 5 ms steps, at most 2000 of them, which gives the ten
  // seconds.
  THeldCompilation() {
    TfrmMain::CompileHook = [this] {
      for (int i = 0; i < 2000 && !Released; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    };
  }
  // Clearing the hook keeps compilations of later tests from calling into a destroyed object.
  ~THeldCompilation() { TfrmMain::CompileHook = nullptr; }
  void Release() { Released = true; }

private:
  // Atomic because the test sets it from a timer on the GUI thread while the worker thread polls
  // it.
  std::atomic<bool> Released{false};
};

// Counts the paint events of a widget.
class TPaintCounter : public QObject {
public:
  int Count = 0;

protected:
  // The result of the base class is passed on, so the event is counted but not consumed and the
  // watched widget still paints itself.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint)
      ++Count;
    return QObject::eventFilter(watched, event);
  }
};

// Presses the given button of the next message box and keeps its text.
void AnswerBox(TModalAnswers& answers, QMessageBox::StandardButton button, QString* text = nullptr) {
  // The answer runs later, while the box is open, so the string behind text must still exist then.
  // A widget that is not a message box, or that lacks the button, is closed so that the modal call
  // returns instead of blocking the test; text then stays unset and a caller that compares it
  // fails.
  answers.Add([button, text](QWidget* widget) {
    auto* box = qobject_cast<QMessageBox*>(widget);
    if (!box || !box->button(button)) {
      widget->close();
      return;
    }
    // The text is copied before the click because the click ends the box.
    if (text)
      *text = box->text();
    box->button(button)->click();
  });
}

} // namespace

// Records the URLs that the desktop is asked to open, instead of opening them.
class TUrlRecorder : public QObject {
  Q_OBJECT
public:
  QList<QUrl> Opened;
public slots:
  // QDesktopServices finds this by the name given to setUrlHandler(), so it must remain a slot
  // called "open" that takes one QUrl.
  void open(const QUrl& url) { Opened.append(url); }
};

// Qt Test calls init() before and cleanup() after each test function, and for each data row of
// one, so a test starts with a new window, new option and about forms and empty folders. Functions
// ending in _data supply the rows for the test of the same name. The tests reach the program
// through the global form pointers that init() sets.
class TestMain : public QObject {
  Q_OBJECT

private:
  // Opened without the Text flag, so the bytes reach the disk unchanged and an existing file is
  // replaced. The name may hold subfolders, but they must exist already. Failure aborts with
  // qFatal() because QVERIFY returns without a value and cannot be used in a function that returns
  // one.
  QString WriteGrammar(const QString& name, const QByteArray& text) {
    const QString path = Files->filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size())
      qFatal("cannot write %s", qPrintable(path));
    return path;
  }

  // Sets the options in memory, past the dialog, and so must run before the compilation or editor
  // call that reads them. The fields are byte strings, hence the conversion with the file system's
  // encoding.
  void UseFiles(const QString& input, const QString& parser) {
    frmOptions->InputFile = QFile::encodeName(input).toStdString();
    frmOptions->ParserFile = QFile::encodeName(parser).toStdString();
    frmOptions->NodesPerLeaf = 2;
  }

  QString Log() const { return Window->Memo1->toPlainText(); }

  std::unique_ptr<QTemporaryDir> Config;
  std::unique_ptr<QTemporaryDir> Files;
  // Declared after the folders, so it would also be destroyed before them, while the files its
  // forms refer to still exist.
  std::unique_ptr<TfrmMain> Window;

private slots:
  void init() {
    Config = std::make_unique<QTemporaryDir>();
    Files = std::make_unique<QTemporaryDir>();
    QVERIFY(Config->isValid() && Files->isValid());
    // Set before the window and the options form are built, so that settings kept under this
    // folder are read from and written to a temporary one instead of the configuration of the user
    // running the tests.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(Config->path()));
    Window = std::make_unique<TfrmMain>();
    frmMain = Window.get();
    // Both forms get the main window as parent and are never deleted here; cleanup() destroys the
    // window and then only clears the pointers.
    frmOptions = new TfrmOptions(frmMain);
    frmAbout = new TfrmAbout(frmMain);
    Window->show();
    // Mouse clicks, visibility checks and the counting of paint events need a window that is
    // really on the screen.
    QVERIFY(QTest::qWaitForWindowExposed(Window.get()));
  }

  void cleanup() {
    // Unsaved edits a test left in the editor are dropped without a prompt.
    if (frmEditor)
      frmEditor->Text->setModified(false);
    Window.reset();
    // Unlike the three pointers below, this one is not reset here: it has to become null by itself
    // when the main window, its parent, is destroyed. editGrammarShowsEditor() relies on starting
    // without an editor.
    QCOMPARE(frmEditor, nullptr);
    frmMain = nullptr;
    frmOptions = nullptr;
    frmAbout = nullptr;
  }

  // Captions, menu texts and hints, by object name.
  void texts_data() {
    // The property is looked up by name at run time, which lets one test cover different classes:
    // menus carry their caption in "title", actions in "text", and the tool buttons are checked by
    // "toolTip".
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("property");
    QTest::addColumn<QString>("expected");
    QTest::newRow("window") << "frmMain" << QByteArray("windowTitle") << "Korvane";
    QTest::newRow("File1") << "File1" << QByteArray("title") << "&File";
    QTest::newRow("miEditGrammar") << "miEditGrammar" << QByteArray("text") << "&Edit Grammar";
    QTest::newRow("miExit") << "miExit" << QByteArray("text") << "&Exit";
    QTest::newRow("Project1") << "Project1" << QByteArray("title") << "&Project";
    QTest::newRow("miOptions") << "miOptions" << QByteArray("text") << "&Options...";
    QTest::newRow("Run1") << "Run1" << QByteArray("title") << "&Run";
    QTest::newRow("Compile1") << "Compile1" << QByteArray("text") << "&Compile";
    QTest::newRow("Help1") << "Help1" << QByteArray("title") << "&Help";
    QTest::newRow("miHelp") << "miHelp" << QByteArray("text") << "Korvane &Help";
    QTest::newRow("miAbout") << "miAbout" << QByteArray("text") << "&About";
    QTest::newRow("tbtnOptns") << "tbtnOptns" << QByteArray("toolTip") << "Project Options";
    QTest::newRow("tbtnRun") << "tbtnRun" << QByteArray("toolTip") << "Compile";
    QTest::newRow("btnHelp") << "btnHelp" << QByteArray("toolTip") << "Korvane Help";
    QTest::newRow("Memo1 starts empty") << "Memo1" << QByteArray("plainText") << "";
  }
  void texts() {
    QFETCH(QString, name);
    QFETCH(QByteArray, property);
    QFETCH(QString, expected);
    // findChild() searches only below the object it is called on, so the window itself has to be
    // picked separately.
    QObject* object = name == "frmMain" ? Window.get() : Window->findChild<QObject*>(name);
    QVERIFY2(object, qPrintable(name));
    QCOMPARE(object->property(property.constData()).toString(), expected);
  }

  void menusInOrderWithoutShortcuts() {
    QStringList menus;
    for (QAction* action : Window->findChild<QMenuBar*>("MainMenu1")->actions())
      menus << action->menu()->objectName();
    QCOMPARE(menus, QStringList({"File1", "Project1", "Run1", "Help1"}));

    // An action with a shortcut adds the marker "shortcut!" after its own name, so one list
    // comparison checks both the order and the absence of shortcuts. The File menu gives
    // "miEditGrammar", "shortcut!", "N2", "miExit"; an unexpected shortcut would add another entry
    // and fail the comparison.
    const auto items = [this](const char* menu) {
      QStringList names;
      for (QAction* action : Window->findChild<QMenu*>(menu)->actions()) {
        names << action->objectName();
        if (!action->shortcut().isEmpty())
          names << "shortcut!";
      }
      return names;
    };
    // Edit Grammar, the one item with a shortcut (Ctrl+E), above Exit.
    QCOMPARE(items("File1"), QStringList({"miEditGrammar", "shortcut!", "N2", "miExit"}));
    QCOMPARE(Window->miEditGrammar->shortcut(), QKeySequence("Ctrl+E"));
    QVERIFY(Window->N2->isSeparator());
    QCOMPARE(items("Project1"), QStringList({"miOptions"}));
    QCOMPARE(items("Run1"), QStringList({"Compile1"}));
    QCOMPARE(items("Help1"), QStringList({"miHelp", "N1", "miAbout"}));
    QVERIFY(Window->N1->isSeparator());

    // Images: options, compile and help; none for Exit and About.
    QVERIFY(!Window->miOptions->icon().isNull());
    QVERIFY(!Window->Compile1->icon().isNull());
    QVERIFY(!Window->miHelp->icon().isNull());
    QVERIFY(Window->miExit->icon().isNull());
    QVERIFY(Window->miAbout->icon().isNull());
  }

  void toolBarInOrder() {
    auto* bar = Window->findChild<QToolBar*>("ToolBar1");
    QVERIFY(bar);
    QStringList names;
    for (QAction* action : bar->actions()) {
      QWidget* widget = bar->widgetForAction(action);
      // The buttons are widgets placed on the bar, so their names come from the widget; a
      // separator is named by its action and gets a "|" to tell it apart, as in "ToolButton1|".
      names << (action->isSeparator() ? action->objectName() + "|" : widget->objectName());
    }
    QCOMPARE(names, QStringList({"tbtnOptns", "ToolButton1|", "tbtnRun", "ToolButton2|", "btnHelp"}));
    for (QToolButton* button : {Window->tbtnOptns, Window->tbtnRun, Window->btnHelp}) {
      QVERIFY(!button->icon().isNull());
      QCOMPARE(button->toolButtonStyle(), Qt::ToolButtonIconOnly);
    }
    QVERIFY(Window->findChild<QStatusBar*>("StatusBar1"));
    QVERIFY(Window->StatusBar1->currentMessage().isEmpty());
  }

  void logPaneLooks() {
    QPlainTextEdit* memo = Window->findChild<QPlainTextEdit*>("Memo1");
    QVERIFY(memo);
    QCOMPARE(memo->palette().color(QPalette::Base), QColor(Qt::black));
    QCOMPARE(memo->palette().color(QPalette::Text), QColor(Qt::white));
    // The pane accepts typing, which logKeepsEarlierLinesAndTypedText() depends on.
    QVERIFY(!memo->isReadOnly());
    QCOMPARE(memo->lineWrapMode(), QPlainTextEdit::WidgetWidth);
    QCOMPARE(memo->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    QCOMPARE(memo->verticalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
    QCOMPARE(memo->font().family(), QString("Courier New"));
    // The size is set in pixels, not points, so it does not vary with the screen's resolution
    // setting.
    QCOMPARE(memo->font().pixelSize(), 12);
  }

  // A compilation from the menu or the tool button appends its lines; each
  // kind of failure its own sequence. "<in>" stands for the grammar's path.
  void compile_data() {
    QTest::addColumn<QByteArray>("grammar");
    QTest::addColumn<bool>("fromMenu");
    QTest::addColumn<QStringList>("expected");
    const QStringList done{"Parsing...", "Generating code...", "Done.", ""};
    QTest::newRow("success, menu") << QByteArray(GoodGrammar) << true << done;
    QTest::newRow("success, tool button") << QByteArray(GoodGrammar) << false << done;
    // A null array, as opposed to an empty one, tells compile() not to write a grammar file at
    // all.
    QTest::newRow("missing grammar file")
        << QByteArray() << true
        << QStringList{"Parsing...",
                       "Unable to open input file \"<in>\" for scanning.  File \"<in>\" does not exist.", ""};
    // The log repeats the offending source line and marks the place beneath it: seven carets for
    // the seven letters of "grammar".
    QTest::newRow("syntax error") << QByteArray("grammar\r\n") << false
                                  << QStringList{"Parsing...", "Syntax error on line 1:", "", "grammar",
                                                 "^^^^^^^", ""};
    // This fault is found before any code is written, so "Generating code..." is missing from the
    // expected lines.
    QTest::newRow("left recursion")
        << QByteArray("tokens\r\n  a 'a'\r\ngrammar\r\n  P -> P a ;\r\n") << true
        << QStringList{"Parsing...", "Production 'P' is left-recursive.", ""};
    // The undefined Q is noticed only after "Generating code..." was logged. The output is already
    // being produced then, which makes this the row that best tests whether the previous parser
    // file survives.
    QTest::newRow("fault while writing code")
        << QByteArray("tokens\r\n  a 'a'\r\ngrammar\r\n  P -> a Q ;\r\n") << false
        << QStringList{"Parsing...", "Generating code...", "Semantic error - undefined production 'Q'.", ""};
  }
  void compile() {
    QFETCH(QByteArray, grammar);
    QFETCH(bool, fromMenu);
    QFETCH(QStringList, expected);
    const QString input =
        grammar.isNull() ? Files->filePath("missing.grm") : WriteGrammar("calc.grm", grammar);
    const QString output = Files->filePath("parser.pas");
    UseFiles(input, output);
    {
      // The inner block closes the file, and so flushes it, before the compilation deals with the
      // same path.
      QFile previous(output);
      QVERIFY(previous.open(QIODevice::WriteOnly | QIODevice::Truncate));
      previous.write("previous output");
    }
    // No answer is queued, so a message box would count as unexpected: faults in the grammar
    // belong in the log only.
    TModalAnswers answers;

    // Triggering the action returns only when the compilation has finished, although the work is
    // done on another thread. The checks can therefore read the log and the file at once, without
    // waiting.
    if (fromMenu)
      Window->Compile1->trigger();
    else
      QTest::mouseClick(Window->tbtnRun, Qt::LeftButton);

    // Replaces both places where the message for a missing file names the path.
    expected.replaceInStrings("<in>", input);
    // Each logged line ends in a newline, while join() puts them only between lines, so one is
    // added. For a success, "Done." and the blank last entry become "Done.\n\n".
    QCOMPARE(Log(), expected.join('\n') + '\n');
    QCOMPARE(answers.Unexpected, 0);
    // A failed compilation keeps the previous parser file as it was.
    QFile written(output);
    QVERIFY(written.open(QIODevice::ReadOnly));
    const QByteArray bytes = written.readAll();
    // The expected log also decides what the output must hold: generated code after "Done.",
    // otherwise the bytes written above.
    if (expected.contains("Done."))
      QVERIFY(bytes.contains("function TParser."));
    else
      QCOMPARE(bytes, QByteArray("previous output"));
  }

  void logKeepsEarlierLinesAndTypedText() {
    UseFiles(WriteGrammar("calc.grm", GoodGrammar), Files->filePath("parser.pas"));
    Window->Compile1->trigger();
    // The typed text lands behind the log because a compilation leaves the caret at the end. The
    // note has no line end of its own, and the next compilation must still start on a new line.
    QTest::keyClicks(Window->Memo1, "my note");
    Window->Compile1->trigger();
    QCOMPARE(Log(), QString("Parsing...\nGenerating code...\nDone.\n\nmy note\n"
                            "Parsing...\nGenerating code...\nDone.\n\n"));
  }

  // The newest line stays in view, however long the log grows and wherever
  // the user scrolled to.
  void newestLineStaysInView() {
    UseFiles(WriteGrammar("calc.grm", GoodGrammar), Files->filePath("parser.pas"));
    QScrollBar* bar = Window->Memo1->verticalScrollBar();
    // Fifteen successful runs of four lines each make 60 lines, meant to be more than the pane can
    // show.
    for (int i = 0; i < 15; ++i)
      Window->Compile1->trigger();
    // The scroll bar may appear only after pending layout events were handled, so this retries
    // instead of checking once.
    QTRY_VERIFY(bar->isVisible());
    QVERIFY(bar->maximum() > 0);
    QCOMPARE(bar->value(), bar->maximum());
    // Stands for a user who scrolled back to the top before the next compilation.
    bar->setValue(0);
    Window->Compile1->trigger();
    QCOMPARE(bar->value(), bar->maximum());
    // The position is checked before and after the pending events, since a layout done late could
    // still move the view away from the end.
    QCoreApplication::processEvents();
    QCOMPARE(bar->value(), bar->maximum());
    // The last line holds the caret, so the newest log line is just above it.
    const QRect caret = Window->Memo1->cursorRect();
    QVERIFY(Window->Memo1->viewport()->rect().contains(caret));
  }

  // The output file cannot be created: the error box shows the failure,
  // nothing is logged, and the program goes on.
  void outputFileCannotBeCreated() {
    const QString input = WriteGrammar("calc.grm", GoodGrammar);
    // The folder is never created, so opening the file fails whatever rights the account has.
    const QString output = Files->filePath("no such folder/parser.pas");
    UseFiles(input, output);
    TModalAnswers answers;
    // The answer is queued first because the click below does not return until the box has been
    // closed.
    answers.AddBoxOk();

    QTest::mouseClick(Window->tbtnRun, Qt::LeftButton);

    QCOMPARE(answers.Count(), 1);
    const TBoxSeen& box = answers.Boxes.constFirst();
    QCOMPARE(box.Icon, QMessageBox::Critical);
    QCOMPARE(box.Buttons, 1);
    QCOMPARE(box.ButtonText, QString("OK"));
    QVERIFY2(box.Text.contains(output), qPrintable(box.Text));
    QCOMPARE(Log(), QString());
    QCOMPARE(answers.Unexpected, 0);

    // A second run in the same window shows that the failure left nothing behind that blocks
    // compiling, such as a disabled command.
    UseFiles(input, Files->filePath("parser.pas"));
    Window->Compile1->trigger();
    QCOMPARE(Log(), QString("Parsing...\nGenerating code...\nDone.\n\n"));
  }

  // A failure after the log lines (the output cannot be written out when it
  // is closed) still leaves every line in the pane, and then shows the box.
  void failureAfterLogLinesKeepsThem() {
    // On Linux this device can be opened, but writing to it fails as if the disk were full. With
    // buffered output the error comes up only when the data is flushed, which is after the log
    // lines were produced.
    if (!QFile::exists("/dev/full"))
      QSKIP("needs /dev/full");
    UseFiles(WriteGrammar("calc.grm", GoodGrammar), "/dev/full");
    TModalAnswers answers;
    answers.AddBoxOk();

    Window->Compile1->trigger();

    QCOMPARE(Log(), QString("Parsing...\nGenerating code...\nDone.\n\n"));
    QCOMPARE(answers.Count(), 1);
    QCOMPARE(answers.Boxes.constFirst().Icon, QMessageBox::Critical);
    QVERIFY2(answers.Boxes.constFirst().Text.contains("/dev/full"), qPrintable(answers.Boxes.constFirst().Text));
  }

  // There is no readme.htm beside the test program.
  void helpWithoutDocument_data() {
    QTest::addColumn<bool>("fromMenu");
    QTest::newRow("menu") << true;
    QTest::newRow("tool button") << false;
  }
  void helpWithoutDocument() {
    QFETCH(bool, fromMenu);
    const QString path = QString::fromStdString(GetExeDir()) + "/readme.htm";
    // Guards the test's own premise: with a document there, the call would hand it to the desktop
    // and no error box would appear.
    QVERIFY(!QFile::exists(path));
    TModalAnswers answers;
    answers.AddBoxOk();

    if (fromMenu)
      Window->miHelp->trigger();
    else
      QTest::mouseClick(Window->btnHelp, Qt::LeftButton);

    QCOMPARE(answers.Count(), 1);
    QCOMPARE(answers.Boxes.constFirst().Text, "Unable to show html file '" + path + "'.");
    QCOMPARE(answers.Boxes.constFirst().Icon, QMessageBox::Critical);
    QCOMPARE(Log(), QString());
  }

  // ShowHtmlFile hands a readable file to the desktop and refuses anything else.
  void showHtmlFile_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("opens");
    QTest::newRow("readable file") << "file" << true;
    QTest::newRow("missing file") << "missing" << false;
    QTest::newRow("folder") << "folder" << false;
  }
  void showHtmlFile() {
    QFETCH(QString, kind);
    QFETCH(bool, opens);
    // The space in the name makes sure that the path survives the conversion to a URL; the check
    // below expects what QUrl::fromLocalFile() makes of it.
    QString path = Files->filePath("Read Me.htm");
    if (kind == "file")
      WriteGrammar("Read Me.htm", "<html></html>");
    else if (kind == "folder")
      QVERIFY(QDir(Files->path()).mkdir("Read Me.htm"));
    TUrlRecorder desktop;
    // Routes URLs of the file scheme to the recorder, so no browser is started during the test.
    QDesktopServices::setUrlHandler("file", &desktop, "open");
    TModalAnswers answers;
    if (!opens)
      answers.AddBoxOk();

    ShowHtmlFile(QFile::encodeName(path).toStdString());
    // Removed ahead of the checks, because a failed check returns from the test at once and the
    // handler would stay registered for the tests that follow.
    QDesktopServices::unsetUrlHandler("file");

    if (opens) {
      QCOMPARE(desktop.Opened, QList<QUrl>{QUrl::fromLocalFile(path)});
      QCOMPARE(answers.Unexpected, 0);
    } else {
      QVERIFY(desktop.Opened.isEmpty());
      QCOMPARE(answers.Count(), 1);
      QCOMPARE(answers.Boxes.constFirst().Text, "Unable to show html file '" + path + "'.");
    }
  }

  // The general handler: a failure escaping a handler becomes one error box.
  void generalHandlerShowsFailure() {
    TModalAnswers answers;
    answers.AddBoxOk();
    // Turns true only if RunHandler() returns normally, which shows that the exception did not
    // travel on to the caller.
    bool after = false;
    RunHandler([] { throw std::runtime_error("Something went wrong."); });
    after = true;
    QVERIFY(after);
    QCOMPARE(answers.Count(), 1);
    QCOMPARE(answers.Boxes.constFirst().Text, QString("Something went wrong."));
    QCOMPARE(answers.Boxes.constFirst().Title, QString("Error"));
    QCOMPARE(answers.Boxes.constFirst().Icon, QMessageBox::Critical);
    QCOMPARE(answers.Boxes.constFirst().Buttons, 1);
  }

  void optionsFromMenuAndToolButton() {
    TModalAnswers answers;
    int shown = 0;
    // Counts the widget only if it is the options form, but clicks Cancel in either case so that
    // the modal loop ends. Each use has to be queued before the dialog is opened, since opening it
    // blocks.
    const auto cancel = [&shown](QWidget* widget) {
      if (widget == frmOptions)
        ++shown;
      static_cast<TfrmOptions*>(frmOptions)->btnCancel->click();
    };
    answers.Add(cancel);
    Window->miOptions->trigger();
    answers.Add(cancel);
    QTest::mouseClick(Window->tbtnOptns, Qt::LeftButton);
    QCOMPARE(shown, 2);
    QCOMPARE(answers.Unexpected, 0);
  }

  void aboutBox() {
    TModalAnswers answers;
    QWidget* shown = nullptr;
    QString title, caption;
    QFont captionFont;
    bool image = false;
    // The values are only collected while the box is open and compared afterwards. A failed check
    // inside the callback would leave it before the click on OK, and the box would stay open.
    answers.Add([&](QWidget* widget) {
      shown = widget;
      title = frmAbout->windowTitle();
      caption = frmAbout->Label1->text();
      captionFont = frmAbout->Label1->font();
      image = !frmAbout->Image1->pixmap().isNull();
      frmAbout->btnOk->click();
    });
    Window->miAbout->trigger();
    QCOMPARE(shown, frmAbout);
    QCOMPARE(title, QString("About Korvane"));
    QCOMPARE(caption, QString("Korvane 1.0"));
    QVERIFY(captionFont.bold());
    QCOMPARE(captionFont.pixelSize(), 32);
    QVERIFY(image);
    QVERIFY(!frmAbout->Label2->text().isEmpty());
    QVERIFY(frmAbout->Label4->text().contains('@'));
    QCOMPARE(frmAbout->size(), QSize(402, 207));
    // The form is hidden by OK, not destroyed, which is why its labels and size can still be read
    // here.
    QVERIFY(!frmAbout->isVisible());
    QCOMPARE(answers.Unexpected, 0);
  }

  // While a compilation runs the window goes on answering: timers fire and
  // it repaints; after half a second the status bar shows a progress bar; a
  // second compilation is refused, from the menu, the tool button or the
  // call. The lines appear once, when it has finished.
  void windowAnswersWhileCompiling() {
    UseFiles(WriteGrammar("calc.grm", GoodGrammar), Files->filePath("parser.pas"));
    THeldCompilation held;
    TPaintCounter paints;
    Window->Memo1->viewport()->installEventFilter(&paints);
    // The flags start with the opposite of what is expected, and the paint count with -1, so the
    // test fails if the timer below never fires while the compilation is held.
    struct {
      bool compiling = false, menu = true, button = true, progress = false, busy = false;
      int paintsAfterUpdate = -1;
      QString log, message;
    } seen;
    int paintsBefore = 0;
    // Both timers are started before the compilation because trigger() blocks; they fire only if
    // the window goes on handling events meanwhile. This one notes the paint count and asks for a
    // repaint, and the one at 700 ms looks whether it took place.
    QTimer::singleShot(200, Window.get(), [&] {
      paintsBefore = paints.Count;
      Window->Memo1->viewport()->update();
    });
    // Late enough for the progress bar, which is due after 500 ms, and for the repaint requested
    // at 200 ms.
    QTimer::singleShot(700, Window.get(), [&] {
      seen.compiling = Window->IsCompiling();
      seen.menu = Window->Compile1->isEnabled();
      seen.button = Window->tbtnRun->isEnabled();
      seen.progress = Window->CompileProgress->isVisible();
      seen.busy = QApplication::overrideCursor() && QApplication::overrideCursor()->shape() == Qt::BusyCursor;
      seen.paintsAfterUpdate = paints.Count - paintsBefore;
      // The direct call gets past the disabled controls and has to be refused by the method
      // itself, with the message in the status bar. That none of the three attempts starts or
      // queues another run is seen from the single CompileFinished counted below.
      Window->Compile();
      Window->Compile1->trigger();
      QTest::mouseClick(Window->tbtnRun, Qt::LeftButton);
      seen.log = Log();
      seen.message = Window->StatusBar1->currentMessage();
      // Comes last, so that everything above is observed while the worker is still held.
      held.Release();
    });
    QSignalSpy finished(Window.get(), &TfrmMain::CompileFinished);

    QVERIFY(!Window->CompileProgress->isVisible());
    Window->Compile1->trigger();

    QVERIFY(seen.compiling);
    QVERIFY(!seen.menu);
    QVERIFY(!seen.button);
    QVERIFY(seen.progress);
    QVERIFY(seen.busy);
    QVERIFY2(seen.paintsAfterUpdate > 0, "no repaint while compiling");
    QCOMPARE(seen.log, QString());
    QCOMPARE(seen.message, QString("A compilation is running already."));
    QCOMPARE(Log(), QString(DoneLog));
    QCOMPARE(finished.count(), 1);
    // The commands, the progress bar and the cursor must all be restored by the time trigger()
    // returns, without further event handling.
    QVERIFY(!Window->IsCompiling());
    QVERIFY(Window->Compile1->isEnabled());
    QVERIFY(Window->tbtnRun->isEnabled());
    QVERIFY(!Window->CompileProgress->isVisible());
    QVERIFY(!QApplication::overrideCursor());
  }

  // A quick compilation never shows the progress bar.
  void quickCompilationShowsNoProgress() {
    UseFiles(WriteGrammar("calc.grm", GoodGrammar), Files->filePath("parser.pas"));
    Window->Compile1->trigger();
    // Waits past the half second after which the bar would appear, to catch a timer that was left
    // running when the compilation ended.
    QTest::qWait(600);
    QVERIFY(!Window->CompileProgress->isVisible());
  }

  // Closing the window while a compilation runs closes it once the
  // compilation has finished and its lines are in the pane.
  void closeWaitsForCompilation() {
    UseFiles(WriteGrammar("calc.grm", GoodGrammar), Files->filePath("parser.pas"));
    THeldCompilation held;
    bool closedAtOnce = true, visibleMeanwhile = false;
    QTimer::singleShot(100, Window.get(), [&] {
      // close() returns false when the window refuses the close event; the request has to be
      // remembered and carried out later.
      closedAtOnce = Window->close();
      visibleMeanwhile = Window->isVisible();
      held.Release();
    });
    Window->Compile1->trigger();
    QVERIFY(!closedAtOnce);
    QVERIFY(visibleMeanwhile);
    QCOMPARE(Log(), QString(DoneLog));
    // No second close() is made here: the window has closed itself before trigger() returned.
    QVERIFY(!Window->isVisible());
  }

  // CompileFinished comes after each compilation, with its lines already in
  // the pane; a failure raised by the compiler comes as Failed with its text,
  // before the error box.
  void compileFinishedSignal_data() {
    QTest::addColumn<QByteArray>("grammar");
    QTest::addColumn<QString>("output");
    // The enumeration is carried as an int, so it needs no registration as a type of its own for
    // the data table.
    QTest::addColumn<int>("outcome");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("boxes");
    QTest::newRow("done") << QByteArray(GoodGrammar) << "parser.pas" << int(CompileResult::TOutcome::Done) << ""
                          << 0;
    QTest::newRow("syntax error") << QByteArray("grammar\r\n") << "parser.pas"
                                  << int(CompileResult::TOutcome::SyntaxError) << "" << 0;
    // Failed alone does not mean an error box: this failure is reported in the log, whereas the
    // row below has the same outcome and does raise a box.
    QTest::newRow("left recursion") << QByteArray("tokens\r\n  a 'a'\r\ngrammar\r\n  P -> P a ;\r\n")
                                    << "parser.pas" << int(CompileResult::TOutcome::Failed)
                                    << "Production 'P' is left-recursive." << 0;
    // Only a part of the message is given, because the full path contains the temporary folder's
    // changing name.
    QTest::newRow("output cannot be created") << QByteArray(GoodGrammar) << "no such folder/parser.pas"
                                              << int(CompileResult::TOutcome::Failed) << "no such folder" << 1;
  }
  void compileFinishedSignal() {
    QFETCH(QByteArray, grammar);
    QFETCH(QString, output);
    QFETCH(int, outcome);
    QFETCH(QString, message);
    QFETCH(int, boxes);
    UseFiles(WriteGrammar("calc.grm", grammar), Files->filePath(output));
    TModalAnswers answers;
    if (boxes)
      answers.AddBoxOk();
    QStringList logAtSignal;
    std::vector<CompileResult> results;
    // The value -1 differs from the expected 0, so a signal that never came cannot pass for one
    // that came before the box.
    int boxesAtSignal = -1;
    // The lambda refers to local variables, so no compilation may run in this window after the
    // test returns; cleanup() only destroys the window and the connection with it.
    connect(Window.get(), &TfrmMain::CompileFinished, this, [&](const CompileResult& result) {
      logAtSignal << Log();
      results.push_back(result);
      boxesAtSignal = answers.Count();
      QVERIFY(!Window->IsCompiling());
    });

    Window->Compile1->trigger();

    QCOMPARE(int(results.size()), 1);
    // One entry that equals the final log proves both that the signal came once and that no line
    // was added after it.
    QCOMPARE(logAtSignal, QStringList{Log()});
    QCOMPARE(int(results[0].Outcome), outcome);
    // The column holds a part of the text to look for; an empty one matches whatever message there
    // is.
    QVERIFY2(QString::fromStdString(results[0].Message).contains(message),
             results[0].Message.c_str());
    QCOMPARE(boxesAtSignal, 0);
    QCOMPARE(answers.Count(), boxes);
    QCOMPARE(answers.Unexpected, 0);
    if (outcome == int(CompileResult::TOutcome::SyntaxError))
      QVERIFY(!results[0].Diagnostics.empty());
  }

  // The first run's files: beside a program whose folder can be written to;
  // for an installed copy a per-user copy of the example, made once and
  // never replaced.
  void firstRunFiles_data() {
    QTest::addColumn<bool>("writable");
    QTest::addColumn<bool>("userCopyExists");
    QTest::newRow("build folder") << true << false;
    QTest::newRow("installed, first use") << false << false;
    QTest::newRow("installed, copy made before") << false << true;
  }
  void firstRunFiles() {
    QFETCH(bool, writable);
    QFETCH(bool, userCopyExists);
    // Both folders are laid out below the temporary one, so neither a real installation nor the
    // user's own data is touched.
    const QString program = Files->filePath("lib/korvane");
    const QString user = Files->filePath("data/korvane");
    QVERIFY(QDir().mkpath(program + "/example"));
    const QByteArray bundled = "tokens\n  a 'a'\ngrammar\n  P -> a ;\n";
    WriteGrammar("lib/korvane/example/calc.grm", bundled);
    // The bundled example is made read-only, as in an installed copy. Its permissions must not
    // carry over to the user's copy, or the example could not be edited; the last check of this
    // test covers that.
    QVERIFY(QFile::setPermissions(program + "/example/calc.grm", QFile::ReadOwner | QFile::ReadGroup));
    if (userCopyExists) {
      QVERIFY(QDir().mkpath(user + "/example"));
      WriteGrammar("data/korvane/example/calc.grm", "edited by the user");
    }

    // Whether the program's folder can be written to is passed in, not tested here, so the rows
    // give the same result whatever rights the account running them has.
    const TFirstRunFiles files =
        PrepareFirstRunFiles(QFile::encodeName(program).toStdString(), writable, QFile::encodeName(user).toStdString());

    const QString folder = writable ? program + "/example" : user + "/example";
    QCOMPARE(QString::fromStdString(files.InputFile), folder + "/calc.grm");
    QCOMPARE(QString::fromStdString(files.ParserFile), folder + "/parser.pas");
    QFile copy(user + "/example/calc.grm");
    if (writable) {
      // With a writable program folder the example is used in place, and nothing may be created in
      // the user's folder.
      QVERIFY(!copy.exists());
      return;
    }
    QVERIFY(copy.open(QIODevice::ReadOnly));
    // Different contents tell the two cases apart: an existing copy keeps the user's text, and a
    // new one has the bytes of the bundled file.
    QCOMPARE(copy.readAll(), userCopyExists ? QByteArray("edited by the user") : bundled);
    QVERIFY(copy.permissions() & QFile::WriteOwner);
  }

  // The folder test behind the choice, and the per-user folder's place.
  void programFolderAndUserData() {
    QVERIFY(FolderWritable(QFile::encodeName(Files->path()).toStdString()));
    QVERIFY(!FolderWritable(QFile::encodeName(Files->filePath("missing")).toStdString()));
    // A null result means the variable was not set, which is not the same as set but empty. The
    // two cases are restored differently, and before the check, so that a failure does not leave
    // the changed value to later tests.
    const QByteArray saved = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", QFile::encodeName(Files->filePath("share")));
    const std::string dir = UserDataDir();
    if (saved.isNull())
      qunsetenv("XDG_DATA_HOME");
    else
      qputenv("XDG_DATA_HOME", saved);
    QCOMPARE(QString::fromStdString(dir), Files->filePath("share") + "/korvane");
  }

  // Every control of the main window has a name for a screen reader.
  void accessibleNames() {
    // The tool buttons show only icons, so a screen reader has no caption to fall back on; the
    // names equal their hints.
    QCOMPARE(Window->tbtnOptns->accessibleName(), QString("Project Options"));
    QCOMPARE(Window->tbtnRun->accessibleName(), QString("Compile"));
    QCOMPARE(Window->btnHelp->accessibleName(), QString("Korvane Help"));
    QCOMPARE(Window->Memo1->accessibleName(), QString("Log"));
    QCOMPARE(Window->CompileProgress->accessibleName(), QString("Compiling"));
  }

  // Edit Grammar (or Ctrl+E) shows the one editor, a window of its own, with
  // the input file of the options open in it.
  void editGrammarShowsEditor() {
    const QString input = WriteGrammar("calc.grm", GoodGrammar);
    UseFiles(input, Files->filePath("parser.pas"));
    // The editor does not exist until it is first asked for.
    QCOMPARE(frmEditor, nullptr);

    Window->miEditGrammar->trigger();

    QVERIFY(frmEditor);
    TfrmEditor* editor = frmEditor;
    QVERIFY(editor->isVisible());
    QVERIFY(editor->isWindow());
    // The editor is a window of its own and still a child of the main window, so it is destroyed
    // along with it.
    QCOMPARE(editor->parent(), Window.get());
    QCOMPARE(editor->FilePath(), input);
    QCOMPARE(editor->Bytes(), QByteArray(GoodGrammar));

    // Closing only hides the editor: the same object must come back with the shortcut, so pointers
    // to it stay valid.
    editor->close();
    QVERIFY(!editor->isVisible());
    QTest::keyClick(Window.get(), Qt::Key_E, Qt::ControlModifier);
    QCOMPARE(frmEditor, editor);
    QVERIFY(editor->isVisible());
  }

  // "korvane FILE": the file becomes the stored input file, by its absolute
  // path, and opens in the editor.
  void grammarFromCommandLine() {
    const QString input = WriteGrammar("my grammar.grm", GoodGrammar);
    const QString current = QDir::currentPath();
    // The name below is relative, so it has to be resolved while this folder is current. The old
    // folder is restored right after the call, before a failed check could leave the test.
    QVERIFY(QDir::setCurrent(Files->path()));
    Window->EditGrammarFile("my grammar.grm");
    QDir::setCurrent(current);

    QCOMPARE(QFile::decodeName(QByteArray::fromStdString(frmOptions->InputFile)), input);
    QVERIFY(frmEditor && frmEditor->isVisible());
    QCOMPARE(frmEditor->FilePath(), input);
    // Read afresh from the store, to show that the change was saved and not just made in the
    // options form. The other two settings are compared as well, since storing a new input file
    // must not alter them.
    TCompileSettings stored;
    stored.Load();
    QCOMPARE(stored.InputFile, frmOptions->InputFile);
    QCOMPARE(stored.ParserFile, frmOptions->ParserFile);
    QCOMPARE(stored.NodesPerLeaf, frmOptions->NodesPerLeaf);
    stored.Release();
  }

  // Accepting the options with another input file opens it in the editor;
  // the same file, or Cancel, leaves the editor as it is.
  void editorFollowsOptions() {
    const QString first = WriteGrammar("first.grm", GoodGrammar);
    const QString second = WriteGrammar("second.grm", "grammar\r\n");
    UseFiles(first, Files->filePath("parser.pas"));
    Window->miEditGrammar->trigger();
    QCOMPARE(frmEditor->FilePath(), first);
    TModalAnswers answers;
    // Builds an answer that enters the path and then presses OK or Cancel. The field is changed in
    // both cases, so the Cancel run proves that a changed path is dropped, not merely that an
    // unchanged one is kept.
    const auto answer = [](const QString& input, bool ok) {
      return [input, ok](QWidget*) {
        frmOptions->ebInputFile->setText(input);
        (ok ? frmOptions->btnOk : frmOptions->btnCancel)->click();
      };
    };

    answers.Add(answer(second, false));
    Window->miOptions->trigger();
    QCOMPARE(frmEditor->FilePath(), first);
    answers.Add(answer(second, true));
    QTest::mouseClick(Window->tbtnOptns, Qt::LeftButton);
    QCOMPARE(frmEditor->FilePath(), second);
    QCOMPARE(frmEditor->Bytes(), QByteArray("grammar\r\n"));
    QCOMPARE(answers.Unexpected, 0);
  }

  // A compilation from the main window asks about the editor's unsaved
  // edits first: Cancel compiles nothing, Save compiles the saved text.
  void compileAsksAboutUnsavedEdits_data() {
    QTest::addColumn<int>("button");
    QTest::addColumn<QString>("log");
    QTest::newRow("cancel") << int(QMessageBox::Cancel) << "";
    // The log shows which text was compiled: the file on disk is valid and would end in "Done.",
    // while only the edited text is left-recursive.
    QTest::newRow("save") << int(QMessageBox::Save)
                          << "Parsing...\nProduction 'P' is left-recursive.\n\n";
  }
  void compileAsksAboutUnsavedEdits() {
    QFETCH(int, button);
    QFETCH(QString, log);
    const QString input = WriteGrammar("calc.grm", "tokens\r\n  a 'a'\r\ngrammar\r\n  P -> a ;\r\n");
    UseFiles(input, Files->filePath("parser.pas"));
    Window->miEditGrammar->trigger();
    frmEditor->Text->setText("tokens\r\n  a 'a'\r\ngrammar\r\n  P -> P a ;\r\n");
    // Makes sure that replacing the text by program counts as an edit; otherwise no question would
    // be asked below.
    QVERIFY(frmEditor->IsModified());
    TModalAnswers answers;
    QString asked;
    AnswerBox(answers, QMessageBox::StandardButton(button), &asked);

    Window->Compile1->trigger();

    // The question names the file without its folder.
    QCOMPARE(asked, QString("Save the changes to calc.grm?"));
    QCOMPARE(Log(), log);
    QCOMPARE(answers.Unexpected, 0);
  }

  // Closing the main window closes the editor, which asks about unsaved
  // edits; Cancel keeps both open.
  void closingAsksAboutUnsavedEdits() {
    UseFiles(WriteGrammar("calc.grm", GoodGrammar), Files->filePath("parser.pas"));
    Window->miEditGrammar->trigger();
    frmEditor->Text->append("\r\n");
    TModalAnswers answers;
    // One answer is queued for each attempt to close. After Cancel the edits must still count as
    // unsaved, or the second attempt would not ask again.
    AnswerBox(answers, QMessageBox::Cancel);
    QVERIFY(!Window->close());
    QVERIFY(Window->isVisible());
    QVERIFY(frmEditor->isVisible());
    AnswerBox(answers, QMessageBox::Discard);
    QVERIFY(Window->close());
    QVERIFY(!frmEditor->isVisible());
    QCOMPARE(answers.Unexpected, 0);
  }

  void exitClosesWindow() {
    Window->miExit->trigger();
    QVERIFY(!Window->isVisible());
  }
};

// Supplies main() with a QApplication, which the widgets need. The include below brings in the
// meta-object code for the Q_OBJECT classes; it is needed because they are declared in a source
// file and not in a header.
QTEST_MAIN(TestMain)
#include "tst_Main.moc"
