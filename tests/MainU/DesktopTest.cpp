// The window on a desktop: its icon, the names screen readers speak, the keys
// (Ctrl+O, Enter, Escape, Ctrl+Q), what the status bar says after a run, and
// drops taken as copies only.
#include "Desktop.h"
#include "FormTestSupport.h"
#include "MainForm.h"
#include "MessageBox.h"
#include "OpenFileDialog.h"
#include "ProgressAdaptor.h"

#include <QAccessible>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QUrl>

#include <chrono>
#include <functional>

using namespace formtest;

namespace {

// The text of the bar while no control's hint and no run's result stands in it. Tests get it by
// resting the pointer on a bare part of the form.
const QString kReady = QStringLiteral("Готов");

// Gives one accessible text of widget. A widget without an interface yields a marker string
// instead of a null dereference, so the comparison fails and prints what was missing.
QString AccessibleText(QWidget* widget, QAccessible::Text which)
{
    QAccessibleInterface* control = QAccessible::queryAccessibleInterface(widget);
    return control ? control->text(which) : QStringLiteral("<no accessible interface>");
}

// The pointer onto a bare part of the form. It moves there from elsewhere: a
// pointer already in place sends no move, and so gives no hint.
void PointAtForm(TMainForm& form)
{
    // Two different points: wherever the pointer was, at least the second call changes its place,
    // and it ends at (10, 10).
    MoveOver(&form, QPoint(12, 12));
    MoveOver(&form, QPoint(10, 10));
}

// The controls that label widget for a screen reader.
QList<QObject*> LabelsOf(QWidget* widget)
{
    // The relation runs from the label to widget: asking for QAccessible::Label returns pairs
    // whose first member is the labelling control. A widget with no label gives an empty list. The
    // widget must have an accessible interface, as this is used without a check.
    QList<QObject*> labels;
    QAccessibleInterface* control = QAccessible::queryAccessibleInterface(widget);
    const auto relations = control->relations(QAccessible::Label);
    for (const auto& relation : relations)
        labels << relation.first->object();
    return labels;
}

} // namespace

// QtTest calls init and cleanup around each test function, and around each row where a function
// has a matching _data slot. The window, the folder of test files and the scratch folder come from
// FormFixture, and the tests reach them as form, dir and scratch.
class DesktopTest : public QObject, private FormFixture {
    Q_OBJECT
private slots:
    void initTestCase() { setUpOnce(); }
    // The window has to be active: several tests send keys to QApplication::focusWidget(), which
    // is null while no window of the application has the focus.
    void init() { setUp(Activate::Yes); }
    void cleanup() { tearDown(); }

    void the_window_carries_the_programs_icon()
    {
        const QIcon icon = form->windowIcon();
        QVERIFY(!icon.isNull());
        for (const int size : {16, 32, 48}) {
            // QIcon returns a smaller pixmap than asked for when it has no drawing large enough,
            // so comparing the size shows that the icon really reaches it.
            const QImage drawn = icon.pixmap(QSize(size, size)).toImage();
            QCOMPARE(drawn.size(), QSize(size, size));
            // Not a blank square: the padlock's blue is there.
            bool blue = false;
            for (int y = 0; y < size && !blue; ++y)
                for (int x = 0; x < size && !blue; ++x) {
                    const QColor c = drawn.pixelColor(x, y);
                    // Nearly opaque, and blue ahead of red by more than 60. A pixel (40, 90, 160)
                    // passes, as 160 > 100; a grey (160, 160, 160) does not, as 160 < 220. One
                    // such pixel is enough and ends both loops.
                    blue = c.alpha() > 200 && c.blue() > c.red() + 60;
                }
            QVERIFY2(blue, qPrintable(QString::number(size)));
        }
        // An icon from the desktop's theme may have other sizes and other pixels, so the exact
        // comparisons are made just when the theme has none of this name.
        if (!QIcon::hasThemeIcon(QStringLiteral("ombrel"))) {
            // Built in: the packaged drawing at each size, not one scaled.
            QCOMPARE(
                icon.availableSizes(),
                QList<QSize>({{16, 16}, {24, 24}, {32, 32}, {48, 48}, {64, 64}, {128, 128}, {256, 256}}));
            // Both sides are brought to one format first, because QImage treats images of
            // different formats as unequal even when their pixels look the same.
            QCOMPARE(icon.pixmap(QSize(32, 32)).toImage().convertToFormat(QImage::Format_ARGB32),
                     QImage(QStringLiteral(":/ombrel/icons/ombrel-32.png"))
                         .convertToFormat(QImage::Format_ARGB32));
        }
    }

