// The message box and the open dialog, both as a person meets them and as the
// tests answer them.
#include "MessageBox.h"
#include "OpenFileDialog.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>

namespace {

// Runs check on the modal dialog once it is open, from inside its own loop;
// a dialog the check left open (a failed check) is closed, so that the test
// fails rather than hangs.
void WhenModalOpens(std::function<void(QWidget*)> check)
{
    auto* poll = new QTimer;
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, check] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal)
            return;
        poll->stop();
        poll->deleteLater();
        check(modal);
        if (auto* dialog = qobject_cast<QDialog*>(modal); dialog && dialog->isVisible())
            dialog->reject();
    });
    poll->start();
}

bool WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace

class DialogsTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // Qt's file dialog keeps its history in the user's settings; keep
        // that in here.
        QVERIFY(config.isValid());
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
        QCoreApplication::setApplicationName(QStringLiteral("Ombrel"));
    }

    void the_message_box_has_the_title_the_text_and_one_ok()
    {
        QString title, text;
        QMessageBox::StandardButtons buttons;
        qsizetype buttonCount = 0;
        bool hasIcon = true;
        bool plain = false;
        WhenModalOpens([&](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            QVERIFY(box);
            title = box->windowTitle();
            text = box->text();
            buttons = box->standardButtons();
            buttonCount = box->buttons().size();
            hasIcon = box->icon() != QMessageBox::NoIcon;
            plain = box->textFormat() == Qt::PlainText;
            box->button(QMessageBox::Ok)->click();
        });
        const int before = MessageBox::shownCount();
        MessageBox::show(nullptr, QStringLiteral("Файл не существует"));
        QCOMPARE(title, QStringLiteral("Ombrel"));
        QCOMPARE(text, QStringLiteral("Файл не существует"));
        QCOMPARE(buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
        QCOMPARE(buttonCount, 1);
        QVERIFY(!hasIcon);
        // A path in an error text may look like markup ("<b>x.txt"); it stays text.
        QVERIFY(plain);
        QCOMPARE(MessageBox::shownCount(), before + 1);
        QCOMPARE(MessageBox::lastText(), QStringLiteral("Файл не существует"));
    }

    void the_message_box_hook_answers_once()
    {
        MessageBox::setNextAnswer();
        const int before = MessageBox::shownCount();
        MessageBox::show(nullptr, QStringLiteral("Неверный ключ"));
        QCOMPARE(MessageBox::shownCount(), before + 1);
        QCOMPARE(MessageBox::lastText(), QStringLiteral("Неверный ключ"));

        // The hook is spent: the next box opens.
        bool opened = false;
        WhenModalOpens([&](QWidget* modal) {
            opened = true;
            qobject_cast<QMessageBox*>(modal)->button(QMessageBox::Ok)->click();
        });
        MessageBox::show(nullptr, QStringLiteral("второй"));
        QVERIFY(opened);
    }

    void the_open_dialog_shows_files_without_a_dot_and_opens_one()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QVERIFY(WriteFile(dir.filePath(QStringLiteral("README")), "x"));
        QVERIFY(WriteFile(dir.filePath(QStringLiteral("notes.txt")), "y"));

        QWidget owner;
        OpenFileDialog dialog(&owner);
        int listed = -1;
        QString filterShown;
        WhenModalOpens([&](QWidget* modal) {
            auto* fileDialog = qobject_cast<QFileDialog*>(modal);
            QVERIFY(fileDialog);
            fileDialog->setDirectory(dir.path());
            auto* model = fileDialog->findChild<QFileSystemModel*>();
            QVERIFY(model);
            const QModelIndex folder = model->index(dir.path());
            // Both, the name without a dot too (a filter of "*.*" hides it).
            QTRY_COMPARE(model->rowCount(folder), 2);
            listed = model->rowCount(folder);
            if (auto* types = fileDialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo")))
                filterShown = types->currentText();
            // Typed as a person would, and opened with Enter.
            auto* name = fileDialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            QVERIFY(name);
            QTest::keyClicks(name, QStringLiteral("README"));
            QTest::keyClick(name, Qt::Key_Return);
        });
        QVERIFY(dialog.execute());
        QCOMPARE(listed, 2);
        QCOMPARE(filterShown, QStringLiteral("Any File (*.*)"));
        QCOMPARE(dialog.fileName(), dir.filePath(QStringLiteral("README")));
    }

    void the_open_dialog_cancelled_chooses_nothing()
    {
        QWidget owner;
        OpenFileDialog dialog(&owner);
        WhenModalOpens([](QWidget* modal) { qobject_cast<QDialog*>(modal)->reject(); });
        QVERIFY(!dialog.execute());
    }

    void the_open_dialog_leaves_the_users_settings_as_they_were()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString settingsFile = config.filePath(QStringLiteral("QtProject.conf"));
        QFile::remove(settingsFile);
        const auto browseAndCancel = [&] {
            QWidget owner;
            OpenFileDialog dialog(&owner);
            WhenModalOpens([&](QWidget* modal) {
                auto* fileDialog = qobject_cast<QFileDialog*>(modal);
                QVERIFY(fileDialog);
                fileDialog->setDirectory(dir.path());
                fileDialog->reject();
            });
            QVERIFY(!dialog.execute());
        };

        // Nothing there before: nothing there after.
        browseAndCancel();
        QVERIFY2(!QFile::exists(settingsFile), "the dialog saved its history");

        // Another program's settings there before: the same after.
        {
            QSettings theirs(settingsFile, QSettings::IniFormat);
            theirs.setValue(QStringLiteral("FileDialog/lastVisited"), QStringLiteral("file:///elsewhere"));
            theirs.setValue(QStringLiteral("Other/kept"), 7);
        }
        browseAndCancel();
        QSettings after(settingsFile, QSettings::IniFormat);
        QCOMPARE(after.value(QStringLiteral("FileDialog/lastVisited")).toString(),
                 QStringLiteral("file:///elsewhere"));
        QCOMPARE(after.value(QStringLiteral("Other/kept")).toInt(), 7);
        QCOMPARE(after.childGroups(), (QStringList{QStringLiteral("FileDialog"), QStringLiteral("Other")}));
        QCOMPARE(after.allKeys().size(), 2);
    }

    void the_open_dialog_hook_answers_once()
    {
        QWidget owner;
        OpenFileDialog dialog(&owner);
        OpenFileDialog::setNextFileName(QStringLiteral("/some/file"));
        QVERIFY(dialog.execute());
        QCOMPARE(dialog.fileName(), QStringLiteral("/some/file"));

        OpenFileDialog::setNextCancel();
        QVERIFY(!dialog.execute());
        QCOMPARE(dialog.fileName(), QStringLiteral("/some/file"));

        // Spent: the dialog opens again.
        bool opened = false;
        WhenModalOpens([&](QWidget* modal) {
            opened = true;
            qobject_cast<QDialog*>(modal)->reject();
        });
        QVERIFY(!dialog.execute());
        QVERIFY(opened);
    }

private:
    QTemporaryDir config;
};

QTEST_MAIN(DialogsTest)
#include "DialogsTest.moc"
