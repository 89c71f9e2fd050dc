// Whole runs clicked through the real form on real files: what the window
// looks like during a run and after it, the message boxes, closing the window
// in the middle of a run, and files dropped meanwhile.
#include "FormTestSupport.h"
#include "MainForm.h"
#include "MessageBox.h"
#include "ProgressAdaptor.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QUrl>

#include <chrono>
#include <functional>
#include <new>

using namespace formtest;

namespace {

// Clicks whole RC4 and MD5 runs through a real TMainForm on temporary files, then compares file
// bytes, fields, enabled controls and message boxes. Each test gets a fresh form and folder from
// init(), and cleanup() fails it when a box went unanswered or a scratch file stayed behind. A
// click returns once its run is over, so results are read right after it. Whatever must happen
// inside a run is queued with DuringRun before the click and called from the run's event pump. An
// expected message box needs MessageBox::setNextAnswer() before the action that shows it.
const QString kNoFile = QStringLiteral("Файл не существует");

// What the window looked like at one moment inside a run.
struct Seen {
    // The defaults of tag, cursor and dropTaken differ from what a run should show, so a callback
    // that never ran cannot pass for a good one. keyReadOnly's default does match an RC4 run,
    // which is why taken is checked first.
    bool taken = false;
    int tag = -1;
    Qt::CursorShape cursor = Qt::ArrowCursor;
    QStringList disabled;
    bool keyReadOnly = false;
    QStringList hints;
    bool dropTaken = true;
};

} // namespace

class FormRunsTest : public QObject, private FormFixture {
    Q_OBJECT
private slots:
    // Points TMPDIR at the watched scratch folder before any form exists, and keeps Qt from
    // quitting when a test closes its last window.
    void initTestCase() { setUpOnce(); }
    void init() { setUp(Activate::No); }
    void cleanup() { tearDown(); }

    void rc4_encrypts_and_decrypts_through_the_form()
    {
        const QString path = dir->filePath(QStringLiteral("letter.txt"));
        const QByteArray plain = RandomBytes(10000, 1);
        QVERIFY(WriteFile(path, plain));

        Type(form->FileEdit, path);
        Type(form->KeyEdit, QStringLiteral("секрет"));
        QTest::mouseClick(form->RC4Button, Qt::LeftButton);

        const QByteArray encrypted = ReadFile(path);
        QVERIFY(encrypted.startsWith("#$#"));
        // An encrypted file is 13 bytes longer, the "#$#" mark among them: 10000 bytes become
        // 10013, and the body starts at offset 13.
        QCOMPARE(encrypted.size(), plain.size() + 13);
        QVERIFY(encrypted.mid(13) != plain);
        QCOMPARE(ReadFile(path + QStringLiteral(".bak")), plain);
        expectIdleAfterRC4Run();

        Type(form->FileEdit, path);
        Type(form->KeyEdit, QStringLiteral("секрет"));
        QTest::mouseClick(form->RC4Button, Qt::LeftButton);
        QCOMPARE(ReadFile(path), plain);
        expectIdleAfterRC4Run();
        // Hidden files are listed too, so a temporary file left beside the letter would show.
        // entryList sorts by name, which fixes the expected order.
        QCOMPARE(QDir(dir->path()).entryList(QDir::Files | QDir::Hidden),
                 QStringList({"letter.txt", "letter.txt.bak"}));
    }

    // KeyEdit's own characters are overwritten when a run is done with them:
    // a copy that shares them, as Qt's strings share, sees only zeros after.
    void a_finished_run_wipes_the_key_in_the_field()
    {
        const QString path = dir->filePath(QStringLiteral("f"));
        QVERIFY(WriteFile(path, "abc"));
        Type(form->FileEdit, path);
        Type(form->KeyEdit, QStringLiteral("секрет"));
        const QString sharing = form->KeyEdit->text();
        // Proves that the copy still shares KeyEdit's characters before the run. With a private
        // copy the last check would say nothing about the field.
        QVERIFY(!sharing.isDetached());
        QTest::mouseClick(form->RC4Button, Qt::LeftButton);
        QCOMPARE(ReadFile(path).size(), 3 + 13);
        // Overwriting in place keeps the length: the six letters of the key become six zero
        // characters, not an empty string.
        QCOMPARE(sharing, QString(6, QChar(0)));
    }

