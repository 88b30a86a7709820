// The main window: its controls, the compile command and its log, the
// general handler, help and about.
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>

#include <memory>

#include "AboutSimple.h"
#include "Main.h"
#include "ModalAnswers.h"
#include "Optn.h"
#include "Utils.h"
#include "UtilsGui.h"

namespace {

const char* const GoodGrammar = "tokens\r\n"
                                "  NUM 'n'\r\n"
                                "  PLUS '+'\r\n"
                                "grammar\r\n"
                                "  Sum -> NUM ( PLUS NUM )* ;\r\n";

} // namespace

// Records the URLs that the desktop is asked to open, instead of opening them.
class TUrlRecorder : public QObject {
  Q_OBJECT
public:
  QList<QUrl> Opened;
public slots:
  void open(const QUrl& url) { Opened.append(url); }
};

class TestMain : public QObject {
  Q_OBJECT

private:
  QString WriteGrammar(const QString& name, const QByteArray& text) {
    const QString path = Files->filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size())
      qFatal("cannot write %s", qPrintable(path));
    return path;
  }

  void UseFiles(const QString& input, const QString& parser) {
    frmOptions->InputFile = QFile::encodeName(input).toStdString();
    frmOptions->ParserFile = QFile::encodeName(parser).toStdString();
    frmOptions->NodesPerLeaf = 2;
  }

  QString Log() const { return Window->Memo1->toPlainText(); }

  std::unique_ptr<QTemporaryDir> Config;
  std::unique_ptr<QTemporaryDir> Files;
  std::unique_ptr<TfrmMain> Window;

private slots:
  void init() {
    Config = std::make_unique<QTemporaryDir>();
    Files = std::make_unique<QTemporaryDir>();
    QVERIFY(Config->isValid() && Files->isValid());
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(Config->path()));
    Window = std::make_unique<TfrmMain>();
    frmMain = Window.get();
    frmOptions = new TfrmOptions(frmMain);
    frmAbout = new TfrmAbout(frmMain);
    Window->show();
    QVERIFY(QTest::qWaitForWindowExposed(Window.get()));
  }

  void cleanup() {
    Window.reset();
    frmMain = nullptr;
    frmOptions = nullptr;
    frmAbout = nullptr;
  }

  // Captions, menu texts and hints, by object name.
  void texts_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("property");
    QTest::addColumn<QString>("expected");
    QTest::newRow("window") << "frmMain" << QByteArray("windowTitle") << "Korvane";
    QTest::newRow("File1") << "File1" << QByteArray("title") << "&File";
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
    QObject* object = name == "frmMain" ? Window.get() : Window->findChild<QObject*>(name);
    QVERIFY2(object, qPrintable(name));
    QCOMPARE(object->property(property.constData()).toString(), expected);
  }

  void menusInOrderWithoutShortcuts() {
    QStringList menus;
    for (QAction* action : Window->findChild<QMenuBar*>("MainMenu1")->actions())
      menus << action->menu()->objectName();
    QCOMPARE(menus, QStringList({"File1", "Project1", "Run1", "Help1"}));

    const auto items = [this](const char* menu) {
      QStringList names;
      for (QAction* action : Window->findChild<QMenu*>(menu)->actions()) {
        names << action->objectName();
        if (!action->shortcut().isEmpty())
          names << "shortcut!";
      }
      return names;
    };
    QCOMPARE(items("File1"), QStringList({"miExit"}));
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
    QVERIFY(!memo->isReadOnly());
    QCOMPARE(memo->lineWrapMode(), QPlainTextEdit::WidgetWidth);
    QCOMPARE(memo->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    QCOMPARE(memo->verticalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
    QCOMPARE(memo->font().family(), QString("Courier New"));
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
    QTest::newRow("missing grammar file")
        << QByteArray() << true
        << QStringList{"Parsing...",
                       "Unable to open input file \"<in>\" for scanning.  File \"<in>\" does not exist.", ""};
    QTest::newRow("syntax error") << QByteArray("grammar\r\n") << false
                                  << QStringList{"Parsing...", "Syntax error on line 1:", "", "grammar",
                                                 "^^^^^^^", ""};
    QTest::newRow("left recursion")
        << QByteArray("tokens\r\n  a 'a'\r\ngrammar\r\n  P -> P a ;\r\n") << true
        << QStringList{"Parsing...", "Production 'P' is left-recursive.", ""};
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
      QFile previous(output);
      QVERIFY(previous.open(QIODevice::WriteOnly | QIODevice::Truncate));
      previous.write("previous output");
    }
    TModalAnswers answers;

    if (fromMenu)
      Window->Compile1->trigger();
    else
      QTest::mouseClick(Window->tbtnRun, Qt::LeftButton);

    expected.replaceInStrings("<in>", input);
    QCOMPARE(Log(), expected.join('\n') + '\n');
    QCOMPARE(answers.Unexpected, 0);
    // A failed compilation keeps the previous parser file as it was.
    QFile written(output);
    QVERIFY(written.open(QIODevice::ReadOnly));
    const QByteArray bytes = written.readAll();
    if (expected.contains("Done."))
      QVERIFY(bytes.contains("function TParser."));
    else
      QCOMPARE(bytes, QByteArray("previous output"));
  }

  void logKeepsEarlierLinesAndTypedText() {
    UseFiles(WriteGrammar("calc.grm", GoodGrammar), Files->filePath("parser.pas"));
    Window->Compile1->trigger();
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
    for (int i = 0; i < 15; ++i)
      Window->Compile1->trigger();
    QTRY_VERIFY(bar->isVisible());
    QVERIFY(bar->maximum() > 0);
    QCOMPARE(bar->value(), bar->maximum());
    bar->setValue(0);
    Window->Compile1->trigger();
    QCOMPARE(bar->value(), bar->maximum());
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
    const QString output = Files->filePath("no such folder/parser.pas");
    UseFiles(input, output);
    TModalAnswers answers;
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

    UseFiles(input, Files->filePath("parser.pas"));
    Window->Compile1->trigger();
    QCOMPARE(Log(), QString("Parsing...\nGenerating code...\nDone.\n\n"));
  }

  // A failure after the log lines (the output cannot be written out when it
  // is closed) still leaves every line in the pane, and then shows the box.
  void failureAfterLogLinesKeepsThem() {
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
    QString path = Files->filePath("Read Me.htm");
    if (kind == "file")
      WriteGrammar("Read Me.htm", "<html></html>");
    else if (kind == "folder")
      QVERIFY(QDir(Files->path()).mkdir("Read Me.htm"));
    TUrlRecorder desktop;
    QDesktopServices::setUrlHandler("file", &desktop, "open");
    TModalAnswers answers;
    if (!opens)
      answers.AddBoxOk();

    ShowHtmlFile(QFile::encodeName(path).toStdString());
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
    QVERIFY(!frmAbout->isVisible());
    QCOMPARE(answers.Unexpected, 0);
  }

  void exitClosesWindow() {
    Window->miExit->trigger();
    QVERIFY(!Window->isVisible());
  }
};

QTEST_MAIN(TestMain)
#include "tst_Main.moc"
