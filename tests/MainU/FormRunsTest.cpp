#include <QTest>
class FormRunsTest : public QObject {
    Q_OBJECT
};
QTEST_MAIN(FormRunsTest)
#include "FormRunsTest.moc"