    void every_control_has_an_accessible_name_data()
    {
        QTest::addColumn<bool>("md5");
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("label"); // the label it has as buddy, if any
        // Adds the rows of one mode, named like "MD5 KeyEdit". Controls present in both modes are
        // listed for each, since the switch may change what they are called: eight rows for RC4
        // and seven for MD5, fifteen in all.
        auto rows = [](bool md5, const char* mode) {
            auto row = [&](const char* control, const char* name, const char* label) {
                QTest::addRow("%s %s", mode, control)
                    << md5 << QString::fromLatin1(control) << QString::fromUtf8(name)
                    << QString::fromLatin1(label);
            };
            row("AlgBox", md5 ? "MD5 хеш" : "RC4 шифрование", "");
            row("FileEdit", "Имя файла", "Label1");
            row("OpnBtn", "Открыть файл", "");
            if (md5) {
                // KeyEdit is one field with two uses. Its name and its caption both change with
                // the mode, which is why it has a row of its own in either branch.
                row("KeyEdit", "MD5 хеш выбранного файла", "Lbl2");
                row("MD5Button", "MD5", "");
            } else {
                row("KeyEdit", "Введите ключ для шифрования/дешифрования", "Lbl1");
                row("RC4Button", "RC4", "");
                row("CheckBox1", "Сохранить резервную копию", "");
            }
            row("ProgressBar", "Прогресс", "");
            row("Status", "Строка состояния", "");
        };
        rows(false, "RC4");
        rows(true, "MD5");
    }
    void every_control_has_an_accessible_name()
    {
        QFETCH(bool, md5);
        QFETCH(QString, control);
        QFETCH(QString, name);
        QFETCH(QString, label);
        if (md5)
            QTest::keyClick(form->AlgBox, Qt::Key_Down);
        // Found by object name, which also finds hidden controls. The visibility check below is
        // what shows that the row's mode is the one on screen.
        auto* widget = form->findChild<QWidget*>(control);
        QVERIFY(widget);
        QVERIFY(widget->isVisible());
        QCOMPARE(AccessibleText(widget, QAccessible::Name), name);
        if (widget == form->AlgBox)
            QCOMPARE(AccessibleText(widget, QAccessible::Description), QStringLiteral("Режим работы"));
        if (label.isEmpty()) {
            // An empty label in the row is a demand, not a gap: the control must have no labelling
            // caption whatever, so a stray buddy fails the test.
            QCOMPARE(LabelsOf(widget), QList<QObject*>());
        } else {
            // Labelled by the caption shown in this mode, and only by it.
            auto* caption = form->findChild<QLabel*>(label);
            // The link is checked from both ends: the caption names widget as its buddy, and the
            // accessibility tree gives that caption as the one label. The second check would catch
            // the other mode's caption still attached.
            QCOMPARE(caption->buddy(), widget);
            QCOMPARE(LabelsOf(widget), QList<QObject*>({caption}));
        }
    }

    void the_mode_switch_renames_the_key_field_back_and_forth()
    {
        QTest::keyClick(form->AlgBox, Qt::Key_Down);
        QTest::keyClick(form->AlgBox, Qt::Key_Up);
        QCOMPARE(AccessibleText(form->KeyEdit, QAccessible::Name),
                 QStringLiteral("Введите ключ для шифрования/дешифрования"));
        QCOMPARE(LabelsOf(form->KeyEdit), QList<QObject*>({form->Lbl1}));
        // Both captions can point at KeyEdit. If the digest's caption kept it as buddy after the
        // switch back, a reader would be given two labels for the key field.
        QCOMPARE(form->Lbl2->buddy(), nullptr);
    }

