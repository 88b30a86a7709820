// The diagram pane: a production's diagram, clicks and keys on its boxes,
// the compilation kept alive while shown, the palette's colours, and the
// SVG and PNG exports with their errors.
#include <QFileDialog>
#include <QLineEdit>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>
#include <memory>

#include "Compilation.h"
#include "DiagramView.h"
#include "ModalAnswers.h"
#include "Stack.h"

namespace {

// Tests the diagram widget by what a user does and a caller sees: a grammar is analysed, a
// production is shown by index, and clicks, keys, painting and exports are checked against the
// boxes the view reports. Qt Test gives each test a new view through init and cleanup. Helpers
// find a box by its text and map its centre to the viewport. In this shared grammar Expr is
// production 0 and Term is 1, and the tests rely on that order.
const char* const Grammar =
    "tokens\n  n 'number'\n  plus '+'\n  minus '-'\ngrammar\n"
    "  Expr -> Term ( '+' Term | '-' Term )* ;\n"
    "  Term -> n ( plus n )+ ;\n";

// The lambda writes to result by reference, so this relies on RunWithLargeStack returning only
// after the callback has finished.
std::shared_ptr<const TCompilation> Analyse(const std::string& text) {
  std::shared_ptr<const TCompilation> result;
  RunWithLargeStack([&] { result = AnalyseText(text); });
  return result;
}

// The first box that shows text.
int BoxOf(const TDiagramView& view, const std::string& text) {
  const auto& boxes = view.Diagram().Boxes;
  for (std::size_t i = 0; i < boxes.size(); ++i)
    if (boxes[i].Text == text)
      return static_cast<int>(i);
  return -1;
}

// The box must be a valid index: the cast would turn the -1 of BoxOf into a huge one, so tests
// check for it first. The point holds for the current zoom and scroll position only.
QPoint CentreOf(const TDiagramView& view, int box) {
  const TDiagramBox& b = view.Diagram().Boxes[static_cast<std::size_t>(box)];
  return view.ToViewport(QPointF(b.X + b.Width / 2, b.Y + b.Height / 2)).toPoint();
}

// Answers the next file dialog with path, typed into its name box.
void AnswerFile(TModalAnswers& answers, const QString& path) {
  // The path is captured by value because the answer runs later, from the poll timer, while the
  // export waits in its dialog.
  answers.Add([path](QWidget* widget) {
    auto* dialog = qobject_cast<QFileDialog*>(widget);
    if (!dialog)
      return static_cast<void>(static_cast<QDialog*>(widget)->reject());
    if (auto* name = dialog->findChild<QLineEdit*>("fileNameEdit"))
      name->setText(path);
    else
      dialog->selectFile(path);
    // QFileDialog::accept is protected, so it is invoked by name through the meta-object.
    QMetaObject::invokeMethod(dialog, "accept");
    // TModalAnswers does not answer a window twice while it stays open, so a dialog that refused
    // the path is rejected here to let the export return.
    if (dialog->isVisible())
      dialog->reject();
  });
}

// A file that cannot be opened reads as empty, which then fails the comparison with the expected
// bytes.
QByteArray ReadBytes(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace

class TestDiagramView : public QObject {
  Q_OBJECT

 private slots:
  void init() {
    View = std::make_unique<TDiagramView>();
    View->resize(700, 260);
    View->show();
    QVERIFY(QTest::qWaitForWindowExposed(View.get()));
  }
  void cleanup() { View.reset(); }

  void ClicksOnBoxesAskForDefinitionsAndPlaces() {
    auto compilation = Analyse(Grammar);
    View->ShowProduction(compilation, 0);
    QCOMPARE(View->Production(), 0);
    QVERIFY(!View->accessibleName().isEmpty());
    QVERIFY(View->accessibleDescription().contains("Expr -> Term"));
    QSignalSpy definitions(View.get(), &TDiagramView::definitionRequested);
    QSignalSpy elements(View.get(), &TDiagramView::elementActivated);

    const int term = BoxOf(*View, "Term");
    QVERIFY(term >= 0);
    QTest::mouseClick(View->viewport(), Qt::LeftButton, {}, CentreOf(*View, term));
    QCOMPARE(definitions.count(), 1);
    // The signal carries the index of the production that the box names: Term is 1.
    QCOMPARE(definitions.at(0).at(0).value<std::int32_t>(), 1);
    QCOMPARE(elements.count(), 0);

    const int plus = BoxOf(*View, "'+'");
    QVERIFY(plus >= 0);
    QTest::mouseClick(View->viewport(), Qt::LeftButton, {}, CentreOf(*View, plus));
    QCOMPARE(elements.count(), 1);
    const auto range = elements.at(0).at(0).value<TRange>();
    // The range covers the token as written in the grammar, quotes included.
    QCOMPARE(compilation->Source->Slice(range), std::string_view("'+'"));

    // Between the boxes nothing happens.
    const TDiagramBox& first = View->Diagram().Boxes.front();
    QTest::mouseClick(View->viewport(), Qt::LeftButton, {},
                      View->ToViewport(QPointF(first.X - 3, first.Y - 6)).toPoint());
    // Still one definition and one element from the clicks above, so this click added neither.
    QCOMPARE(definitions.count() + elements.count(), 2);

    // Zoomed and scrolled, clicks still find their boxes.
    View->SetZoom(2.5);
    // Enlarged 2.5 times in a smaller view, the diagram no longer fits, so the last box has to be
    // scrolled to.
    View->resize(300, 120);
    const int last = static_cast<int>(View->Diagram().Boxes.size()) - 1;
    QCOMPARE(View->Diagram().Boxes[static_cast<std::size_t>(last)].Text, std::string("Term"));
    QTest::keyClick(View.get(), Qt::Key_End);
    // The centre is computed after the End key, since scrolling moves the box within the viewport.
    QTest::mouseClick(View->viewport(), Qt::LeftButton, {}, CentreOf(*View, last));
    QVERIFY(View->viewport()->rect().contains(CentreOf(*View, last)));
    QCOMPARE(definitions.count(), 2);

    // The same production after an edit: the view stays where it was; another one starts at the top left.
    const int scrolled = View->horizontalScrollBar()->value();
    QVERIFY(scrolled > 0);
    // Appending Other makes a new compilation but leaves Expr at index 0, so the view takes it for
    // the same production.
    View->ShowProduction(Analyse(std::string(Grammar) + "  Other -> n ;\n"), 0);
    QCOMPARE(View->horizontalScrollBar()->value(), scrolled);
    View->ShowProduction(compilation, 1);
    QCOMPARE(View->horizontalScrollBar()->value(), 0);
  }

  void TabWalksTheBoxesAndEnterClicks() {
    // Beside another control, as in the editor.
    QWidget window;
    // Qt's default tab order follows creation, so the line edit must be made before the view for
    // Tab to lead from one to the other.
    auto* before = new QLineEdit(&window);
    auto* view = new TDiagramView(&window);
    before->move(0, 0);
    view->setGeometry(0, 40, 600, 200);
    window.resize(600, 240);
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    view->ShowProduction(Analyse(Grammar), 0);
    QSignalSpy definitions(view, &TDiagramView::definitionRequested);
    QSignalSpy elements(view, &TDiagramView::elementActivated);
    before->setFocus();
    QTest::keyClick(before, Qt::Key_Tab);
    QVERIFY(view->hasFocus());
    QCOMPARE(view->FocusBox(), 0);
    // Box 0 is the call of Term, so Enter asks for a definition; box 1 is '+', so Space below
    // activates an element instead.
    QTest::keyClick(view, Qt::Key_Return);
    QCOMPARE(definitions.count(), 1);
    QTest::keyClick(view, Qt::Key_Tab);
    QCOMPARE(view->FocusBox(), 1);
    QTest::keyClick(view, Qt::Key_Space);
    QCOMPARE(elements.count(), 1);
    QTest::keyClick(view, Qt::Key_Backtab);
    QCOMPARE(view->FocusBox(), 0);
    // Past the first box, focus leaves the diagram.
    QTest::keyClick(view, Qt::Key_Backtab);
    QVERIFY(before->hasFocus());
  }

  void KeepsTheCompilationWhileItShowsIt() {
    auto compilation = Analyse(Grammar);
    std::weak_ptr<const TCompilation> watch = compilation;
    // Moving the pointer in leaves the view as the owner that keeps the compilation alive; a copy
    // kept here would make the expiry check after Clear fail.
    View->ShowProduction(std::move(compilation), 1);
    QVERIFY(!watch.expired());
    View->grab();  // paints from it
    View->Clear("gone");
    QVERIFY(watch.expired());
    QCOMPARE(View->Production(), -1);
    QCOMPARE(View->Message(), QString("gone"));
    QVERIFY(View->SvgText().isEmpty());
    QVERIFY(View->Image().isNull());

    // No model, no production: a message.
    View->ShowProduction(Analyse("tokens a 'a' grammar S -> ( a ;"), 0);
    QCOMPARE(View->Production(), -1);
    QVERIFY(!View->Message().isEmpty());
    // The grammar has productions 0 and 1 only, so index 7 must give no production.
    View->ShowProduction(Analyse(Grammar), 7);
    QCOMPARE(View->Production(), -1);
  }

  void PaintsInThePalettesColours() {
    View->ShowProduction(Analyse(Grammar), 0);
    for (const QColor base : {QColor(Qt::white), QColor(0x20, 0x22, 0x28)}) {
      QPalette palette = View->palette();
      palette.setColor(QPalette::Base, base);
      // The text colour contrasts with the base: the dark one has a lightness of about 0.14, below
      // 0.5, so its text is white.
      palette.setColor(QPalette::Text, base.lightnessF() < 0.5 ? Qt::white : Qt::black);
      View->setPalette(palette);
      const QImage shot = View->viewport()->grab().toImage();
      QCOMPARE(shot.pixelColor(1, 1), base);
      // Something is drawn: not every pixel is the background.
      bool drawn = false;
      // Every second pixel in both directions is sampled, and the first that differs from the base
      // ends the search.
      for (int y = 0; y < shot.height() && !drawn; y += 2)
        for (int x = 0; x < shot.width() && !drawn; x += 2)
          drawn = shot.pixelColor(x, y) != base;
      QVERIFY(drawn);
    }
  }

  void ExportsWellFormedSvgAndAPicture() {
    View->ShowProduction(Analyse(Grammar), 1);  // "+" and its frame
    const QString svg = View->SvgText();
    QXmlStreamReader xml(svg);
    int elements = 0;
    // Reading to the end also makes the parser find any malformed markup, which hasError then
    // reports.
    while (!xml.atEnd())
      if (xml.readNext() == QXmlStreamReader::StartElement)
        ++elements;
    QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
    QVERIFY(elements > 5);
    QVERIFY(svg.contains("+ taken at most once"));
    QVERIFY(!svg.contains("<a "));

    const QImage image = View->Image(2);
    QVERIFY(!image.isNull());
    // The width is rounded up, so a fractional diagram width does not lose its last column.
    QCOMPARE(image.width(), static_cast<int>(std::ceil(View->Diagram().Width * 2)));
    QCOMPARE(image.pixelColor(0, 0), QColor(Qt::white));

    QTemporaryDir dir;
    TModalAnswers answers;
    // The answer is queued before the export starts, because the export does not return until its
    // dialog is closed.
    AnswerFile(answers, dir.filePath("term.svg"));
    View->ExportSvg();
    QCOMPARE(ReadBytes(dir.filePath("term.svg")), svg.toUtf8());
    AnswerFile(answers, dir.filePath("term.png"));
    View->ExportPng();
    const QByteArray png = ReadBytes(dir.filePath("term.png"));
    QVERIFY(png.startsWith("\x89PNG"));
    QImage read;
    QVERIFY(read.loadFromData(png, "PNG"));
    QCOMPARE(read.size(), image.size());

    // A place that cannot be written: an error shown, nothing written.
    const QString nowhere = dir.filePath("missing/folder/term.svg");
    // Answers are used in order: the first serves the file dialog, the second the error box that
    // follows it.
    AnswerFile(answers, nowhere);
    answers.AddBoxOk();
    View->ExportSvg();
    QCOMPARE(answers.Count(), 1);
    QVERIFY(answers.Boxes.front().Text.contains("Cannot write"));
    QVERIFY(!QFile::exists(nowhere));
    // No further modal window appeared in any of the three exports.
    QCOMPARE(answers.Unexpected, 0);
  }

 private:
  std::unique_ptr<TDiagramView> View;
};

// The moc include after this is needed because the Q_OBJECT class is defined in a source file, not
// a header.
QTEST_MAIN(TestDiagramView)
#include "tst_DiagramView.moc"
