// The message box and the open dialog, both as a person meets them and as the
// tests answer them.
#include "MainForm.h"
#include "MessageBox.h"
#include "OpenFileDialog.h"
#include "TestFiles.h"

#include <QApplication>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QFontMetrics>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>
#include <QTimer>
#include <QToolButton>
#include <QUrl>

#include <functional>
#include <sys/stat.h>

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

// Another Qt program saving its settings: new bytes, and a time of change
// well in the past, so that a later rewrite shows in the time even on a file
// system that keeps whole seconds.
bool AnotherProgramWrites(const QString& path, const QByteArray& bytes, const QDateTime& when)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.flush() &&
           file.setFileTime(when, QFileDevice::FileModificationTime);
}

// What another program left: its bytes and when it changed them; an absent
// file is an empty, invalid state.
struct FileState {
    bool exists = false;
    QByteArray bytes;
    QDateTime modified;
    bool operator==(const FileState&) const = default;
};

FileState StateOf(const QString& path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return {};
    return {true, ReadFile(path), info.lastModified()};
}

// The settings a user of other Qt programs has: the file dialog's history
// pointing at folder, and a group of another program.
QByteArray TheirSettings(const QString& folder)
{
    const QByteArray url = QUrl::fromLocalFile(folder).toEncoded();
    return "[FileDialog]\nhistory=" + url + "\nlastVisited=" + url + "\nshortcuts=" + url +
           "\nsidebarWidth=120\n\n[Other]\nkept=7\n";
}

// Opens the real dialog, lets check see it, then cancels it or, when chosen
// names a file, opens that file (and starts in its folder).
bool UseRealDialog(OpenFileDialog& dialog, const QString& chosen,
                   const std::function<void(QFileDialog*)>& check = {})
{
    WhenModalOpens([&](QWidget* modal) {
        auto* fileDialog = qobject_cast<QFileDialog*>(modal);
        QVERIFY(fileDialog);
        if (check)
            check(fileDialog);
        if (chosen.isEmpty()) {
            fileDialog->reject();
            return;
        }
        // Typed once the dialog lists it, as a person would.
        auto* model = fileDialog->findChild<QFileSystemModel*>();
        QVERIFY(model);
        QTRY_VERIFY(model->index(chosen).isValid());
        auto* name = fileDialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        QVERIFY(name);
        QTest::keyClicks(name, QFileInfo(chosen).fileName());
        QTest::keyClick(name, Qt::Key_Return);
    });
    return dialog.execute(chosen);
}

// Ombrel's own settings, where the picker keeps the folder it last opened a
// file from.
QString OwnSettingsFile()
{
    return QFile::decodeName(qgetenv("XDG_CONFIG_HOME")) + QStringLiteral("/ombrel/ombrel.conf");
}

// Where this process's user-scope settings go now.
QString SettingsFolder()
{
    return QFileInfo(QSettings(QSettings::UserScope, QStringLiteral("QtProject")).fileName()).absolutePath();
}

