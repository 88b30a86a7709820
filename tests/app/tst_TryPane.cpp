// The Try pane: the live tree of the tokens typed, the failure marked at its
// token, completion of token names and literals, a node leading to its part
// of the grammar, and the tokens kept per grammar file by the editor.
#include <QAbstractItemView>
#include <QCompleter>
#include <QLabel>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include <memory>

#include "Compilation.h"
#include "Editor.h"
#include "Stack.h"
#include "TryPane.h"

namespace {

const std::string Calc =
    "tokens NUMBER 'number' PLUS '+' SEMI ';' EOI 'end'\n"
    "grammar\n"
    "  Calc -> ( Sum ';' )* EOI ;\n"
    "  Sum -> NUMBER ( '+' NUMBER )* ;\n";

std::shared_ptr<const TCompilation> Analysed(const std::string& text) {
  std::unique_ptr<TCompilation> c;
  RunWithLargeStack([&] { c = AnalyseText(text); });
  return std::shared_ptr<const TCompilation>(std::move(c));
}

QStringList TopRows(QTreeWidget* tree) {
  QStringList rows;
  for (int i = 0; i < tree->topLevelItemCount(); ++i) rows << tree->topLevelItem(i)->text(0);
  return rows;
}

}  // namespace

class TestTryPane : public QObject {
  Q_OBJECT

private slots:
  void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

  // Typing updates the tree after a pause; a failure is named and underlined
  // at its token; errors in the grammar say why nothing runs.
  void liveTreeAndFailure() {
    TTryPane pane;
    pane.show();
    pane.SetGrammar(Analysed(Calc));
    QTest::keyClicks(pane.Input, "NUMBER '+' NUMBER ';' EOI");
    QTRY_COMPARE(TopRows(pane.Tree), QStringList{"Calc"});
    QVERIFY2(pane.Status->text().startsWith("Accepted: 5 tokens"), qPrintable(pane.Status->text()));
    QTreeWidgetItem* sum = pane.Tree->topLevelItem(0)->child(0);
    QCOMPARE(sum->text(0), QStringLiteral("Sum"));
    QCOMPARE(sum->text(1), QStringLiteral("1-3"));

    pane.SetInputText("NUMBER '+' ';' EOI");
    QVERIFY2(pane.Status->text().contains("Token 3: expected NUMBER but found ';'"), qPrintable(pane.Status->text()));
    QCOMPARE(TopRows(pane.Tree), (QStringList{"Calc", "Failed at token 3"}));
    const QList<QTextEdit::ExtraSelection> marks = pane.Input->extraSelections();
    QCOMPARE(marks.size(), 1);
    QCOMPARE(marks[0].cursor.selectedText(), QStringLiteral("';'"));

    pane.SetGrammar(Analysed("tokens a 'a' grammar S -> S a ;"));
    QVERIFY(pane.Status->text().contains("errors"));
    QCOMPARE(pane.Tree->topLevelItemCount(), 0);
  }

  // Selecting a node names the part of the grammar that made it.
  void nodeShowsItsGrammar() {
    TTryPane pane;
    auto grammar = Analysed(Calc);
    pane.SetGrammar(grammar);
    pane.SetInputText("NUMBER ';' EOI");
    QSignalSpy selected(&pane, &TTryPane::grammarRangeSelected);
    QTreeWidgetItem* sum = pane.Tree->topLevelItem(0)->child(0);
    pane.Tree->setCurrentItem(sum);
    QCOMPARE(selected.size(), 1);
    const auto range = selected[0][0].value<TRange>();
    QCOMPARE(grammar->Source->Slice(range), std::string_view("Sum"));
    QCOMPARE(range.Begin, static_cast<std::uint32_t>(Calc.find("Sum ->")));
  }

  void completesTokens() {
    TTryPane pane;
    pane.show();
    QVERIFY(QTest::qWaitForWindowExposed(&pane));
    pane.SetGrammar(Analysed(Calc));
    pane.Input->setFocus();
    QTest::keyClicks(pane.Input, "NUMBER '");
    QTRY_VERIFY(pane.Completer->popup()->isVisible());
    QStringList offered;
    for (int i = 0; i < pane.Completer->completionCount(); ++i) {
      pane.Completer->setCurrentRow(i);
      offered << pane.Completer->currentCompletion();
    }
    QCOMPARE(offered, (QStringList{"'+'", "';'", "'end'", "'number'"}));
    pane.Completer->popup()->hide();
  }

  // The editor keeps each grammar's tokens and gives the pane its analysis.
  void editorKeepsTheTokensPerGrammar() {
    QTemporaryDir dir;
    const QString path = dir.filePath("calc.grm");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(Calc.c_str());
    file.close();
    {
      TfrmEditor editor;
      frmEditor = &editor;
      QVERIFY(editor.OpenFile(path));
      QTest::keyClicks(editor.Try->Input, "NUMBER ; EOI");
      QTRY_VERIFY(editor.Try->Status->text().contains("Token 2"));
      frmEditor = nullptr;
    }
    TfrmEditor editor;
    frmEditor = &editor;
    QVERIFY(editor.OpenFile(path));
    QCOMPARE(editor.Try->InputText(), QStringLiteral("NUMBER ; EOI"));
    QTRY_VERIFY(editor.Try->Status->text().contains("Token 2: expected ';'"));
    frmEditor = nullptr;
  }
};

QTEST_MAIN(TestTryPane)
#include "tst_TryPane.moc"
