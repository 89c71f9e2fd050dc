// Qt's own texts in Russian, like the window's: the fields' context menus and
// the file picker, once the program has set itself up for the desktop.
#include "Desktop.h"

#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QRegularExpression>
#include <QTest>

#include <memory>

namespace {

// Sets the program up for the desktop once, from a default locale forced to American English, and
// then looks at what Qt itself puts into its widgets. A text counts as Russian when it holds at
// least one Cyrillic letter, so the tests do not depend on the wording of Qt's translations. The
// later tests all rely on the set-up done in initTestCase().
bool IsRussian(const QString& text)
{
    static const QRegularExpression cyrillic(QStringLiteral("\\p{Cyrillic}"));
    return text.contains(cyrillic);
}

} // namespace

class QtTranslationsTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // Whatever language the user's session speaks.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        SetUpDesktop();
    }

    void a_fields_context_menu_is_russian()
    {
        QLineEdit field;
        field.setText(QStringLiteral("text"));
        // The caller owns the menu that Qt makes here.
        const std::unique_ptr<QMenu> menu(field.createStandardContextMenu());
        QStringList texts;
        for (const QAction* action : menu->actions())
            if (!action->isSeparator())
                texts << action->text();
        // Without this, an empty menu would pass the loop below.
        QVERIFY(!texts.isEmpty());
        for (const QString& text : texts)
            QVERIFY2(IsRussian(text), qPrintable(texts.join(QStringLiteral(" | "))));
    }

    void the_pickers_texts_are_russian()
    {
        QFileDialog picker;
        // The labels looked up below belong to Qt's own dialog; a native one would not have them.
        picker.setOption(QFileDialog::DontUseNativeDialog);
        picker.setFileMode(QFileDialog::ExistingFile);
        const QLabel* lookIn = picker.findChild<QLabel*>(QStringLiteral("lookInLabel"));
        QVERIFY(lookIn);
        QVERIFY2(IsRussian(lookIn->text()), qPrintable(lookIn->text()));
        const QLabel* fileName = picker.findChild<QLabel*>(QStringLiteral("fileNameLabel"));
        QVERIFY(fileName);
        QVERIFY2(IsRussian(fileName->text()), qPrintable(fileName->text()));
        QCOMPARE(QLocale().language(), QLocale::Russian);
    }

    void every_window_of_the_program_carries_its_icon()
    {
        QVERIFY(!QApplication::windowIcon().isNull());
        // A widget with no icon of its own reports the application's.
        QWidget box;
        QVERIFY(!box.windowIcon().isNull());
    }
};

QTEST_MAIN(QtTranslationsTest)
#include "QtTranslationsTest.moc"
