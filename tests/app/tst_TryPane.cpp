#include <QtTest>
class tst_TryPane : public QObject {
  Q_OBJECT
};
QTEST_MAIN(tst_TryPane)
#include "tst_TryPane.moc"