    void a_screen_reader_never_reads_the_key()
    {
        Type(form->KeyEdit, QStringLiteral("тайна"));
        QAccessibleInterface* field = QAccessible::queryAccessibleInterface(form->KeyEdit);
        QCOMPARE(field->role(), QAccessible::EditableText);
        QVERIFY(field->state().passwordEdit);
        // The key could leak by two routes, the field's value and its text interface. Each is
        // searched for the typed word, and the text interface must exist, or the second search
        // would prove nothing.
        QVERIFY(!field->text(QAccessible::Value).contains(QStringLiteral("тайна")));
        QAccessibleTextInterface* text = field->textInterface();
        QVERIFY(text);
        QVERIFY(!text->text(0, text->characterCount()).contains(QStringLiteral("тайна")));
    }

    void the_digest_field_is_read_only_for_a_screen_reader_and_the_key_field_editable()
    {
        const QString path = dir->filePath(QStringLiteral("letter.txt"));
        QVERIFY(WriteFile(path, "some bytes"));
        QAccessibleInterface* field = QAccessible::queryAccessibleInterface(form->KeyEdit);
        QVERIFY(field);
        // Starts in RC4, goes to MD5 and comes back, so that both directions of the switch are
        // covered. The first Up finds the first mode already chosen and changes nothing.
        for (const bool md5 : {false, true, false}) {
            QTest::keyClick(form->AlgBox, md5 ? Qt::Key_Down : Qt::Key_Up);
            QCOMPARE(form->KeyEdit->isReadOnly(), md5);
            // The same interface throughout, as a reader keeps it.
            QCOMPARE(QAccessible::queryAccessibleInterface(form->KeyEdit), field);
            // A state is a snapshot, not a live view, so it is fetched again in each round, after
            // the mode has changed.
            const QAccessible::State state = field->state();
            QCOMPARE(bool(state.readOnly), md5);
            QCOMPARE(bool(state.editable), !md5);
            QCOMPARE(bool(state.passwordEdit), !md5);
            QCOMPARE(field->role(), QAccessible::EditableText);
            // Typing through the reader works only where the user may type.
            QCOMPARE(field->editableTextInterface() != nullptr, !md5);
            QVERIFY(field->textInterface());
        }

        // The digest is there to read, select and copy.
        QTest::keyClick(form->AlgBox, Qt::Key_Down);
        Type(form->FileEdit, path);
        QTest::mouseClick(form->MD5Button, Qt::LeftButton);
        const QString digest = ReferenceDigestText("some bytes");
        QCOMPARE(form->KeyEdit->text(), digest);
        QAccessibleTextInterface* text = field->textInterface();
        QCOMPARE(text->characterCount(), digest.size());
        QCOMPARE(text->text(0, text->characterCount()), digest);
        QCOMPARE(field->text(QAccessible::Value), digest);
        int start = -1, end = -1;
        // The digest is four groups of eight characters with a space between them, 35 in all.
        // Offset 10 lies in the second group, which covers offsets 9 to 16, so the word found is
        // digest.mid(9, 8).
        QCOMPARE(text->textAtOffset(10, QAccessible::WordBoundary, &start, &end), digest.mid(9, 8));
        // The end is exclusive: from 9 to 17 selects eight characters, the same second group,
        // without the space after it.
        text->setSelection(0, 9, 17);
        QCOMPARE(form->KeyEdit->selectedText(), digest.mid(9, 8));
        QCOMPARE(text->selectionCount(), 1);
        // Characters lie left to right along the field, where a pointer finds them.
        const QRect first = text->characterRect(0), second = text->characterRect(1);
        QVERIFY(first.isValid() && second.isValid());
        // QRect::right() is the last column inside the rectangle, so the characters may touch or
        // share that one column, but not overlap further.
        QVERIFY(second.left() >= first.right());
        QCOMPARE(text->offsetAtPoint(second.center() + QPoint(1, 0)), 1);
        // A reader cannot write it.
        field->setText(QAccessible::Value, QStringLiteral("changed"));
        QCOMPARE(form->KeyEdit->text(), digest);
    }