    void after_a_run_rc4_button_with_both_fields_empty_says_no_file()
    {
        const QString path = dir->filePath(QStringLiteral("f"));
        QVERIFY(WriteFile(path, "abc"));
        Type(form->FileEdit, path);
        Type(form->KeyEdit, QStringLiteral("k"));
        form->CheckBox1->setChecked(false);
        QTest::mouseClick(form->RC4Button, Qt::LeftButton);
        QVERIFY(form->RC4Button->isEnabled());
        QCOMPARE(form->FileEdit->text(), QString());
        QCOMPARE(form->KeyEdit->text(), QString());
        QVERIFY(!QFile::exists(path + QStringLiteral(".bak")));

        const int shown = MessageBox::shownCount();
        MessageBox::setNextAnswer();
        QTest::mouseClick(form->RC4Button, Qt::LeftButton);
        QCOMPARE(MessageBox::shownCount(), shown + 1);
        QCOMPARE(MessageBox::lastText(), kNoFile);
        // Still 16 bytes, so the refused click left the file alone; a second pass with the key
        // would have decrypted it back to 3.
        QCOMPARE(ReadFile(path).size(), 3 + 13);
    }

    void a_wrong_key_is_refused_and_the_fields_stay()
    {
        const QString path = dir->filePath(QStringLiteral("f"));
        QVERIFY(WriteFile(path, "abc"));
        Type(form->FileEdit, path);
        Type(form->KeyEdit, QStringLiteral("right"));
        QTest::mouseClick(form->RC4Button, Qt::LeftButton);
        const QByteArray encrypted = ReadFile(path);

        Type(form->FileEdit, path);
        Type(form->KeyEdit, QStringLiteral("wrong"));
        MessageBox::setNextAnswer();
        QTest::mouseClick(form->RC4Button, Qt::LeftButton);
        QCOMPARE(MessageBox::lastText(), QStringLiteral("Неверный ключ"));
        QCOMPARE(ReadFile(path), encrypted);
        QCOMPARE(form->FileEdit->text(), path);
        QCOMPARE(form->KeyEdit->text(), QStringLiteral("wrong"));
        QVERIFY(form->RC4Button->isEnabled());
        QCOMPARE(form->Tag(), 0);
    }

    void md5_shows_the_digest_through_the_form()
    {
        const QString path = dir->filePath(QStringLiteral("data.bin"));
        const QByteArray bytes = RandomBytes(100000, 2);
        QVERIFY(WriteFile(path, bytes));
        QTest::keyClick(form->AlgBox, Qt::Key_Down);

        Type(form->FileEdit, path);
        QTest::mouseClick(form->MD5Button, Qt::LeftButton);
        QCOMPARE(form->KeyEdit->text(), ReferenceDigestText(bytes));
        // displayText() is what the user sees. In a masked field it would show dots while text()
        // still matched, so both are compared.
        QCOMPARE(form->KeyEdit->displayText(), ReferenceDigestText(bytes));
        QCOMPARE(ReadFile(path), bytes);
        QCOMPARE(form->FileEdit->text(), QString());
        QCOMPARE(DisabledControls(*form), QStringList());
        QCOMPARE(form->Tag(), 0);
        QCOMPARE(form->cursor().shape(), Qt::ArrowCursor);
        QCOMPARE(form->progress().position(), 0);
        QCOMPARE(form->ProgressBar->value(), 0);

        // The button stays enabled with no file named; the digest goes before
        // the refusal shows, so that no message stands beside a digest.
        MessageBox::setNextAnswer();
        QTest::mouseClick(form->MD5Button, Qt::LeftButton);
        QCOMPARE(MessageBox::lastText(), kNoFile);
        QCOMPARE(form->FileEdit->text(), QString());
        QCOMPARE(form->KeyEdit->text(), QString());
    }

