// The options dialog: its controls, the validation of OK, Cancel, the
// browse buttons and the settings' way through the settings file.
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <memory>

#include "ModalAnswers.h"
#include "Optn.h"
#include "Utils.h"

namespace {

// Drives the options dialog with simulated clicks and keys and checks three places where a setting
// can live: the edit boxes, the dialog's public fields and the settings file. The tests build on
// one cycle: a new dialog loads its fields from the file, showing it copies them into the boxes,
// and OK takes the boxes over into the fields and stores them. A second dialog therefore stands
// for a program restart. A fresh configuration folder per run keeps stored settings from reaching
// the next test, and answers to modal boxes are queued before the click that opens them.
QString Q(const std::string& s) { return QFile::decodeName(QByteArray::fromStdString(s)); }
// The way back from Q: the dialog's fields hold paths as std::string in the file system's
// encoding, while widgets and Qt's file classes use QString.
std::string S(const QString& s) { return QFile::encodeName(s).toStdString(); }

} // namespace

// Qt Test finds the private slots by name through the meta-object. It runs init and cleanup around
// a test once per data row, and a slot ending in _data supplies the rows for the slot of the same
// name without that ending.
class TestOptn : public QObject {
  Q_OBJECT

private:
  // A fresh dialog, as at program start: it loads the settings file.
  std::unique_ptr<TfrmOptions> Create() { return std::make_unique<TfrmOptions>(); }

  // Waits until the window is active, because the tests go on to check the focus widget and send
  // clicks and keys.
  void Show() {
    Dialog->show();
    QVERIFY(QTest::qWaitForWindowActive(Dialog.get()));
  }

  // Lies below the folder of the current run. Tests use its absence to prove that nothing was
  // stored.
  QString SettingsFile() const { return Config->filePath("korvane/user.reg"); }