    void the_status_bar_tells_a_screen_reader_its_text()
    {
        // The description has to follow the visible text both ways: when a control's hint appears,
        // and when the pointer leaves the control and the hint goes.
        MoveOver(form->ProgressBar);
        QCOMPARE(form->statusText(), QStringLiteral("Прогресс"));
        QCOMPARE(AccessibleText(form->Status, QAccessible::Description), QStringLiteral("Прогресс"));
        PointAtForm(*form);
        QCOMPARE(AccessibleText(form->Status, QAccessible::Description), kReady);
    }

    void ctrl_o_opens_the_picker()
    {
        const QString path = dir->filePath(QStringLiteral("picked.txt"));
        QVERIFY(WriteFile(path, "x"));
        // With a key already typed, the path is all the RC4 button still waits for. Its becoming
        // enabled shows that a picked path counts as a typed one does.
        Type(form->KeyEdit, QStringLiteral("k"));
        // The answer must be in place before the key is sent: the shortcut is handled inside
        // keyClick, and the line after it already expects the path.
        OpenFileDialog::setNextFileName(path);
        QTest::keyClick(form->KeyEdit, Qt::Key_O, Qt::ControlModifier);
        QCOMPARE(form->FileEdit->text(), path);
        QVERIFY(form->RC4Button->isEnabled());
        // The button keeps taking no focus.
        QCOMPARE(form->OpnBtn->focusPolicy(), Qt::NoFocus);
        QCOMPARE(QApplication::focusWidget(), form->KeyEdit);
    }

    void enter_in_a_field_clicks_the_visible_button_data()
    {
        QTest::addColumn<bool>("md5");
        QTest::addColumn<QString>("field");
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("withKey");
        // Whether the key press should start a run. It also decides what becomes of the path: a
        // finished run empties FileEdit, and a press that starts nothing leaves the path there.
        QTest::addColumn<bool>("runs");
        QTest::newRow("RC4, Return in FileEdit")
            << false << "FileEdit" << int(Qt::Key_Return) << true << true;
        QTest::newRow("RC4, keypad Enter in KeyEdit")
            << false << "KeyEdit" << int(Qt::Key_Enter) << true << true;
        QTest::newRow("RC4 without a key: disabled")
            << false << "FileEdit" << int(Qt::Key_Return) << false << false;
        QTest::newRow("MD5, Return in FileEdit")
            << true << "FileEdit" << int(Qt::Key_Return) << false << true;
        QTest::newRow("MD5, Return in the read-only digest field")
            << true << "KeyEdit" << int(Qt::Key_Return) << false << true;
    }
    void enter_in_a_field_clicks_the_visible_button()
    {
        QFETCH(bool, md5);
        QFETCH(QString, field);
        QFETCH(int, key);
        QFETCH(bool, withKey);
        QFETCH(bool, runs);
        const QString path = dir->filePath(QStringLiteral("data.bin"));
        const QByteArray bytes = RandomBytes(5000, 3);
        QVERIFY(WriteFile(path, bytes));
        if (md5)
            QTest::keyClick(form->AlgBox, Qt::Key_Down);
        Type(form->FileEdit, path);
        if (withKey)
            Type(form->KeyEdit, QStringLiteral("key"));

        QTest::keyClick(form->findChild<QWidget*>(field), Qt::Key(key));
        if (md5) {
            QCOMPARE(form->KeyEdit->text(), ReferenceDigestText(bytes));
            QCOMPARE(ReadFile(path), bytes);
        } else {
            // An encrypted file begins with this mark. In the row without a key the button is
            // disabled, so the file must still lack it.
            QCOMPARE(ReadFile(path).startsWith("#$#"), runs);
        }
        QCOMPARE(form->FileEdit->text().isEmpty(), runs);
        QVERIFY(form->isVisible());
    }

