// The window as designed and as it behaves when idle: controls, texts and
// fonts, tab order, the enabling rule of RC4Button, the two modes, the key
// mask, the hints, the file picker and dropped files.
#include "MainForm.h"
#include "FormTestSupport.h"
#include "OpenFileDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFontDatabase>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QUrl>

using namespace formtest;

namespace {

// Drives a form through key presses, pointer moves, clicks on the file button and sent drag
// events, then reads back what its controls show. Every test gets a form of its own from init,
// while one temporary directory serves the whole class, so files written by one test are still
// there for the next. No run is started here: where a busy window is needed, the test sets the
// form's tag to 1 itself. Answers of the file picker are set before the click on OpnBtn that asks
// for them.
const QString kReady = QStringLiteral("Готов");
const QString kBackupHint = QStringLiteral("Сохранить оригинал шифруемого файла в .bak");
// Shown after a drop of several entries of which the first was taken; a refused drop leaves
// kReady.
const QString kOneAtATime = QStringLiteral("Взят только первый файл: по одному за раз");

} // namespace

class MainFormTest : public QObject {
    Q_OBJECT
private slots:
    // A failed QVERIFY in init makes QTest skip the test itself, so no test sees a null form or a
    // missing file.
    void init()
    {
        QVERIFY(dir.isValid());
        form = ShownForm();
        QVERIFY(form);
        file = dir.filePath(QStringLiteral("plain.txt"));
        QVERIFY(WriteFile(file, "some bytes"));
    }
    // Destroys the form before init builds the next. Assigning in init alone would make the new
    // window first and only then delete the old, leaving two on screen for a moment.
    void cleanup() { form.reset(); }

    void the_window_is_fixed_and_captioned()
    {
        QCOMPARE(form->windowTitle(), QStringLiteral("Ombrel v1.0"));
        QCOMPARE(form->size(), QSize(287, 276));
        QCOMPARE(form->minimumSize(), form->maximumSize());
        QCOMPARE(form->pos(), QPoint(195, 117));
        const Qt::WindowFlags flags = form->windowFlags();
        QVERIFY(flags & Qt::WindowMinimizeButtonHint);
        QVERIFY(flags & Qt::WindowCloseButtonHint);
        QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
    }

