// The grammar editor: live findings while typing, jumps from the panes,
// go to definition and references, bytes kept on save, the prompt for
// unsaved edits, and reloading a file changed on disk.
#include <Qsci/qsciscintilla.h>

#include <QDockWidget>
#include <QFile>
#include <QInputDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolTip>
#include <QTreeWidget>

#include <memory>

#include "DiagramView.h"
#include "Editor.h"
#include "ModalAnswers.h"

namespace {

using Sci = QsciScintillaBase;

constexpr int WarningIndicator = 9;

const QByteArray Plain = "tokens\n  a 'a'\ngrammar\n  S -> a ;\n";

// Presses the button of the next message box.
void AnswerBox(TModalAnswers& answers, QMessageBox::StandardButton button, QString* text = nullptr) {
  answers.Add([button, text](QWidget* widget) {
    auto* box = qobject_cast<QMessageBox*>(widget);
    if (!box) {
      widget->close();
      return;
    }
    if (text)
      *text = box->text();
    box->button(button)->click();
  });
}

} // namespace

class TestEditor : public QObject {
  Q_OBJECT

private:
  QString WriteGrammar(const QByteArray& bytes, const QString& name = QStringLiteral("g.grm")) {
    const QString path = Files->filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
      qFatal("cannot write %s", qPrintable(path));
    return path;
  }

  static QByteArray ReadBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
  }

  long Caret() const { return Editor->Text->SendScintilla(Sci::SCI_GETCURRENTPOS); }

  void PutCaret(qsizetype offset) { Editor->Text->SendScintilla(Sci::SCI_GOTOPOS, static_cast<unsigned long>(offset)); }

  bool WarningAt(qsizetype offset) const {
    return Editor->Text->SendScintilla(Sci::SCI_INDICATORVALUEAT, WarningIndicator, static_cast<long>(offset)) != 0;
  }

  // Opens text and waits for its first analysis.
  void Open(const QByteArray& text) {
    const int shown = Editor->AnalysesShown();
    QVERIFY(Editor->OpenFile(WriteGrammar(text)));
    QTRY_VERIFY(Editor->AnalysesShown() > shown);
  }

  std::unique_ptr<QTemporaryDir> Files;
  std::unique_ptr<TfrmEditor> Editor;