    void escape_stops_a_digest_and_keeps_the_window()
    {
        // A digest shown before, of another file.
        const QString small = dir->filePath(QStringLiteral("small"));
        QVERIFY(WriteFile(small, "abc"));
        QTest::keyClick(form->AlgBox, Qt::Key_Down);
        Type(form->FileEdit, small);
        QTest::mouseClick(form->MD5Button, Qt::LeftButton);
        // The widely published digest of "abc", written out here instead of computed, so this
        // check does not depend on the test's own reference code.
        QCOMPARE(form->KeyEdit->text(), QStringLiteral("90015098 3CD24FB0 D6963F7D 28E17F72"));

        // Prepares the form so that a click on the run's button is all that is left to do; the
        // path returned is that of the file to be read.
        const QString path = startableRun(true, 1024 * 1024);
        QStringList scratchDuring;
        // A value that cannot pass the later check for 8000 or more. If the lambda were not run at
        // all, the test would fail there instead of passing unnoticed.
        std::int64_t stepsWhenStopped = -1;
        // Half way through the digest, the bar well on its way.
        onceRunReaches(8000, [&] {
            // Collected here and compared after the run, because a failing QCOMPARE inside a
            // lambda returns from the lambda and lets the test carry on.
            scratchDuring = Entries(scratch.path());
            PointAtForm(*form);
            stepsWhenStopped = form->progress().position();
            // Sent to whatever holds the focus in the middle of the run, where a user's key press
            // would arrive.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        });
        // The whole run happens inside this click. It lets events through as it works, which is
        // how the timer fires and Escape arrives, and the checks below see the form after the run
        // has ended.
        QTest::mouseClick(form->MD5Button, Qt::LeftButton);

        QCOMPARE(scratchDuring.size(), 1); // the run had its scratch file then
        QVERIFY(form->isVisible());
        // Neither a digest of the part already read nor the earlier one of the small file may
        // stay: either could be taken for this file's digest.
        QCOMPARE(form->KeyEdit->text(), QString());
        QVERIFY(stepsWhenStopped >= 8000);
        QCOMPARE(form->progress().position(), 0);
        QCOMPARE(form->ProgressBar->value(), 0);
        QCOMPARE(form->Tag(), 0);
        QCOMPARE(form->cursor().shape(), Qt::ArrowCursor);
        QCOMPARE(DisabledControls(*form), QStringList());
        // Escape and closing the window both cut a digest short. This tells them apart: the stop
        // must not leave a request to close behind.
        QVERIFY(!form->closeRequested());
        QCOMPARE(form->statusText(), kReady);
        QCOMPARE(Entries(scratch.path()), QStringList());

        // The stop was for that run only: the next one gives the digest.
        form->FileEdit->setText(path);
        QTest::mouseClick(form->MD5Button, Qt::LeftButton);
        // A full, correct digest shows that the stop did not carry over into this run.
        QCOMPARE(form->KeyEdit->text(), ReferenceDigestText(ReadFile(path)));
    }

    void escape_leaves_an_rc4_run_and_an_idle_window_alone()
    {
        const QString path = startableRun(false, 64 * 1024);
        const QByteArray plain = ReadFile(path);
        QString keyAfterEscape;
        DuringRun([&] {
            QTest::keyClick(form.get(), Qt::Key_Escape);
            // A copy of its own: the field's characters are wiped after the run.
            keyAfterEscape = form->KeyEdit->text();
            keyAfterEscape.detach();
        });
        QTest::mouseClick(form->RC4Button, Qt::LeftButton);
        QCOMPARE(keyAfterEscape, QStringLiteral("key"));
        // Encrypting adds 13 bytes: 65536 become 65549. The full size shows that the Escape did
        // not cut the run short.
        QCOMPARE(ReadFile(path).size(), plain.size() + 13);
        QVERIFY(ReadFile(path).startsWith("#$#"));

        // An RC4 run that fails after the Escape (another program changed
        // the file meanwhile) leaves the path and the key for another try.
        QVERIFY(WriteFile(path, plain));
        Type(form->FileEdit, path);
        Type(form->KeyEdit, QStringLiteral("key"));
        DuringRun([&] {
            QTest::keyClick(form.get(), Qt::Key_Escape);
            QFile file(path);
            // Four bytes appended while the run is under way, so the file is no longer the one it
            // started on.
            QVERIFY(file.open(QIODevice::Append) && file.write("more") == 4);
        });
        MessageBox::setNextAnswer();
        QTest::mouseClick(form->RC4Button, Qt::LeftButton);
        QVERIFY(MessageBox::lastText().contains(QStringLiteral("изменила или заменила")));
        // The other program's bytes must survive: the file is the plain text with the addition,
        // neither encrypted nor put back to its earlier content.
        QCOMPARE(ReadFile(path), plain + "more");
        QCOMPARE(form->FileEdit->text(), path);
        QCOMPARE(form->KeyEdit->text(), QStringLiteral("key"));
        QVERIFY(form->RC4Button->isEnabled());
        form->FileEdit->clear();

        QTest::keyClick(form->AlgBox, Qt::Key_Down);
        Type(form->FileEdit, path);
        QTest::mouseClick(form->MD5Button, Qt::LeftButton);
        const QString digest = form->KeyEdit->text();
        QCOMPARE(digest, ReferenceDigestText(ReadFile(path)));
        // With no run to stop, Escape must not wipe a finished digest or close the window.
        QTest::keyClick(form->KeyEdit, Qt::Key_Escape);
        QCOMPARE(form->KeyEdit->text(), digest);
        QVERIFY(form->isVisible());
    }

    void ctrl_o_during_a_run_opens_nothing()
    {
        const QString path = startableRun(true, 256 * 1024);
        const QString other = dir->filePath(QStringLiteral("other"));
        QVERIFY(WriteFile(other, "x"));
        DuringRun([&] {
            OpenFileDialog::setNextFileName(other);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_O, Qt::ControlModifier);
        });
        QTest::mouseClick(form->MD5Button, Qt::LeftButton);
        QCOMPARE(form->KeyEdit->text(), ReferenceDigestText(ReadFile(path)));
        // The answer meant for the picker is still waiting: nothing asked.
        QCOMPARE(form->FileEdit->text(), QString());
        // With the run over, the same shortcut uses the waiting answer. Without this half, the
        // test would also pass if Ctrl+O did nothing at any time.
        QTest::keyClick(form->KeyEdit, Qt::Key_O, Qt::ControlModifier);
        QCOMPARE(form->FileEdit->text(), other);
    }

    void ctrl_q_closes_the_window_data()
    {
        QTest::addColumn<QString>("when");
        QTest::newRow("idle") << "idle";
        QTest::newRow("during an RC4 run") << "RC4";
        QTest::newRow("during an MD5 run") << "MD5";
    }
    void ctrl_q_closes_the_window()
    {
        QFETCH(QString, when);
        if (when == QLatin1String("idle")) {
            // With no run to wait for, the window is hidden by the time keyClick returns.
            QTest::keyClick(form->KeyEdit, Qt::Key_Q, Qt::ControlModifier);
            QVERIFY(!form->isVisible());
            return;
        }
        const bool md5 = when == QLatin1String("MD5");
        // 1 MiB for a digest, and a sixteenth of that, 64 KiB, for RC4, whose run is carried to
        // its end here.
        const QString path = startableRun(md5, 1024 * 1024 / (md5 ? 1 : 16));
        const QByteArray plain = ReadFile(path);
        // Starts as the failing value, so a lambda that was not run fails the check below.
        bool closedAtOnce = true;
        DuringRun([&] {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Q, Qt::ControlModifier);
            closedAtOnce = !form->isVisible();
        });
        QTest::mouseClick(md5 ? form->MD5Button : form->RC4Button, Qt::LeftButton);
        // As closing does: the window waits for the run, which a digest cuts short.
        QVERIFY(!closedAtOnce);
        QVERIFY(!form->isVisible());
        if (md5) {
            QCOMPARE(form->KeyEdit->text(), QString());
            QCOMPARE(ReadFile(path), plain);
        } else {
            // The RC4 run was finished before the window closed: 65536 bytes have become 65549,
            // not a part of that.
            QCOMPARE(ReadFile(path).size(), plain.size() + 13);
        }
    }