    void the_window_during_a_run_data()
    {
        QTest::addColumn<bool>("md5");
        QTest::addColumn<QStringList>("disabled");
        // DisabledControls lists names in its own fixed order, so the rows must keep that order.
        // KeyEdit is missing from the MD5 row because that run makes it read-only instead, which
        // keyReadOnly checks.
        QTest::newRow("RC4") << false << QStringList{"FileEdit", "OpnBtn",    "CheckBox1",
                                                     "KeyEdit",  "RC4Button", "AlgBox"};
        QTest::newRow("MD5") << true << QStringList{"FileEdit", "OpnBtn", "AlgBox", "MD5Button"};
    }
    void the_window_during_a_run()
    {
        QFETCH(bool, md5);
        QFETCH(QStringList, disabled);
        // startableRun makes the pump process events on every call. At the usual pace a run of
        // only 64 KiB might end before the queued check gets its turn.
        const QString path = startableRun(md5, 64 * 1024);
        const QString other = dir->filePath(QStringLiteral("other"));
        QVERIFY(WriteFile(other, "x"));
        // valueChanged fires only when the value differs, so a bar that rises once and returns to
        // 0 gives two signals. The spy has to exist before the click to count them.
        QSignalSpy barMoves(form->ProgressBar, &QProgressBar::valueChanged);

        Seen seen;
        // A zero timer fires the next time events are processed. Keep the click directly after it:
        // anything that pumps events in between would run the check on an idle form, with tag 0
        // instead of 1.
        DuringRun([&] {
            seen.taken = true;
            seen.tag = form->Tag();
            seen.cursor = form->cursor().shape();
            seen.disabled = DisabledControls(*form);
            seen.keyReadOnly = form->KeyEdit->isReadOnly();
            MoveOver(form.get(), QPoint(10, 10));
            seen.hints << form->statusText();
            MoveOver(form->ProgressBar);
            seen.hints << form->statusText();
            MoveOver(md5 ? static_cast<QWidget*>(form->FileEdit) : form->CheckBox1);
            seen.hints << form->statusText();
            // Going back to the bar puts its own text up again. Without that, the busy text left
            // by the step before would satisfy the last check whatever OpnBtn does.
            MoveOver(form->ProgressBar, QPoint(3, 3));
            MoveOver(form->OpnBtn);
            seen.hints << form->statusText();
            QMimeData data;
            data.setUrls({QUrl::fromLocalFile(other)});
            // Both events are sent even when the drag is refused, which DropOnto would not do, so
            // the form has to turn down the drop by itself as well.
            QDragEnterEvent enter(QPoint(140, 200), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(form.get(), &enter);
            QDropEvent drop(QPointF(140, 200), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(form.get(), &drop);
            seen.dropTaken = enter.isAccepted() || drop.isAccepted();
        });
        QTest::mouseClick(md5 ? form->MD5Button : form->RC4Button, Qt::LeftButton);

        QVERIFY(seen.taken);
        QCOMPARE(seen.tag, 1);
        QCOMPARE(seen.cursor, Qt::WaitCursor);
        QCOMPARE(seen.disabled, disabled);
        QCOMPARE(seen.keyReadOnly, md5);
        // The check box, disabled during an RC4 run, and FileEdit leave the
        // form's busy text; so does the disabled OpnBtn.
        QCOMPARE(seen.hints, QStringList({kBusy, kProgress, kBusy, kBusy}));
        QVERIFY(!seen.dropTaken);
        // The bar moved while the run worked, and is back at 0.
        QVERIFY(barMoves.count() >= 2);
        QCOMPARE(form->ProgressBar->value(), 0);

        // Done: idle again, and the drop changed nothing.
        QCOMPARE(form->Tag(), 0);
        QCOMPARE(form->cursor().shape(), Qt::ArrowCursor);
        QCOMPARE(form->FileEdit->text(), QString());
        if (md5)
            QCOMPARE(form->KeyEdit->text(), ReferenceDigestText(ReadFile(path)));
        else
            QVERIFY(ReadFile(path).startsWith("#$#"));
    }

    void closing_when_idle_closes_at_once()
    {
        QVERIFY(form->close());
        QVERIFY(!form->isVisible());
    }

    void closing_during_an_rc4_run_finishes_the_file_first()
    {
        const QString path = startableRun(false, 64 * 1024);
        const QByteArray plain = ReadFile(path);
        // Starts as true so that the test fails if the callback never ran.
        bool closedAtOnce = true;
        DuringRun([&] { closedAtOnce = form->close() || !form->isVisible(); });
        QTest::mouseClick(form->RC4Button, Qt::LeftButton);

        QVERIFY(!closedAtOnce);
        QVERIFY(!form->isVisible());
        const QByteArray encrypted = ReadFile(path);
        QVERIFY(encrypted.startsWith("#$#"));
        QCOMPARE(encrypted.size(), plain.size() + 13);
        // Nothing half-written beside it: only the file and its backup.
        QCOMPARE(QDir(dir->path()).entryList(QDir::Files | QDir::Hidden),
                 QStringList({"run.bin", "run.bin.bak"}));
    }

    void closing_during_an_md5_run_stops_it_and_cleans_up()
    {
        const QString path = startableRun(true, 1024 * 1024);
        const QByteArray bytes = ReadFile(path);
        bool closedAtOnce = true;
        std::int64_t stepsWhenClosed = -1;
        DuringRun([&] {
            closedAtOnce = form->close() || !form->isVisible();
            stepsWhenClosed = form->progress().position();
        });
        QTest::mouseClick(form->MD5Button, Qt::LeftButton);

        QVERIFY(!closedAtOnce);
        QVERIFY(!form->isVisible());
        // It stopped where it was: no digest, no step past the one it was at.
        QCOMPARE(form->KeyEdit->text(), QString());
        // One step of grace, because the close lands inside a step that may still be counted:
        // closed at position 3, the run may end at 3 or 4 but no further.
        QVERIFY(form->progress().position() <= stepsWhenClosed + 1);
        QCOMPARE(ReadFile(path), bytes);
        // cleanup() checks that no scratch file is left.
    }

    void a_run_that_fails_unexpectedly_gives_the_window_back()
    {
        // A run that runs out of memory half way, busy and with its controls off.
        struct FailingForm : TMainForm {
            void runOutOfMemory()
            {
                runToEnd([](WindowOps& window) {
                    // The body takes on the busy state of a real run and throws without undoing
                    // any of it, so whatever is right afterwards was put back by runToEnd.
                    window.setCursor(CursorShape::HourGlass);
                    window.setTag(1);
                    for (Control c :
                         {Control::FileEdit, Control::OpnBtn, Control::AlgBox, Control::MD5Button})
                        window.setEnabled(c, false);
                    throw std::bad_alloc();
                });
            }
        };
        FailingForm failing;
        // Shown, because DisabledControls skips invisible controls and would report a hidden form
        // as fully enabled.
        failing.show();
        Type(failing.FileEdit, QStringLiteral("/some/file"));
        MessageBox::setNextAnswer();
        // Returns normally, since runToEnd turns the exception into a message box. Escaping from a
        // click, it would pass through Qt's event handling, which does not support exceptions.
        failing.runOutOfMemory();
        QVERIFY2(MessageBox::lastText().startsWith(QStringLiteral("Ошибка: ")),
                 qPrintable(MessageBox::lastText()));
        QCOMPARE(failing.Tag(), 0);
        QCOMPARE(failing.cursor().shape(), Qt::ArrowCursor);
        QCOMPARE(DisabledControls(failing), QStringList());
        QCOMPARE(failing.FileEdit->text(), QStringLiteral("/some/file"));
    }

private:
    // A failing QCOMPARE returns from this helper only: the test is marked as failed, but the
    // caller's later lines still run.
    void expectIdleAfterRC4Run()
    {
        QCOMPARE(form->FileEdit->text(), QString());
        QCOMPARE(form->KeyEdit->text(), QString());
        QVERIFY(form->RC4Button->isEnabled());
        QCOMPARE(DisabledControls(*form), QStringList());
        QCOMPARE(form->Tag(), 0);
        QCOMPARE(form->cursor().shape(), Qt::ArrowCursor);
        QCOMPARE(form->ProgressBar->value(), 0);
        QVERIFY(form->RC4Button->isVisible());
    }
};

// Defines main() with a QApplication and runs the private slots. The .moc file holds the class's
// meta-object code and has to come after the class definition.
QTEST_MAIN(FormRunsTest)
#include "FormRunsTest.moc"