private slots:
  void init() {
    Files = std::make_unique<QTemporaryDir>();
    QVERIFY(Files->isValid());
    Editor = std::make_unique<TfrmEditor>();
    frmEditor = Editor.get();
    Editor->show();
    QVERIFY(QTest::qWaitForWindowExposed(Editor.get()));
  }

  void cleanup() {
    if (Editor && Editor->IsModified())
      Editor->Text->setModified(false);
    Editor.reset();
    QCOMPARE(frmEditor, nullptr);
    Files.reset();
  }

  // Screen readers find every control by a name, the text as "Grammar editor".
  void accessibleNames() {
    QCOMPARE(Editor->Text->accessibleName(), QStringLiteral("Grammar editor"));
    QCOMPARE(Editor->Problems->objectName(), QStringLiteral("Problems"));
    const QList<QWidget*> controls{Editor->Text,        Editor->ebFind,        Editor->ebReplace,
                                   Editor->btnFindNext, Editor->btnReplace,    Editor->btnReplaceAll,
                                   Editor->btnFindClose, Editor->Problems,     Editor->References,
                                   Editor->OutlineTree, Editor->dockProblems, Editor->menuBar()};
    for (QWidget* control : controls) {
      QVERIFY2(!control->objectName().isEmpty(), control->metaObject()->className());
      QVERIFY2(!control->accessibleName().isEmpty(), qPrintable(control->objectName()));
    }
  }

  // Typing a conflict underlines it and lists it; undoing it removes both.
  // Double-clicking the row moves the cursor to the finding.
  void liveFindings() {
    Open(Plain);
    QCOMPARE(Editor->Problems->topLevelItemCount(), 0);
    const qsizetype use = Plain.indexOf("a ;");
    PutCaret(use);
    QTest::keyClicks(Editor->Text, "( a )* ");
    // "  S -> ( a )* a ;": the loop is at line 4, column 8.
    QTRY_COMPARE(Editor->Problems->topLevelItemCount(), 1);
    QTreeWidgetItem* row = Editor->Problems->topLevelItem(0);
    QCOMPARE(row->text(0), QStringLiteral("Warning"));
    QCOMPARE(row->text(1), QStringLiteral("4:8"));
    QCOMPARE(row->text(3), QStringLiteral("-Wfirst-follow"));
    QVERIFY(row->childCount() >= 2);
    QCOMPARE(row->child(row->childCount() - 1)->text(0), QStringLiteral("Example"));
    QVERIFY(!WarningAt(use - 1));
    QVERIFY(WarningAt(use));
    QVERIFY(WarningAt(use + 5));
    QCOMPARE(Editor->Text->markersAtLine(3) & ~(1U << 2), 1U << 1);  // the light bulb aside
    // Resting the pointer on it tells the finding with its example.
    emit Editor->Text->SCN_DWELLSTART(static_cast<int>(use) + 1, 40, 40);
    QTRY_VERIFY(QToolTip::text().contains("never reached"));
    QVERIFY(QToolTip::text().contains("a"));
    QToolTip::hideText();

    PutCaret(0);
    QTreeWidget* problems = Editor->Problems;
    const QRect place = problems->visualItemRect(row);
    QTest::mouseClick(problems->viewport(), Qt::LeftButton, {}, place.center());
    QTest::mouseDClick(problems->viewport(), Qt::LeftButton, {}, place.center());
    QCOMPARE(Caret(), use);

    Editor->Text->undo();
    QCOMPARE(Editor->Bytes(), Plain);
    QTRY_COMPARE(Editor->Problems->topLevelItemCount(), 0);
    QVERIFY(!WarningAt(use));
    QCOMPARE(Editor->Text->markersAtLine(3), 0);
  }

  // An analysis of a text that has changed since it started is not shown:
  // the one result shown is of the text as typed.
  void staleResultDiscarded() {
    QVERIFY(Editor->OpenFile(WriteGrammar(Plain)));
    PutCaret(Plain.indexOf("a ;"));
    QTest::keyClicks(Editor->Text, "( a )* ");
    QTRY_COMPARE(Editor->Problems->topLevelItemCount(), 1);
    QTest::qWait(400);
    QCOMPARE(Editor->AnalysesShown(), 1);
    QCOMPARE(Editor->Problems->topLevelItem(0)->text(1), QStringLiteral("4:8"));
  }

  void definitionAndReferences() {
    const QByteArray text = "tokens\n  a 'a'\ngrammar\n  S -> T a ;\n  T -> a ;\n";
    Open(text);
    PutCaret(text.indexOf("T a"));
    QTest::keyClick(Editor->Text, Qt::Key_F12);
    QCOMPARE(Caret(), text.indexOf("T ->"));

    // Ctrl+click on the use goes there too.
    PutCaret(0);
    const long use = text.indexOf("T a") + 1;
    const QPoint point(static_cast<int>(Editor->Text->SendScintilla(Sci::SCI_POINTXFROMPOSITION, 0UL, use)),
                       static_cast<int>(Editor->Text->SendScintilla(Sci::SCI_POINTYFROMPOSITION, 0UL, use)) + 2);
    QTest::mouseClick(Editor->Text->viewport(), Qt::LeftButton, Qt::ControlModifier, point);
    QCOMPARE(Caret(), text.indexOf("T ->"));

    PutCaret(text.indexOf("a ;"));
    QTest::keyClick(Editor->Text, Qt::Key_F12, Qt::ShiftModifier);
    QStringList places;
    for (int i = 0; i < Editor->References->topLevelItemCount(); ++i)
      places << Editor->References->topLevelItem(i)->text(0);
    QCOMPARE(places, (QStringList{"2:3", "2:5", "4:10", "5:8"}));
    QTreeWidgetItem* last = Editor->References->topLevelItem(3);
    Editor->References->setCurrentItem(last);
    emit Editor->References->itemActivated(last, 0);
    QCOMPARE(Caret(), text.lastIndexOf("a ;"));

    // The outline lists the declarations and follows the cursor.
    QCOMPARE(Editor->OutlineTree->topLevelItemCount(), 3);
    const auto current = [this] {
      QTreeWidgetItem* item = Editor->OutlineTree->currentItem();
      return item ? item->text(0) : QString();
    };
    QTRY_COMPARE(current(), QStringLiteral("T"));
    PutCaret(text.indexOf("S ->") + 3);
    QTRY_COMPARE(current(), QStringLiteral("S"));

    // Completion offers the names a right-hand side may use.
    PutCaret(text.indexOf(" ;\n  T"));
    QTest::keyClicks(Editor->Text, " ");
    QTest::keyClick(Editor->Text, Qt::Key_Space, Qt::ControlModifier);
    QVERIFY(Editor->Text->isListActive());
    QTest::keyClicks(Editor->Text, "T");
    QTest::keyClick(Editor->Text, Qt::Key_Return);
    QVERIFY(Editor->Bytes().contains("S -> T a T ;"));
  }

  // F2 renames the name at the cursor everywhere, as one step to undo; a
  // name that cannot be is refused with the reason.
  void renameSymbol() {
    TModalAnswers answers;
    const QByteArray text = "tokens\n  a 'a'\ngrammar\n  S -> T a ;\n  T -> a ;\n";
    Open(text);
    const auto answer = [&answers](const QString& name) {
      answers.Add([name](QWidget* widget) {
        auto* dialog = qobject_cast<QInputDialog*>(widget);
        QVERIFY(dialog);
        QCOMPARE(dialog->textValue(), QStringLiteral("T"));
        dialog->setTextValue(name);
        dialog->accept();
      });
    };
    PutCaret(text.indexOf("T a"));
    answer("Term");
    QTest::keyClick(Editor->Text, Qt::Key_F2);
    QCOMPARE(Editor->Bytes(), QByteArray(text).replace("T a", "Term a").replace("T ->", "Term ->"));
    Editor->Text->undo();
    QCOMPARE(Editor->Bytes(), text);

    PutCaret(text.indexOf("T a"));
    answer("T1");
    answers.AddBoxOk();
    Editor->actRename->trigger();
    QCOMPARE(Editor->Bytes(), text);
    QCOMPARE(answers.Boxes.size(), 1u);
    QVERIFY(answers.Boxes.back().Text.contains("letters only"));
    QCOMPARE(answers.Unexpected, 0);
  }

  // Ctrl+. offers the fixes of the finding at the cursor; the one chosen
  // changes the text.
  void quickFix() {
    const QByteArray text = "tokens\n  EOI 'eoi' TRUE 'true'\ngrammar\n  S -> ( TRUE )* EOI ;\n";
    Open(text);
    PutCaret(text.indexOf("TRUE"));
    QTest::keyClick(Editor->Text, Qt::Key_Period, Qt::ControlModifier);
    QMenu* menu = nullptr;
    QTRY_VERIFY((menu = Editor->findChild<QMenu*>("QuickFixMenu")) && menu->isVisible());
    QCOMPARE(menu->actions().size(), 1);
    QCOMPARE(menu->actions()[0]->text(), QStringLiteral("Rename token 'TRUE' to 'TRUETOK'"));
    QCOMPARE(menu->defaultAction(), menu->actions()[0]);
    menu->actions()[0]->trigger();
    menu->close();
    QCOMPARE(Editor->Bytes(), QByteArray(text).replace("TRUE ", "TRUETOK "));
    QTRY_COMPARE(Editor->Problems->topLevelItemCount(), 0);
  }

  // Ctrl+. on a selection offers the refactorings there; extracting one is
  // one step to undo, and the rename of the new production follows.
  void refactorings() {
    TModalAnswers answers;
    const QByteArray text = "tokens\n  a 'a' b 'b'\ngrammar\n  S -> a b a ;\n";
    Open(text);
    const qsizetype begin = text.indexOf("a b a");
    Editor->Text->SendScintilla(Sci::SCI_SETSEL, static_cast<unsigned long>(begin), static_cast<long>(begin + 3));
    QTest::keyClick(Editor->Text, Qt::Key_Period, Qt::ControlModifier);
    QMenu* menu = nullptr;
    QTRY_VERIFY((menu = Editor->findChild<QMenu*>("QuickFixMenu")) && menu->isVisible());
    QStringList titles;
    for (QAction* action : menu->actions())
      titles << action->text();
    QCOMPARE(titles, QStringList{"Extract production"});
    answers.Add([](QWidget* widget) {
      auto* dialog = qobject_cast<QInputDialog*>(widget);
      QVERIFY(dialog);
      QCOMPARE(dialog->textValue(), QStringLiteral("Extracted"));
      dialog->setTextValue("Pair");
      dialog->accept();
    });
    menu->actions()[0]->trigger();
    menu->close();
    QCOMPARE(Editor->Bytes(), QByteArray("tokens\n  a 'a' b 'b'\ngrammar\n  S -> Extracted a ;\n  Extracted -> a b ;\n"));
    QTRY_COMPARE(Editor->Bytes(), QByteArray("tokens\n  a 'a' b 'b'\ngrammar\n  S -> Pair a ;\n  Pair -> a b ;\n"));
    QCOMPARE(answers.Unexpected, 0);
    Editor->Text->undo();
    Editor->Text->undo();
    QCOMPARE(Editor->Bytes(), text);
  }

  // A light bulb marks the cursor's line when a finding there has a fix;
  // clicking it opens the menu of Quick Fix. The context menu offers the
  // same, above its standard commands.
  void lightBulbAndContextMenu() {
    const QByteArray text = "tokens\n  a 'a' b 'b'\ngrammar\n  S -> a ;\n";
    Open(text);
    constexpr unsigned Bulb = 1U << 2;
    PutCaret(text.indexOf("S ->"));
    QTRY_COMPARE(Editor->Text->markersAtLine(3) & Bulb, 0U);
    PutCaret(text.indexOf("b 'b'"));
    QTRY_COMPARE(Editor->Text->markersAtLine(1) & Bulb, Bulb);

    const int left = static_cast<int>(Editor->Text->SendScintilla(Sci::SCI_GETMARGINWIDTHN, 0UL));
    const int y = static_cast<int>(Editor->Text->SendScintilla(Sci::SCI_TEXTHEIGHT, 0UL) * 3 / 2);
    QTest::mouseClick(Editor->Text->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(left + 5, y));
    QMenu* menu = nullptr;
    QTRY_VERIFY((menu = Editor->findChild<QMenu*>("QuickFixMenu")) && menu->isVisible());
    QStringList titles;
    for (QAction* action : menu->actions())
      titles << action->text();
    QCOMPARE(titles, (QStringList{"Remove unused token b", "Allow unused-token here"}));
    menu->close();

    emit Editor->Text->customContextMenuRequested(QPoint(left + 40, y));
    QTRY_VERIFY((menu = Editor->findChild<QMenu*>("TextMenu")) && menu->isVisible());
    titles.clear();
    for (QAction* action : menu->actions())
      titles << action->text();
    QCOMPARE(titles.mid(0, 2), (QStringList{"Remove unused token b", "Allow unused-token here"}));
    QVERIFY(menu->actions()[2]->isSeparator());
    QVERIFY2(titles.contains("Select All") || titles.contains("&Select All"), qPrintable(titles.join('|')));
    menu->actions()[0]->trigger();
    menu->close();
    QCOMPARE(Editor->Bytes(), QByteArray(text).replace(" b 'b'", ""));
    Editor->Text->undo();
    QCOMPARE(Editor->Bytes(), text);
  }

  // The textbook expression grammar: its left recursion has one fix,
  // preferred, that leaves the loop and no error; one undo takes it back.
  void leftRecursionFix() {
    const QByteArray text =
        "tokens\n  NUMBER 'number' PLUS '+'\ngrammar\n  Expr -> ( Expr '+' Term | Term ) ;\n  Term -> NUMBER ;\n";
    Open(text);
    QCOMPARE(Editor->Problems->topLevelItemCount(), 2);  // the error, and the labels it leads to
    PutCaret(text.indexOf("Expr ->"));
    QTest::keyClick(Editor->Text, Qt::Key_Period, Qt::ControlModifier);
    QMenu* menu = nullptr;
    QTRY_VERIFY((menu = Editor->findChild<QMenu*>("QuickFixMenu")) && menu->isVisible());
    QVERIFY(menu->defaultAction());
    QCOMPARE(menu->defaultAction()->text(), QStringLiteral("Remove the left recursion of 'Expr'"));
    menu->defaultAction()->trigger();
    menu->close();
    QCOMPARE(Editor->Bytes(),
             QByteArray("tokens\n  NUMBER 'number' PLUS '+'\ngrammar\n  Expr -> Term ( '+' Term )* ;\n  Term -> NUMBER ;\n"));
    QTRY_COMPARE(Editor->Problems->topLevelItemCount(), 0);
    Editor->Text->undo();
    QCOMPARE(Editor->Bytes(), text);
  }

  // A finding's menu in the Problems pane offers its fixes.
  void problemsMenuFixes() {
    const QByteArray text = "tokens\n  DIGIT 'd' EOI 'e'\ngrammar\n  Digits -> ( DIGIT )+ EOI ;\n";
    Open(text);
    QCOMPARE(Editor->Problems->topLevelItemCount(), 1);
    QTreeWidgetItem* row = Editor->Problems->topLevelItem(0);
    QCOMPARE(row->text(3), QStringLiteral("-Wplus-means-optional"));
    emit Editor->Problems->customContextMenuRequested(Editor->Problems->visualItemRect(row).center());
    QMenu* menu = nullptr;
    QTRY_VERIFY((menu = Editor->findChild<QMenu*>("QuickFixMenu")) && menu->isVisible());
    QStringList titles;
    for (QAction* action : menu->actions())
      titles << action->text();
    QCOMPARE(titles, (QStringList{"Write '?': zero or one, the same parser", "Make it one or more: DIGIT ( DIGIT )*",
                                  "Allow plus-means-optional here"}));
    menu->actions()[1]->trigger();
    menu->close();
    QCOMPARE(Editor->Bytes(), QByteArray(text).replace("( DIGIT )+", "DIGIT ( DIGIT )*"));
    QTRY_COMPARE(Editor->Problems->topLevelItemCount(), 0);
  }

  // Bytes are written as they were read: without an edit the same bytes, and
  // an edit changes only its place, with the file's own line break.
  void bytesKept_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("eol");
    QTest::newRow("CR LF") << QByteArray("// CR LF\r\ntokens\r\n  a 'a'\r\ngrammar\r\n  S -> a ;\r\n") << QByteArray("\r\n");
    QTest::newRow("LF") << QByteArray("// LF\ntokens\n  a 'a'\ngrammar\n  S -> a ;") << QByteArray("\n");
    QTest::newRow("not UTF-8") << QByteArray("// caf\xe9 \xff\xfe\ntokens\n  a 'a\xe9'\ngrammar\n  S -> a ;\n")
                               << QByteArray("\n");
    QTest::newRow("mixed, BOM") << QByteArray("\xef\xbb\xbftokens\r\n  a 'a'\ngrammar\r\n  S -> a ;\n")
                                << QByteArray("\r\n");
  }
  void bytesKept() {
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, eol);
    const QString path = WriteGrammar(bytes);
    QVERIFY(Editor->OpenFile(path));
    QCOMPARE(Editor->Bytes(), bytes);
    QVERIFY(Editor->Save());
    QCOMPARE(ReadBytes(path), bytes);

    const qsizetype at = bytes.indexOf("grammar");
    PutCaret(at);
    QTest::keyClicks(Editor->Text, "x");
    QTest::keyClick(Editor->Text, Qt::Key_Return);
    QVERIFY(Editor->IsModified());
    QTest::keyClick(Editor->Text, Qt::Key_S, Qt::ControlModifier);
    QVERIFY(!Editor->IsModified());
    QCOMPARE(ReadBytes(path), QByteArray(bytes).insert(at, "x" + eol));
  }

  // Ctrl+F and F3 find; Replace All replaces each place once, as one undo step.
  void findAndReplace() {
    Open(Plain);
    Editor->activateWindow();
    QTest::keyClick(Editor->Text, Qt::Key_F, Qt::ControlModifier);
    QVERIFY(Editor->FindBar->isVisible());
    QTest::keyClicks(Editor->ebFind, "a ;");
    QTest::keyClick(Editor->ebFind, Qt::Key_F3);
    QCOMPARE(Editor->Text->selectedText(), QStringLiteral("a ;"));
    QCOMPARE(Caret(), Plain.indexOf("a ;") + 3);

    QTest::keyClick(Editor->Text, Qt::Key_H, Qt::ControlModifier);
    Editor->ebFind->setText("a");
    Editor->ebReplace->setText("aA");
    Editor->btnReplaceAll->click();
    QCOMPARE(Editor->Bytes(), QByteArray(Plain).replace("a", "aA"));
    Editor->Text->undo();
    QCOMPARE(Editor->Bytes(), Plain);
  }

  void closePrompt() {
    TModalAnswers answers;
    const QString path = WriteGrammar(Plain);
    QVERIFY(Editor->OpenFile(path));
    QCOMPARE(Editor->windowTitle(), QStringLiteral("g.grm[*] - Korvane"));
    QVERIFY(!Editor->isWindowModified());
    QTest::keyClicks(Editor->Text, "x");
    QVERIFY(Editor->isWindowModified());

    QString asked;
    AnswerBox(answers, QMessageBox::Cancel, &asked);
    QVERIFY(!Editor->close());
    QVERIFY(Editor->isVisible());
    QVERIFY(asked.contains("g.grm"));
    QCOMPARE(ReadBytes(path), Plain);

    AnswerBox(answers, QMessageBox::Save);
    QVERIFY(Editor->close());
    QCOMPARE(ReadBytes(path), "x" + Plain);
    QCOMPARE(answers.Unexpected, 0);
  }

  // The Diagram pane shows the production at the cursor; a call's box leads
  // to the definition it names.
  void diagramFollowsTheCursor() {
    const QByteArray text = Plain + "  T -> S a ;\n";
    Open(text);
    PutCaret(text.indexOf("T ->") + 3);
    QTRY_COMPARE(Editor->Diagram->Production(), 1);
    PutCaret(text.indexOf("S ->"));
    QTRY_COMPARE(Editor->Diagram->Production(), 0);
    PutCaret(text.indexOf("T ->"));
    QTRY_COMPARE(Editor->Diagram->Production(), 1);
    emit Editor->Diagram->definitionRequested(0);
    QCOMPARE(Caret(), text.indexOf("S ->"));
  }

  // A change on disk is read again; over unsaved edits only when the user says so.
  void reloadOnOutsideChange() {
    TModalAnswers answers;
    const QString path = WriteGrammar(Plain);
    QVERIFY(Editor->OpenFile(path));
    const QByteArray changed = Plain + "  T -> a ;\n";
    WriteGrammar(changed);
    QTRY_COMPARE(Editor->Bytes(), changed);
    QVERIFY(!Editor->IsModified());

    QTest::keyClicks(Editor->Text, "x");
    QString asked;
    AnswerBox(answers, QMessageBox::No, &asked);
    WriteGrammar(Plain);
    QTRY_VERIFY(asked.contains("g.grm"));
    QTRY_VERIFY(!QApplication::activeModalWidget());
    QCOMPARE(Editor->Bytes(), "x" + changed);
    QVERIFY(Editor->IsModified());
    QCOMPARE(answers.Unexpected, 0);
  }
};

QTEST_MAIN(TestEditor)
#include "tst_Editor.moc"