    void the_status_bar_says_what_a_run_did_data()
    {
        QTest::addColumn<bool>("md5");
        QTest::addColumn<bool>("encryptFirst");
        QTest::addColumn<QString>("said");
        QTest::newRow("encrypted") << false << false << QStringLiteral("Файл зашифрован: письмо.txt");
        QTest::newRow("decrypted") << false << true << QStringLiteral("Файл расшифрован: письмо.txt");
        QTest::newRow("digested") << true << false << QStringLiteral("MD5 хеш файла: письмо.txt");
    }
    void the_status_bar_says_what_a_run_did()
    {
        QFETCH(bool, md5);
        QFETCH(bool, encryptFirst);
        QFETCH(QString, said);
        const QString path = dir->filePath(QStringLiteral("письмо.txt"));
        QVERIFY(WriteFile(path, RandomBytes(64 * 1024, 5)));
        // The same button encrypts and decrypts, according to what the file holds. For the
        // "decrypted" row a first run makes the encrypted file, and the mark is checked so that
        // the second run has something to decrypt.
        if (encryptFirst) {
            Type(form->FileEdit, path);
            Type(form->KeyEdit, QStringLiteral("key"));
            QTest::mouseClick(form->RC4Button, Qt::LeftButton);
            QVERIFY(ReadFile(path).startsWith("#$#"));
        }
        if (md5)
            QTest::keyClick(form->AlgBox, Qt::Key_Down);
        // A finished run leaves the path field empty, so the path, and for RC4 the key, are typed
        // again even when the file has just been encrypted.
        Type(form->FileEdit, path);
        if (!md5)
            Type(form->KeyEdit, QStringLiteral("key"));
        form->eventPump().setPace(1, std::chrono::nanoseconds(0));
        // The bar holds another text when the run starts (the last run's
        // result, for decrypting), and the pointer stays where it is.
        if (!encryptFirst)
            MoveOver(form->ProgressBar);
        // Kept to show that the busy text replaced something else; had the bar held it already,
        // seeing it during the run would prove nothing.
        const QString before = form->statusText();
        QString during, heard;
        DuringRun([&] {
            during = form->statusText();
            heard = AccessibleText(form->Status, QAccessible::Description);
        });
        QTest::mouseClick(md5 ? form->MD5Button : form->RC4Button, Qt::LeftButton);
        QVERIFY(before != kBusy);
        QCOMPARE(during, kBusy);
        QCOMPARE(heard, kBusy);
        QCOMPARE(form->statusText(), said);
        QCOMPARE(AccessibleText(form->Status, QAccessible::Description), said);

        // Until the pointer's hint takes over (it may be over the bar already).
        MoveOver(form->ProgressBar, QPoint(3, 3));
        // A second, different point, so that the bar gets a real move even if the pointer was
        // resting at the first.
        MoveOver(form->ProgressBar);
        QCOMPARE(form->statusText(), QStringLiteral("Прогресс"));
    }