// The child's part of the_private_settings_folder_is_gone_when_the_program_ends:
// one real dialog, cancelled, then the settings folder it used and whether it
// was there, printed for the parent.
int CancelOneDialogAndExit()
{
    QWidget owner;
    OpenFileDialog dialog(&owner);
    WhenModalOpens([](QWidget* modal) { qobject_cast<QDialog*>(modal)->reject(); });
    const bool chosen = dialog.execute();
    const QString folder = SettingsFolder();
    QTextStream(stdout) << folder << '\n' << (QFileInfo(folder).isDir() ? "there" : "missing") << '\n';
    return chosen ? 1 : 0;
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

    // However short its text, the box leaves its title whole: wider than the
    // title in bold, with room for a title bar's buttons.
    void the_message_box_is_wide_enough_for_its_title()
    {
        int width = 0;
        int titleWidth = 0;
        WhenModalOpens([&](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            QVERIFY(box);
            QFont bold = box->font();
            bold.setBold(true);
            titleWidth = QFontMetrics(bold).horizontalAdvance(box->windowTitle());
            width = box->width();
            box->button(QMessageBox::Ok)->click();
        });
        MessageBox::show(nullptr, QStringLiteral("x"));
        QVERIFY(titleWidth > 0);
        QVERIFY2(width >= titleWidth + 3 * 32,
                 qPrintable(QStringLiteral("%1 < %2").arg(width).arg(titleWidth)));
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

    void the_open_dialog_neither_reads_nor_writes_the_users_settings_data()
    {
        QTest::addColumn<bool>("theirs");
        QTest::addColumn<bool>("choose");
        QTest::newRow("their settings, cancelled") << true << false;
        QTest::newRow("their settings, a file chosen") << true << true;
        QTest::newRow("no settings file, cancelled") << false << false;
        QTest::newRow("no settings file, a file chosen") << false << true;
    }

    void the_open_dialog_neither_reads_nor_writes_the_users_settings()
    {
        QFETCH(bool, theirs);
        QFETCH(bool, choose);
        QTemporaryDir visited, work;
        QVERIFY(visited.isValid() && work.isValid());
        const QString file = work.filePath(QStringLiteral("notes.txt"));
        QVERIFY(WriteFile(file, "x"));
        const QString settingsFile = config.filePath(QStringLiteral("QtProject.conf"));
        QFile::remove(settingsFile);
        if (theirs)
            QVERIFY(AnotherProgramWrites(settingsFile, TheirSettings(visited.path()),
                                         QDateTime::currentDateTime().addDays(-3)));
        const FileState before = StateOf(settingsFile);

        QWidget owner;
        OpenFileDialog dialog(&owner);
        QStringList history;
        QList<QUrl> shortcuts;
        const bool opened = UseRealDialog(dialog, choose ? file : QString(), [&](QFileDialog* fileDialog) {
            history = fileDialog->history();
            shortcuts = fileDialog->sidebarUrls();
        });
        QCOMPARE(opened, choose);
        if (choose)
            QCOMPARE(dialog.fileName(), file);

        // Their history is not this program's to show...
        QVERIFY2(!history.contains(visited.path()), qPrintable(history.join(QLatin1Char(' '))));
        QVERIFY(!shortcuts.contains(QUrl::fromLocalFile(visited.path())));
        // ...and the dialog's own is not saved among their settings: no file
        // where there was none, the same bytes and time where there was one.
        QVERIFY2(StateOf(settingsFile) == before, "the dialog saved its history among the user's settings");
    }

    void the_users_settings_changed_meanwhile_keep_the_change()
    {
        QTemporaryDir visited, elsewhere;
        QVERIFY(visited.isValid() && elsewhere.isValid());
        const QString settingsFile = config.filePath(QStringLiteral("QtProject.conf"));
        QVERIFY(AnotherProgramWrites(settingsFile, TheirSettings(visited.path()),
                                     QDateTime::currentDateTime().addDays(-3)));

        // Another Qt program saves its own settings while the picker is open.
        const QByteArray changed = TheirSettings(elsewhere.path()) + "\n[Third]\nadded=1\n";
        FileState theirs;
        QWidget owner;
        OpenFileDialog dialog(&owner);
        QVERIFY(!UseRealDialog(dialog, QString(), [&](QFileDialog*) {
            QVERIFY(AnotherProgramWrites(settingsFile, changed, QDateTime::currentDateTime().addDays(-1)));
            theirs = StateOf(settingsFile);
        }));

        QCOMPARE(theirs.bytes, changed);
        const FileState after = StateOf(settingsFile);
        QCOMPARE(after.bytes, theirs.bytes);
        QCOMPARE(after.modified, theirs.modified);
    }

    void the_open_dialog_keeps_no_history_of_its_own()
    {
        QTemporaryDir first;
        QVERIFY(first.isValid());

        QWidget owner;
        OpenFileDialog dialog(&owner);
        QString folder;
        mode_t mode = 0;
        QVERIFY(!UseRealDialog(dialog, QString(), [&](QFileDialog* fileDialog) {
            // The visit that would be remembered.
            fileDialog->setDirectory(first.path());
            folder = SettingsFolder();
            struct stat status {};
            QCOMPARE(::stat(QFile::encodeName(folder).constData(), &status), 0);
            mode = status.st_mode & 07777;
        }));
        // A folder of the program's own, for nobody else...
        QVERIFY2(!folder.startsWith(config.path()), qPrintable(folder));
        QCOMPARE(mode, mode_t{0700});
        // ...that holds nothing once the dialog is gone...
        QVERIFY(QFileInfo(folder).isDir());
        QCOMPARE(Entries(folder), QStringList());

        // ...so the next dialog does not offer the folder visited before.
        QStringList history;
        QVERIFY(!UseRealDialog(dialog, QString(),
                               [&](QFileDialog* fileDialog) { history = fileDialog->history(); }));
        QVERIFY2(!history.contains(first.path()), qPrintable(history.join(QLatin1Char(' '))));
    }

    void the_private_settings_folder_is_gone_when_the_program_ends()
    {
        QTemporaryDir temporaries, runtime;
        QVERIFY(temporaries.isValid() && runtime.isValid());
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DIALOGS_TEST_CHILD"), QStringLiteral("1"));
        environment.insert(QStringLiteral("TMPDIR"), temporaries.path());
        // Qt's own runtime folder would otherwise default to one in TMPDIR.
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        child.setProcessEnvironment(environment);
        child.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(child.waitForFinished(60000));
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 0);

        const QStringList said =
            QString::fromLocal8Bit(child.readAllStandardOutput()).split(QLatin1Char('\n'));
        QCOMPARE(said.size(), 3);
        // It was in the temporary folder and there while the program ran...
        QVERIFY2(said[0].startsWith(temporaries.path() + QLatin1Char('/')), qPrintable(said[0]));
        QCOMPARE(said[1], QStringLiteral("there"));
        // ...and nothing of it is left.
        QVERIFY(!QFileInfo::exists(said[0]));
        QCOMPARE(Entries(temporaries.path()), QStringList());
    }

    void the_picker_opens_in_the_folder_of_the_path_in_FileEdit_data()
    {
        // The path in FileEdit, below a work folder that holds folder/notes.txt
        // and earlier/letter.txt; the folder a file was last opened from in
        // the picker (earlier, earlier removed since, or none); the folder the
        // picker opens in, below the work folder, or home.
        QTest::addColumn<QString>("inFileEdit");
        QTest::addColumn<QString>("lastOpenedFrom");
        QTest::addColumn<QString>("opensIn");
        QTest::newRow("a file") << QStringLiteral("folder/notes.txt") << QString()
                                << QStringLiteral("folder");
        QTest::newRow("a file, another folder last opened from")
            << QStringLiteral("folder/notes.txt") << QStringLiteral("earlier") << QStringLiteral("folder");
        QTest::newRow("a name not there yet, in a folder that is")
            << QStringLiteral("folder/new.txt") << QString() << QStringLiteral("folder");
        QTest::newRow("nothing") << QString() << QString() << QStringLiteral("home");
        QTest::newRow("nothing, a folder last opened from")
            << QString() << QStringLiteral("earlier") << QStringLiteral("earlier");
        QTest::newRow("nothing, the folder last opened from removed since")
            << QString() << QStringLiteral("removed") << QStringLiteral("home");
        QTest::newRow("a missing folder")
            << QStringLiteral("gone/notes.txt") << QString() << QStringLiteral("home");
        QTest::newRow("a missing folder, a folder last opened from")
            << QStringLiteral("gone/notes.txt") << QStringLiteral("earlier") << QStringLiteral("earlier");
        QTest::newRow("below a file, not a folder")
            << QStringLiteral("folder/notes.txt/x") << QString() << QStringLiteral("home");
    }

    void the_picker_opens_in_the_folder_of_the_path_in_FileEdit()
    {
        QFETCH(QString, inFileEdit);
        QFETCH(QString, lastOpenedFrom);
        QFETCH(QString, opensIn);
        QTemporaryDir work, home, workingDirectory;
        QVERIFY(work.isValid() && home.isValid() && workingDirectory.isValid());
        QVERIFY(QDir(work.path()).mkdir(QStringLiteral("folder")));
        QVERIFY(WriteFile(work.filePath(QStringLiteral("folder/notes.txt")), "x"));
        // A file opened in the picker before, in this run or an earlier one.
        QFile::remove(OwnSettingsFile());
        if (!lastOpenedFrom.isEmpty()) {
            const QString earlier = work.filePath(QStringLiteral("earlier"));
            QVERIFY(QDir(work.path()).mkdir(QStringLiteral("earlier")));
            QVERIFY(WriteFile(earlier + QStringLiteral("/letter.txt"), "x"));
            QWidget owner;
            OpenFileDialog dialog(&owner);
            QVERIFY(UseRealDialog(dialog, earlier + QStringLiteral("/letter.txt")));
            if (lastOpenedFrom == QLatin1String("removed"))
                QVERIFY(QDir(earlier).removeRecursively());
        }
        const QByteArray oldHome = qgetenv("HOME");
        const QString oldWorkingDirectory = QDir::currentPath();
        qputenv("HOME", QFile::encodeName(home.path()));
        // Qt's own default: a folder that is neither home nor the work folder.
        QVERIFY(QDir::setCurrent(workingDirectory.path()));
        const auto restore = qScopeGuard([&] {
            qputenv("HOME", oldHome);
            QDir::setCurrent(oldWorkingDirectory);
        });

        TMainForm form;
        form.FileEdit->setText(inFileEdit.isEmpty() ? QString() : work.filePath(inFileEdit));
        QString shown;
        WhenModalOpens([&](QWidget* modal) {
            auto* fileDialog = qobject_cast<QFileDialog*>(modal);
            QVERIFY(fileDialog);
            shown = fileDialog->directory().absolutePath();
            fileDialog->reject();
        });
        form.OpnBtn->click();
        QCOMPARE(shown, opensIn == QLatin1String("home") ? home.path() : work.filePath(opensIn));
    }

    void the_picker_keeps_the_folder_it_opened_a_file_from_in_the_users_settings()
    {
        QTemporaryDir work;
        QVERIFY(work.isValid());
        QVERIFY(QDir(work.path()).mkdir(QStringLiteral("папка")));
        const QString file = work.filePath(QStringLiteral("папка/letter.dat"));
        QVERIFY(WriteFile(file, "x"));
        QFile::remove(OwnSettingsFile());
        QWidget owner;
        OpenFileDialog dialog(&owner);

        // A cancel and a test's answer keep nothing.
        QVERIFY(!UseRealDialog(dialog, QString()));
        OpenFileDialog::setNextFileName(file);
        QVERIFY(dialog.execute());
        QVERIFY(!QFileInfo::exists(OwnSettingsFile()));

        // A file opened keeps its folder, and nothing else: not its name.
        QVERIFY(UseRealDialog(dialog, file));
        QCOMPARE(QSettings(OwnSettingsFile(), QSettings::IniFormat).allKeys(),
                 QStringList{QStringLiteral("OpenDialog/lastFolder")});
        QCOMPARE(
            QSettings(OwnSettingsFile(), QSettings::IniFormat).value(QStringLiteral("OpenDialog/lastFolder")),
            QFileInfo(file).absolutePath());
        QVERIFY(!ReadFile(OwnSettingsFile()).contains("letter"));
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

// As QTEST_MAIN, and the child that the_private_settings_folder_is_gone_when_the_program_ends
// starts.
int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (qEnvironmentVariableIsSet("DIALOGS_TEST_CHILD"))
        return CancelOneDialogAndExit();
    app.setAttribute(Qt::AA_Use96Dpi, true);
    DialogsTest test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "DialogsTest.moc"
