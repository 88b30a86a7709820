#include <QtTest>
class tst_DiagramView : public QObject {
  Q_OBJECT
};
QTEST_MAIN(tst_DiagramView)
#include "tst_DiagramView.moc"