    void a_long_name_keeps_its_start_and_end_in_the_status_bar()
    {
        // Long enough that the message cannot fit the bar whole. The distinctive first word and
        // the extension are the two ends that must remain, with an ellipsis between them.
        const QString name =
            QStringLiteral("Отчёт о работе отдела за первое полугодие, окончательная редакция.txt");
        const QString path = dir->filePath(name);
        QVERIFY(WriteFile(path, "some bytes"));
        Type(form->FileEdit, path);
        Type(form->KeyEdit, QStringLiteral("key"));
        QTest::mouseClick(form->RC4Button, Qt::LeftButton);
        QVERIFY(ReadFile(path).startsWith("#$#"));

        const QString shown = form->statusText();
        QVERIFY2(shown.startsWith(QStringLiteral("Файл зашифрован: Отчёт")), qPrintable(shown));
        QVERIFY2(shown.endsWith(QStringLiteral(".txt")), qPrintable(shown));
        QVERIFY2(shown.contains(QChar(0x2026)), qPrintable(shown));
        // Measured in the bar's own font: the shortened message must leave more than 12 pixels of
        // the width free, or its end would risk being cut off after all.
        QVERIFY(form->Status->fontMetrics().horizontalAdvance(shown) < form->Status->width() - 12);
        // A screen reader gets it whole.
        QCOMPARE(AccessibleText(form->Status, QAccessible::Description),
                 QStringLiteral("Файл зашифрован: ") + name);
    }