  // Owns the folder on disk and deletes it when replaced, so it has to outlive the dialog that
  // stores into it.
  std::unique_ptr<QTemporaryDir> Config;
  std::unique_ptr<TfrmOptions> Dialog;

private slots:
  // The variable has to be set before Create, since the constructor loads the settings. With an
  // empty folder there is nothing to load, and a test starts from the defaults.
  void init() {
    Config = std::make_unique<QTemporaryDir>();
    QVERIFY(Config->isValid());
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(Config->path()));
    Dialog = Create();
  }

  // The dialog goes here, while its folder still exists; the folder itself stays until the next
  // init replaces it.
  void cleanup() { Dialog.reset(); }

  void firstRunShowsDefaults() {
    const std::string dir = GetExeDir();
    // The fields are already filled before the dialog is shown; the edit boxes are checked after
    // Show.
    QCOMPARE(Dialog->InputFile, dir + "/example/calc.grm");
    QCOMPARE(Dialog->ParserFile, dir + "/example/parser.pas");
    QCOMPARE(Dialog->NodesPerLeaf, 2);
    Show();
    QCOMPARE(Dialog->ebInputFile->text(), Q(dir + "/example/calc.grm"));
    QCOMPARE(Dialog->ebParserFile->text(), Q(dir + "/example/parser.pas"));
    QCOMPARE(Dialog->ebNodesPerLeaf->text(), QString("2"));
    QCOMPARE(Dialog->focusWidget(), Dialog->ebInputFile);
  }

  // Captions and places of the controls.
  void controls_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QRect>("geometry");
    QTest::newRow("GroupBox1") << "GroupBox1" << "Files" << QRect(16, 16, 453, 85);
    QTest::newRow("ebInputFile") << "ebInputFile" << "" << QRect(120, 24, 277, 21);
    QTest::newRow("btnInputFileBrowse") << "btnInputFileBrowse" << "..." << QRect(412, 24, 21, 21);
    QTest::newRow("ebParserFile") << "ebParserFile" << "" << QRect(120, 52, 277, 21);
    QTest::newRow("btnParseFileBrowse") << "btnParseFileBrowse" << "..." << QRect(412, 52, 21, 21);
    QTest::newRow("btnOk") << "btnOk" << "OK" << QRect(304, 176, 77, 25);
    QTest::newRow("btnCancel") << "btnCancel" << "Cancel" << QRect(392, 176, 77, 25);
    QTest::newRow("GroupBox2") << "GroupBox2" << "Code Generation" << QRect(16, 112, 453, 53);
    QTest::newRow("ebNodesPerLeaf") << "ebNodesPerLeaf" << "0" << QRect(120, 20, 25, 21);
    QTest::newRow("UpDown1") << "UpDown1" << "" << QRect(145, 20, 15, 21);
  }
  // Runs without Show, so the edit boxes still have their initial texts, empty or "0", and not the
  // settings. Geometry is relative to the parent widget. The numbers depend on one another: the
  // number box starts at 120 and is 25 wide, so UpDown1 at 145 touches it.
  void controls() {
    QFETCH(QString, name);
    QFETCH(QString, text);
    QFETCH(QRect, geometry);
    auto* widget = Dialog->findChild<QWidget*>(name);
    QVERIFY2(widget, qPrintable(name));
    QCOMPARE(widget->geometry(), geometry);
    // The type decides where the caption is read from. A widget that is none of these three types
    // has its geometry checked but not its text.
    if (auto* box = qobject_cast<QGroupBox*>(widget))
      QCOMPARE(box->title(), text);
    else if (auto* button = qobject_cast<QPushButton*>(widget))
      QCOMPARE(button->text(), text);
    else if (auto* edit = qobject_cast<QLineEdit*>(widget))
      QCOMPARE(edit->text(), text);
  }

  void labelsAndFrame() {
    QCOMPARE(Dialog->windowTitle(), QString("Options"));
    QCOMPARE(Dialog->size(), QSize(486, 218));
    // Equal minimum and maximum sizes mean that the user cannot resize the window, which the fixed
    // control positions rely on.
    QCOMPARE(Dialog->minimumSize(), Dialog->maximumSize());
    QCOMPARE(Dialog->Label1->text(), QString("&Input File:"));
    QCOMPARE(Dialog->Label1->buddy(), Dialog->ebInputFile);
    QCOMPARE(Dialog->Label2->text(), QString("&Parser (Output) File:"));
    QCOMPARE(Dialog->Label2->buddy(), Dialog->ebParserFile);
    QCOMPARE(Dialog->lblNodesPerLeaf->text(), QString("Nodes Per &Leaf"));
    QCOMPARE(Dialog->lblNodesPerLeaf->buddy(), Dialog->ebNodesPerLeaf);
    QCOMPARE(Dialog->openDlg->nameFilters(),
             QStringList({"Grammar Files (*.grm)", "Delphi Pascal Files (*.pas)", "All Files (*)"}));
  }

  // Walks Qt's focus chain, which is a ring, until it is back at the start. The test comes after
  // the step because the first widget is also the end mark. Widgets that Tab does not reach are
  // left out of the list.
  void tabOrder() {
    QStringList order;
    QWidget* widget = Dialog->ebInputFile;
    do {
      if (widget->focusPolicy() & Qt::TabFocus)
        order << widget->objectName();
      widget = widget->nextInFocusChain();
    } while (widget != Dialog->ebInputFile);
    QCOMPARE(order, QStringList({"ebInputFile", "btnInputFileBrowse", "ebParserFile", "btnParseFileBrowse",
                                 "btnOk", "btnCancel", "ebNodesPerLeaf"}));
  }

  // Refused numbers: the error box, the dialog stays open with the focus in
  // the number, and nothing is taken over or stored.
  void refused_data() {
    QTest::addColumn<QString>("nodes");
    // 9 and 0 are the nearest neighbours of the accepted range 1 to 8.
    QTest::newRow("9") << "9";
    QTest::newRow("0") << "0";
    QTest::newRow("letters") << "abc";
    QTest::newRow("empty") << "";
    QTest::newRow("negative") << "-1";
    // Catches a conversion that stops at the first letter and would accept this as 3.
    QTest::newRow("digits then letters") << "3x";
    // This is 2^32 + 2, so a conversion that cut it to 32 bits would yield 2, a valid number.
    QTest::newRow("beyond 32 bits") << "4294967298";
  }
  void refused() {
    QFETCH(QString, nodes);
    const std::string input = Dialog->InputFile;
    Show();
    // A valid change next to the bad number: it shows that a refusal holds back the path too and
    // not just the number.
    Dialog->ebInputFile->setText("/somewhere/else.grm");
    Dialog->ebNodesPerLeaf->setText(nodes);
    TModalAnswers answers;
    // Queued before the click, because the box opens while the click is being handled and waits
    // there for its answer.
    answers.AddBoxOk();

    QTest::mouseClick(Dialog->btnOk, Qt::LeftButton);

    QCOMPARE(answers.Count(), 1);
    QCOMPARE(answers.Boxes.constFirst().Text, QString("Invalid number of nodes per leaf."));
    QCOMPARE(answers.Boxes.constFirst().Icon, QMessageBox::Critical);
    QVERIFY(Dialog->isVisible());
    QCOMPARE(Dialog->focusWidget(), Dialog->ebNodesPerLeaf);
    QCOMPARE(Dialog->NodesPerLeaf, 2);
    QCOMPARE(Dialog->InputFile, input);
    // Neither loading the defaults nor the refused OK may create the file.
    QVERIFY(!QFile::exists(SettingsFile()));

    // Cancel after the refusal leaves the number as it was.
    QTest::mouseClick(Dialog->btnCancel, Qt::LeftButton);
    QVERIFY(!Dialog->isVisible());
    QCOMPARE(Dialog->result(), int(QDialog::Rejected));
    QCOMPARE(Dialog->NodesPerLeaf, 2);
    QCOMPARE(answers.Unexpected, 0);
  }

  void accepted_data() {
    QTest::addColumn<QString>("nodes");
    QTest::addColumn<int>("expected");
    QTest::newRow("1") << "1" << 1;
    QTest::newRow("8") << "8" << 8;
  }
  void accepted() {
    QFETCH(QString, nodes);
    QFETCH(int, expected);
    Show();
    Dialog->ebNodesPerLeaf->setText(nodes);
    TModalAnswers answers;

    QTest::mouseClick(Dialog->btnOk, Qt::LeftButton);

    QCOMPARE(answers.Unexpected, 0);
    QVERIFY(!Dialog->isVisible());
    QCOMPARE(Dialog->result(), int(QDialog::Accepted));
    QCOMPARE(Dialog->NodesPerLeaf, expected);
    // A second dialog reads the number back from the file, which proves that OK stored it and did
    // not merely set the field.
    QCOMPARE(Create()->NodesPerLeaf, expected);
  }

  // Paths go through the settings file unchanged: capitals, blanks and all.
  void roundTrip() {
    Show();
    Dialog->ebInputFile->setText("/Data/My Grammars/Calc.GRM");
    // The quotation marks check that the file format can hold its own special characters within a
    // value.
    Dialog->ebParserFile->setText("/Out/Parser \"1\".PAS");
    Dialog->ebNodesPerLeaf->setText("5");
    QTest::mouseClick(Dialog->btnOk, Qt::LeftButton);
    QVERIFY(!Dialog->isVisible());

    // The new dialog is built before the old one is destroyed, so its values can come only from
    // what OK has already stored.
    Dialog = Create();
    QCOMPARE(Dialog->InputFile, std::string("/Data/My Grammars/Calc.GRM"));
    QCOMPARE(Dialog->ParserFile, std::string("/Out/Parser \"1\".PAS"));
    QCOMPARE(Dialog->NodesPerLeaf, 5);
    Show();
    QCOMPARE(Dialog->ebInputFile->text(), QString("/Data/My Grammars/Calc.GRM"));
    QCOMPARE(Dialog->ebParserFile->text(), QString("/Out/Parser \"1\".PAS"));
    QCOMPARE(Dialog->ebNodesPerLeaf->text(), QString("5"));
  }

  // An empty path is stored as a single space, which a restart reads back
  // instead of the default.
  void emptyPathBecomesSpace_data() {
    QTest::addColumn<bool>("inputPath");
    QTest::newRow("input file") << true;
    QTest::newRow("parser file") << false;
  }
  void emptyPathBecomesSpace() {
    QFETCH(bool, inputPath);
    Show();
    QLineEdit* edit = inputPath ? Dialog->ebInputFile : Dialog->ebParserFile;
    // Remembered to show that clearing one path leaves the other alone, both in the file and after
    // the restart.
    const std::string other = inputPath ? Dialog->ParserFile : Dialog->InputFile;
    edit->clear();
    QTest::mouseClick(Dialog->btnOk, Qt::LeftButton);
    // The space is already in the field after OK, before any reload.
    QCOMPARE(inputPath ? Dialog->InputFile : Dialog->ParserFile, std::string(" "));

    Dialog = Create();
    QCOMPARE(inputPath ? Dialog->InputFile : Dialog->ParserFile, std::string(" "));
    QCOMPARE(inputPath ? Dialog->ParserFile : Dialog->InputFile, other);
    Show();
    QCOMPARE((inputPath ? Dialog->ebInputFile : Dialog->ebParserFile)->text(), QString(" "));
  }

  // Cancel and the window frame discard the edits; the next showing shows
  // the settings again.
  void cancelDiscards_data() {
    QTest::addColumn<bool>("byFrame");
    QTest::newRow("Cancel") << false;
    QTest::newRow("window frame") << true;
  }
  void cancelDiscards() {
    QFETCH(bool, byFrame);
    const std::string input = Dialog->InputFile;
    Show();
    Dialog->ebInputFile->setText("/other.grm");
    Dialog->ebNodesPerLeaf->setText("7");
    if (byFrame)
      QVERIFY(Dialog->close());
    else
      QTest::mouseClick(Dialog->btnCancel, Qt::LeftButton);
    QVERIFY(!Dialog->isVisible());
    QCOMPARE(Dialog->result(), int(QDialog::Rejected));
    QCOMPARE(Dialog->InputFile, input);
    QCOMPARE(Dialog->NodesPerLeaf, 2);
    QVERIFY(!QFile::exists(SettingsFile()));

    // Shows the same dialog object again, so the boxes must be refilled from the fields; otherwise
    // "/other.grm" and 7 would still be there.
    Show();
    QCOMPARE(Dialog->ebInputFile->text(), Q(input));
    QCOMPARE(Dialog->ebNodesPerLeaf->text(), QString("2"));
  }

  // Neither Enter nor Escape closes the dialog by itself.
  void enterAndEscapeDoNothing_data() {
    QTest::addColumn<int>("key");
    QTest::newRow("Enter") << int(Qt::Key_Return);
    QTest::newRow("Escape") << int(Qt::Key_Escape);
  }
  void enterAndEscapeDoNothing() {
    QFETCH(int, key);
    Show();
    // A valid number that differs from the setting: if a key did trigger OK, the dialog would
    // close and NodesPerLeaf would become 4.
    Dialog->ebNodesPerLeaf->setText("4");
    TModalAnswers answers;
    // The key goes to an edit box and to the OK button itself, since a dialog can treat it
    // differently depending on the focus.
    QTest::keyClick(Dialog->ebInputFile, Qt::Key(key));
    QTest::keyClick(Dialog->btnOk, Qt::Key(key));
    QVERIFY(Dialog->isVisible());
    QCOMPARE(Dialog->NodesPerLeaf, 2);
    QCOMPARE(answers.Unexpected, 0);
  }

  // Browsing puts the picked path into its edit box unchanged, with the
  // right filter chosen; the setting itself changes only with OK.
  void browse_data() {
    QTest::addColumn<bool>("inputFile");
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("exists");
    QTest::newRow("input, capitals") << true << "Grammar Files (*.grm)" << "Mixed Case/Calc.GRM" << true;
    QTest::newRow("parser, new file") << false << "Delphi Pascal Files (*.pas)" << "Out Dir/NewParser.pas" << false;
  }
  void browse() {
    QFETCH(bool, inputFile);
    QFETCH(QString, filter);
    QFETCH(QString, file);
    QFETCH(bool, exists);
    QTemporaryDir files;
    const QString path = files.filePath(file);
    // The folder is made for both rows, so that in the second row just the file is missing.
    QVERIFY(QDir().mkpath(QFileInfo(path).path()));
    if (exists) {
      QFile make(path);
      QVERIFY(make.open(QIODevice::WriteOnly));
    }
    const std::string before = inputFile ? Dialog->InputFile : Dialog->ParserFile;
    Show();
    TModalAnswers answers;
    QString selectedFilter;
    // Runs while the file dialog is open inside the click below. It captures by reference, so the
    // filter it reads is there to compare once the click returns.
    answers.Add([&](QWidget* widget) {
      auto* dialog = qobject_cast<QFileDialog*>(widget);
      if (!dialog)
        return static_cast<void>(static_cast<QDialog*>(widget)->reject());
      selectedFilter = dialog->selectedNameFilter();
      // Typed into the name box, as a user would.
      if (auto* name = dialog->findChild<QLineEdit*>("fileNameEdit"))
        name->setText(path);
      else
        dialog->selectFile(path);
      // Called by name because accept is protected in QFileDialog.
      QMetaObject::invokeMethod(dialog, "accept");
      // If the path was not accepted, the dialog would stay open and the click would never return;
      // rejecting it lets the test go on to a failing comparison.
      if (dialog->isVisible())
        dialog->reject();
    });

    QTest::mouseClick(inputFile ? Dialog->btnInputFileBrowse : Dialog->btnParseFileBrowse, Qt::LeftButton);

    QCOMPARE(selectedFilter, filter);
    QCOMPARE((inputFile ? Dialog->ebInputFile : Dialog->ebParserFile)->text(), path);
    // The picked path is so far just text in the box; the field follows with the OK at the end.
    QCOMPARE(inputFile ? Dialog->InputFile : Dialog->ParserFile, before);
    QCOMPARE(answers.Unexpected, 0);

    // Cancelling the file dialog changes nothing.
    answers.Add([](QWidget* widget) { static_cast<QDialog*>(widget)->reject(); });
    QTest::mouseClick(inputFile ? Dialog->btnInputFileBrowse : Dialog->btnParseFileBrowse, Qt::LeftButton);
    QCOMPARE((inputFile ? Dialog->ebInputFile : Dialog->ebParserFile)->text(), path);

    QTest::mouseClick(Dialog->btnOk, Qt::LeftButton);
    QCOMPARE(inputFile ? Dialog->InputFile : Dialog->ParserFile, S(path));
  }

  // The up-down control steps the number in the edit box within 0 to 100.
  void upDown_data() {
    QTest::addColumn<QString>("start");
    QTest::addColumn<int>("clicks");
    QTest::addColumn<QString>("expected");
    QTest::newRow("up") << "2" << 1 << "3";
    QTest::newRow("down") << "2" << -1 << "1";
    QTest::newRow("typed, then up") << "7" << 1 << "8";
    QTest::newRow("no wrap at the top") << "100" << 1 << "100";
    QTest::newRow("no wrap at the bottom") << "0" << -1 << "0";
    QTest::newRow("down to 0") << "1" << -3 << "0";
    QTest::newRow("from beyond the range") << "250" << -1 << "99";
  }
  void upDown() {
    QFETCH(QString, start);
    QFETCH(int, clicks);
    QFETCH(QString, expected);
    Show();
    Dialog->ebNodesPerLeaf->setText(start);
    auto* button = Dialog->UpDown1->findChild<QToolButton*>(clicks > 0 ? "btnUp" : "btnDown");
    QVERIFY(button);
    for (int i = 0; i < std::abs(clicks); ++i)
      QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(Dialog->ebNodesPerLeaf->text(), expected);
    QCOMPARE(Dialog->UpDown1->Min(), 0);
    QCOMPARE(Dialog->UpDown1->Max(), 100);
  }

  // A setting that cannot be stored reaches the general handler: an error
  // box, and the program goes on.
  void storeFailureShowsError() {
    QFile blocker(Config->filePath("not a folder"));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(blocker.fileName()));
    Dialog = Create();
    Show();
    Dialog->ebNodesPerLeaf->setText("3");
    TModalAnswers answers;
    answers.AddBoxOk();

    QTest::mouseClick(Dialog->btnOk, Qt::LeftButton);

    QCOMPARE(answers.Count(), 1);
    QCOMPARE(answers.Boxes.constFirst().Icon, QMessageBox::Critical);
    // Checks that there is a text but not its wording.
    QVERIFY(!answers.Boxes.constFirst().Text.isEmpty());
    QCOMPARE(answers.Unexpected, 0);
  }
};

// Supplies a main with a QApplication, which widgets need. The include after it brings in the
// meta-object code, needed here because the class is declared in a source file and not in a
// header.
QTEST_MAIN(TestOptn)
#include "tst_Optn.moc"