    // Rows give the window as it first appears, in RC4 mode with empty fields. Lbl1 and Lbl2 start
    // at the same point and RC4Button and MD5Button share one rectangle, so only one of each pair
    // may be visible. RC4Button starts disabled because nothing is typed; MD5Button is enabled
    // though hidden.
    void controls_are_named_placed_and_set_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QRect>("geometry");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("visible");
        QTest::addColumn<bool>("enabled");
        auto row = [](const char* name, QRect r, const char* text, bool visible, bool enabled) {
            QTest::newRow(name) << QString::fromLatin1(name) << r << QString::fromUtf8(text) << visible
                                << enabled;
        };
        row("AlgBox", {24, 16, 241, 21}, "RC4 шифрование", true, true);
        row("Label1", {24, 56, 60, 13}, "Имя файла:", true, true);
        row("FileEdit", {24, 72, 225, 21}, "", true, true);
        row("OpnBtn", {256, 72, 23, 22}, "...", true, true);
        row("Lbl1", {24, 101, 242, 13}, "Введите ключ для шифрования/дешифрования:", true, true);
        row("Lbl2", {24, 101, 147, 13}, "MD5 хеш выбранного файла:", false, true);
        row("KeyEdit", {24, 116, 241, 21}, "", true, true);
        row("RC4Button", {64, 148, 159, 26}, "RC4", true, false);
        row("MD5Button", {64, 148, 159, 26}, "MD5", false, true);
        row("CheckBox1", {8, 188, 167, 15}, "Сохранить резервную копию", true, true);
        row("ProgressBar", {6, 224, 275, 17}, "", true, true);
        // The bar ends on the window's lower edge: 257 + 19 = 276, the form's height.
        row("Status", {0, 257, 287, 19}, "", true, true);
    }
    void controls_are_named_placed_and_set()
    {
        QFETCH(QString, name);
        QFETCH(QRect, geometry);
        QFETCH(QString, text);
        QFETCH(bool, visible);
        QFETCH(bool, enabled);
        auto* control = form->findChild<QWidget*>(name);
        QVERIFY(control);
        // QRect::center() halves left plus right: 24 and 265 give 144 for the design. A caption
        // grown to 250 pixels around the same centre runs from 20 to 269 and still gives 144,
        // while its row and height stay fixed.
        if (name == QLatin1String("Lbl1")) {
            // The centred caption may grow around its centre to fit its text.
            QCOMPARE(control->geometry().center().x(), geometry.center().x());
            QCOMPARE(control->y(), geometry.y());
            QCOMPARE(control->height(), geometry.height());
            QVERIFY(control->width() >= geometry.width());
            QVERIFY(control->x() >= 0 && control->geometry().right() < form->width());
        } else {
            QCOMPARE(control->geometry(), geometry);
        }
        QCOMPARE(control->isVisible(), visible);
        QCOMPARE(control->isEnabled(), enabled);
        // ProgressBar matches none of the casts, so shown stays a null string, which compares
        // equal to the empty text of its row.
        QString shown;
        if (auto* label = qobject_cast<QLabel*>(control))
            shown = label->text();
        else if (auto* edit = qobject_cast<QLineEdit*>(control))
            shown = edit->text();
        else if (auto* button = qobject_cast<QAbstractButton*>(control))
            shown = button->text();
        else if (auto* box = qobject_cast<QComboBox*>(control))
            shown = box->currentText();
        else if (auto* status = qobject_cast<QStatusBar*>(control))
            shown = status->currentMessage();
        QCOMPARE(shown, text);
    }

    void members_are_the_named_controls()
    {
        const QList<QPair<QObject*, const char*>> members = {{form->OpenDialog, "OpenDialog"},
                                                             {form->KeyEdit, "KeyEdit"},
                                                             {form->RC4Button, "RC4Button"},
                                                             {form->MD5Button, "MD5Button"},
                                                             {form->Lbl1, "Lbl1"},
                                                             {form->ProgressBar, "ProgressBar"},
                                                             {form->AlgBox, "AlgBox"},
                                                             {form->Status, "Status"},
                                                             {form->Lbl2, "Lbl2"},
                                                             {form->CheckBox1, "CheckBox1"},
                                                             {form->FileEdit, "FileEdit"},
                                                             {form->OpnBtn, "OpnBtn"},
                                                             {form->Label1, "Label1"}};
        for (const auto& [member, name] : members) {
            QVERIFY2(member, name);
            QCOMPARE(member->objectName(), QString::fromLatin1(name));
        }
        QCOMPARE(form->AlgBox->count(), 2);
        QCOMPARE(form->AlgBox->itemText(1), QStringLiteral("MD5 хеш"));
        QCOMPARE(form->OpnBtn->toolTip(), QStringLiteral("Открыть"));
        QVERIFY(form->CheckBox1->isChecked());
        QCOMPARE(form->ProgressBar->value(), 0);
        QCOMPARE(form->Tag(), 0);
        // The design's heights: 10 pixels for the form, 11 for the key caption,
        // 19 for the buttons, in a font as wide as the Windows sans fonts where
        // one is installed (nine tenths of the height in a wider one).
        const bool sameWidth = QFontDatabase::hasFamily(QStringLiteral("MS Sans Serif")) ||
                               QFontDatabase::hasFamily(QStringLiteral("Liberation Sans"));
        // Integer division rounds down: in a wider font 10 becomes 9, 11 also becomes 9, and 19
        // becomes 17.
        const auto height = [&](int design) { return sameWidth ? design : design * 9 / 10; };
        QCOMPARE(form->font().pixelSize(), height(10));
        QCOMPARE(form->Lbl1->font().pixelSize(), height(11));
        QCOMPARE(form->RC4Button->font().pixelSize(), height(19));
        QCOMPARE(form->MD5Button->font().pixelSize(), height(19));
        // The family is checked only where the form has to fall back on Liberation Sans. QFontInfo
        // gives the font really in use, while QFont would give back the name asked for.
        if (!QFontDatabase::hasFamily(QStringLiteral("MS Sans Serif")) &&
            QFontDatabase::hasFamily(QStringLiteral("Liberation Sans")))
            QCOMPARE(QFontInfo(form->font()).family(), QStringLiteral("Liberation Sans"));
    }

    void every_text_fits_its_control()
    {
        // Measures text in the font the control uses against the room it has, allowing one pixel
        // over in height. The warning prints the sizes because QVERIFY reports just the expression
        // that failed.
        auto fits = [](const QString& what, const QFont& font, const QString& text, QRect room) {
            const QFontMetrics metrics(font);
            const int width = metrics.horizontalAdvance(text);
            const bool ok = width <= room.width() && metrics.height() <= room.height() + 1;
            if (!ok)
                qWarning("%s: %d x %d px in %d x %d", qPrintable(what), width, metrics.height(), room.width(),
                         room.height());
            return ok;
        };
        for (QLabel* label : {form->Label1, form->Lbl1, form->Lbl2})
            QVERIFY(fits(label->objectName(), label->font(), label->text(), label->contentsRect()));

        // The style works out the room from an option that initFrom fills with the control's
        // rectangle and state. For the check box this is the part beside the indicator, not the
        // whole widget.
        QStyleOptionButton check;
        check.initFrom(form->CheckBox1);
        check.text = form->CheckBox1->text();
        const QRect checkText =
            form->CheckBox1->style()->subElementRect(QStyle::SE_CheckBoxContents, &check, form->CheckBox1);
        QVERIFY(fits(QStringLiteral("CheckBox1"), form->CheckBox1->font(), check.text, checkText));

        for (QPushButton* button : {form->RC4Button, form->MD5Button}) {
            QStyleOptionButton option;
            option.initFrom(button);
            const QRect room =
                button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
            QVERIFY(fits(button->objectName(), button->font(), button->text(), room));
        }

        QStyleOptionComboBox combo;
        combo.initFrom(form->AlgBox);
        const QRect field = form->AlgBox->style()->subControlRect(QStyle::CC_ComboBox, &combo,
                                                                  QStyle::SC_ComboBoxEditField, form->AlgBox);
        for (int i = 0; i < form->AlgBox->count(); ++i)
            QVERIFY(fits(QStringLiteral("AlgBox"), form->AlgBox->font(), form->AlgBox->itemText(i), field));

        QVERIFY(
            fits(QStringLiteral("OpnBtn"), form->OpnBtn->font(), form->OpnBtn->text(), form->OpnBtn->rect()));
        // Four groups of eight digits with three spaces are 35 characters. The margins leave 233
        // of KeyEdit's 241 pixels and 217 of FileEdit's 225, so FileEdit is the tighter of the
        // two.
        for (QLineEdit* edit : {form->FileEdit, form->KeyEdit}) {
            // A digest is what KeyEdit must show whole.
            QVERIFY(fits(edit->objectName(), edit->font(),
                         QStringLiteral("90015098 3CD24FB0 D6963F7D 28E17F72"),
                         edit->rect().adjusted(4, 2, -4, -2)));
        }
        for (const QString& hint : {kReady, kBusy, kBackupHint, kProgress, kOneAtATime})
            QVERIFY(fits(QStringLiteral("Status"), form->Status->font(), hint,
                         form->Status->rect().adjusted(4, 0, -4, 0)));
    }

    void tab_order_follows_the_design()
    {
        // Focus belongs to the active window, so without activation focusWidget() would be null
        // and there would be nothing to send Tab to.
        QApplication::setActiveWindow(form.get());
        QVERIFY(QTest::qWaitForWindowActive(form.get()));
        QCOMPARE(QApplication::focusWidget(), form->KeyEdit);

        // Sends Tab to whichever control has the focus and notes where it lands. Six steps go past
        // the end of the chain, so the wrap-around is seen too: with four stops the fifth and
        // sixth repeat the first two, with five the sixth repeats the first.
        auto tabs = [this] {
            QStringList order;
            for (int i = 0; i < 6; ++i) {
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
                order << QApplication::focusWidget()->objectName();
            }
            return order;
        };
        // RC4Button is disabled at start and OpnBtn and ProgressBar take no focus.
        QCOMPARE(tabs(), QStringList({"AlgBox", "CheckBox1", "FileEdit", "KeyEdit", "AlgBox", "CheckBox1"}));
        // With both fields filled RC4Button becomes enabled and joins the chain between KeyEdit
        // and AlgBox. The six steps before ended on CheckBox1, so the focus goes back to KeyEdit
        // to start from the same place.
        form->FileEdit->setText(file);
        form->KeyEdit->setText(QStringLiteral("k"));
        form->KeyEdit->setFocus();
        QCOMPARE(tabs(),
                 QStringList({"RC4Button", "AlgBox", "CheckBox1", "FileEdit", "KeyEdit", "RC4Button"}));
    }

    // The rule looks at the text alone: a path counts whether or not a file is there, and one
    // remaining character is enough.
    void rc4_button_is_enabled_exactly_when_both_fields_hold_text()
    {
        QVERIFY(!form->RC4Button->isEnabled());
        Type(form->KeyEdit, QStringLiteral("ключ"));
        QVERIFY(!form->RC4Button->isEnabled());
        Type(form->FileEdit, QStringLiteral("/x"));
        QVERIFY(form->RC4Button->isEnabled());
        QTest::keyClick(form->FileEdit, Qt::Key_Backspace);
        QVERIFY(form->RC4Button->isEnabled());
        QTest::keyClick(form->FileEdit, Qt::Key_Backspace);
        QVERIFY(!form->RC4Button->isEnabled());
        Type(form->FileEdit, QStringLiteral("y"));
        QVERIFY(form->RC4Button->isEnabled());
        // Four presses, one for each letter of the key, empty the field while the path still holds
        // y: either field alone turns the button off.
        for (int i = 0; i < 4; ++i)
            QTest::keyClick(form->KeyEdit, Qt::Key_Backspace);
        QVERIFY(!form->RC4Button->isEnabled());
    }

    void the_key_is_masked_with_at_signs()
    {
        Type(form->KeyEdit, QStringLiteral("ключ 1"));
        QCOMPARE(form->KeyEdit->text(), QStringLiteral("ключ 1"));
        QCOMPARE(form->KeyEdit->displayText(), QStringLiteral("@@@@@@"));
        // The mask also survives a change of the application's style.
        QCOMPARE(
            form->KeyEdit->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr, form->KeyEdit),
            int(u'@'));
    }

    // KeyEdit takes the key in one mode and shows the digest in the other, so a change of mode has
    // to empty it, unmask it and bar typing; otherwise the key would stand in plain sight where a
    // digest belongs.
    void md5_mode_shows_its_button_and_a_plain_read_only_field()
    {
        form->FileEdit->setText(file);
        Type(form->KeyEdit, QStringLiteral("secret"));
        form->CheckBox1->setChecked(false);
        QTest::keyClick(form->AlgBox, Qt::Key_Down);
        QCOMPARE(form->AlgBox->currentIndex(), 1);

        QVERIFY(form->MD5Button->isVisible());
        QVERIFY(form->MD5Button->isEnabled());
        QVERIFY(!form->RC4Button->isVisible());
        QVERIFY(form->Lbl2->isVisible());
        QVERIFY(!form->Lbl1->isVisible());
        QVERIFY(!form->CheckBox1->isVisible());
        // The typed key is lost; the path and the backup choice stay.
        QCOMPARE(form->KeyEdit->text(), QString());
        QCOMPARE(form->FileEdit->text(), file);
        QVERIFY(!form->CheckBox1->isChecked());
        QVERIFY(form->KeyEdit->isReadOnly());
        Type(form->KeyEdit, QStringLiteral("typed"));
        QCOMPARE(form->KeyEdit->text(), QString());
        // Read-only stops typing, not the program: setKeyText still writes the digest, and
        // displayText() shows it unmasked.
        form->setKeyText(QStringLiteral("90015098 3CD24FB0 D6963F7D 28E17F72"));
        QCOMPARE(form->KeyEdit->displayText(), QStringLiteral("90015098 3CD24FB0 D6963F7D 28E17F72"));
        // In MD5 mode the button is enabled even with no file named.
        form->FileEdit->clear();
        // Emptying the field turns RC4Button off in the other mode but must leave MD5Button alone;
        // a click without a file ends in a message instead.
        QVERIFY(form->MD5Button->isEnabled());
    }

    // Going back reverses what MD5 mode changed. The digest must go, because left in the field it
    // would become the key, masked and ready to use.
    void rc4_mode_again_empties_the_digest_and_masks_the_field()
    {
        form->FileEdit->setText(file);
        QTest::keyClick(form->AlgBox, Qt::Key_Down);
        form->setKeyText(QStringLiteral("90015098 3CD24FB0 D6963F7D 28E17F72"));
        QTest::keyClick(form->AlgBox, Qt::Key_Up);
        QCOMPARE(form->AlgBox->currentIndex(), 0);

        QVERIFY(form->RC4Button->isVisible());
        QVERIFY(!form->MD5Button->isVisible());
        QVERIFY(form->Lbl1->isVisible());
        QVERIFY(!form->Lbl2->isVisible());
        QVERIFY(form->CheckBox1->isVisible());
        QCOMPARE(form->KeyEdit->text(), QString());
        QCOMPARE(form->FileEdit->text(), file);
        QVERIFY(!form->KeyEdit->isReadOnly());
        QVERIFY(!form->RC4Button->isEnabled());
        Type(form->KeyEdit, QStringLiteral("abc"));
        QCOMPARE(form->KeyEdit->displayText(), QStringLiteral("@@@"));
        QVERIFY(form->RC4Button->isEnabled());
    }

    void hints_follow_the_pointer_data()
    {
        QTest::addColumn<bool>("busy");
        QTest::newRow("idle") << false;
        QTest::newRow("busy") << true;
    }
    // The tag alone makes the form busy here and the controls stay enabled, which separates its
    // effect on the hints from that of disabling, tested further down.
    void hints_follow_the_pointer()
    {
        QFETCH(bool, busy);
        form->setTag(busy ? 1 : 0);
        const QString formHint = busy ? kBusy : kReady;

        MoveOver(form.get(), QPoint(10, 10));
        QCOMPARE(form->statusText(), formHint);
        MoveOver(form->ProgressBar);
        QCOMPARE(form->statusText(), kProgress);
        // While busy the check box leaves the hint as it is.
        MoveOver(form->CheckBox1);
        QCOMPARE(form->statusText(), busy ? kProgress : kBackupHint);
        // Controls without a hint of their own leave it too.
        for (QWidget* quiet : std::initializer_list<QWidget*>{form->FileEdit, form->KeyEdit, form->Label1,
                                                              form->Lbl1, form->AlgBox, form->OpnBtn}) {
            // Back to the bar before each control, so that a control that did change the hint
            // would be noticed.
            MoveOver(form->ProgressBar);
            MoveOver(quiet);
            QVERIFY2(form->statusText() == kProgress, qPrintable(quiet->objectName()));
        }
        // A bare spot right of the check box and above the progress bar, where the form itself
        // gets the move.
        MoveOver(form.get(), QPoint(280, 200));
        QCOMPARE(form->statusText(), formHint);
        MoveOver(form->ProgressBar, QPoint(5, 5));
        QCOMPARE(form->statusText(), kProgress);
    }

    // FileEdit, OpnBtn, KeyEdit and AlgBox leave the hint alone when enabled but give the form's
    // hint once disabled, and so does the check box. During a run, with controls off, the busy
    // text therefore shows over them.
    void the_pointer_over_a_disabled_control_gives_the_forms_hint()
    {
        // RC4Button is disabled at start.
        MoveOver(form->ProgressBar);
        MoveOver(form->RC4Button);
        QCOMPARE(form->statusText(), kReady);

        form->setTag(1);
        for (Control control :
             {Control::FileEdit, Control::OpnBtn, Control::CheckBox1, Control::KeyEdit, Control::AlgBox})
            form->setEnabled(control, false);
        for (QWidget* disabled : std::initializer_list<QWidget*>{
                 form->FileEdit, form->OpnBtn, form->CheckBox1, form->KeyEdit, form->AlgBox}) {
            MoveOver(form->ProgressBar);
            MoveOver(disabled);
            QVERIFY2(form->statusText() == kBusy, qPrintable(disabled->objectName()));
        }
    }

    void the_picker_fills_file_edit_and_cancel_leaves_it()
    {
        // The key is typed first, so that the button coming on shows that picking a file runs the
        // field's change handler as typing does.
        Type(form->KeyEdit, QStringLiteral("k"));
        OpenFileDialog::setNextFileName(file);
        QTest::mouseClick(form->OpnBtn, Qt::LeftButton);
        QCOMPARE(form->FileEdit->text(), file);
        QVERIFY(form->RC4Button->isEnabled());

        OpenFileDialog::setNextCancel();
        QTest::mouseClick(form->OpnBtn, Qt::LeftButton);
        QCOMPARE(form->FileEdit->text(), file);

        // A name under which no file exists is not taken.
        OpenFileDialog::setNextFileName(dir.filePath(QStringLiteral("gone")));
        QTest::mouseClick(form->OpnBtn, Qt::LeftButton);
        QCOMPARE(form->FileEdit->text(), file);
    }

    // The first path alone decides whether the drop is taken: README with a directory after it is
    // accepted, the same two the other way round are not. An empty list stands for a web address,
    // which the test puts in itself.
    void a_dropped_file_fills_file_edit_data()
    {
        QTest::addColumn<QStringList>("paths"); // relative to the test's directory
        QTest::addColumn<bool>("taken");
        QTest::addColumn<QString>("status"); // what the status bar says after it
        QTest::newRow("one file") << QStringList{"plain.txt"} << true << kReady;
        QTest::newRow("a name without a dot") << QStringList{"README"} << true << kReady;
        QTest::newRow("a directory") << QStringList{"."} << false << kReady;
        QTest::newRow("a missing file") << QStringList{"gone"} << false << kReady;
        // Of several, the first is taken as it would be alone, and the bar
        // says why the others are not.
        QTest::newRow("two files") << QStringList{"plain.txt", "README"} << true << kOneAtATime;
        QTest::newRow("a file and a directory") << QStringList{"README", "."} << true << kOneAtATime;
        QTest::newRow("a directory and a file") << QStringList{".", "README"} << false << kReady;
        QTest::newRow("not a local file") << QStringList{} << false << kReady;
    }
    void a_dropped_file_fills_file_edit()
    {
        QFETCH(QStringList, paths);
        QFETCH(bool, taken);
        QFETCH(QString, status);
        QVERIFY(WriteFile(dir.filePath(QStringLiteral("README")), "r"));
        QList<QUrl> urls;
        for (const QString& path : paths)
            urls << QUrl::fromLocalFile(QDir::cleanPath(dir.filePath(path)));
        if (paths.isEmpty())
            urls << QUrl(QStringLiteral("https://example.org/file.txt"));
        Type(form->KeyEdit, QStringLiteral("k"));
        // Moves over two points, since setting the pointer where it already rests gives no move
        // event. The bar then starts at kReady, and a refused drop can be seen to leave it so.
        MoveOver(form.get(), QPoint(12, 12));
        MoveOver(form.get(), QPoint(10, 10));
        QCOMPARE(form->statusText(), kReady);

        QCOMPARE(DropOnto(*form, urls), taken);
        // paths.first() is evaluated only when the row expects the drop to be taken, which the row
        // with an empty list does not.
        QCOMPARE(form->FileEdit->text(), taken ? QDir::cleanPath(dir.filePath(paths.first())) : QString());
        QCOMPARE(form->statusText(), status);
        // As picking would, the drop runs the field's change handler.
        QCOMPARE(form->RC4Button->isEnabled(), taken);
    }

private:
    // Made once with the test object and deleted with it, so it outlives the form of each test.
    QTemporaryDir dir;
    QString file;
    std::unique_ptr<TMainForm> form;
};

QTEST_MAIN(MainFormTest)
#include "MainFormTest.moc"