    void refusals_leave_the_status_bar_as_it_was()
    {
        // Brings the bar to a known text before the refusal, so that the last check can show it
        // unchanged.
        PointAtForm(*form);
        Type(form->FileEdit, dir->filePath(QStringLiteral("gone")));
        Type(form->KeyEdit, QStringLiteral("key"));
        // Set ahead of the key press, because the message box comes up while the key is being
        // handled.
        MessageBox::setNextAnswer();
        QTest::keyClick(form->KeyEdit, Qt::Key_Return);
        QCOMPARE(MessageBox::lastText(), QStringLiteral("Файл не существует"));
        QCOMPARE(form->statusText(), kReady);
    }

    void a_drop_is_taken_as_a_copy_only_data()
    {
        // Flags travel as plain integers in the table and are turned back into Qt's types in the
        // test.
        QTest::addColumn<int>("actions");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<bool>("taken");
        QTest::newRow("copy") << int(Qt::CopyAction) << int(Qt::NoModifier) << true;
        // Shift asks for a move; the drop is still a copy.
        QTest::newRow("copy or move, shift held")
            << int(Qt::CopyAction | Qt::MoveAction) << int(Qt::ShiftModifier) << true;
        QTest::newRow("all three, alt held")
            << int(Qt::CopyAction | Qt::MoveAction | Qt::LinkAction) << int(Qt::AltModifier) << true;
        // A source that does not offer a copy is refused. Taking a move could lead it to delete
        // the user's file after the drop.
        QTest::newRow("move only") << int(Qt::MoveAction) << int(Qt::NoModifier) << false;
        QTest::newRow("link only") << int(Qt::LinkAction) << int(Qt::NoModifier) << false;
    }
    void a_drop_is_taken_as_a_copy_only()
    {
        QFETCH(int, actions);
        QFETCH(int, modifiers);
        QFETCH(bool, taken);
        const QString path = dir->filePath(QStringLiteral("dropped.txt"));
        QVERIFY(WriteFile(path, "x"));
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(path)});
        const auto possible = Qt::DropActions(actions);
        const auto held = Qt::KeyboardModifiers(modifiers);
        const QPoint at(140, 200);

        // The three events of one drag, sent in the order a desktop sends them. sendEvent delivers
        // each directly, so the form's answer can be read from the event afterwards.
        QDragEnterEvent enter(at, possible, &data, Qt::LeftButton, held);
        QDragMoveEvent move(at, possible, &data, Qt::LeftButton, held);
        QDropEvent drop(QPointF(at), possible, &data, Qt::LeftButton, held);
        QCoreApplication::sendEvent(form.get(), &enter);
        QCoreApplication::sendEvent(form.get(), &move);
        QCoreApplication::sendEvent(form.get(), &drop);
        // The enter and move events derive from QDropEvent, so one loop can check all three. Each
        // must give the same answer: accepting the enter and refusing the drop would show the user
        // a wrong cursor.
        for (QDropEvent* event : std::initializer_list<QDropEvent*>{&enter, &move, &drop}) {
            QCOMPARE(event->isAccepted(), taken);
            if (taken)
                QCOMPARE(event->dropAction(), Qt::CopyAction);
        }
        // A refused drop must leave the field empty, not merely go unaccepted.
        QCOMPARE(form->FileEdit->text(), taken ? path : QString());
    }

private:
    // Runs check once, at the first pump after the bar has reached steps.
    void onceRunReaches(std::int64_t steps, std::function<void()> check)
    {
        // Owned by the form, so a timer whose step count is not reached goes away with the window
        // instead of firing into a later test.
        auto* timer = new QTimer(form.get());
        connect(timer, &QTimer::timeout, timer, [this, timer, steps, check = std::move(check)] {
            if (form->progress().position() < steps)
                return;
            // Stopped before check runs: check sends events of its own, and a timer still active
            // could run it a second time.
            timer->stop();
            check();
        });
        // A zero interval is due at every pass over the events, so the position is looked at each
        // time the run lets them through.
        timer->start(0);
    }
};

// In a build with Qt Widgets this makes a QApplication, which the window needs, and runs the
// private slots. The moc output is included after it because the class with Q_OBJECT is defined in
// a source file, not a header.
QTEST_MAIN(DesktopTest)
#include "DesktopTest.moc"
