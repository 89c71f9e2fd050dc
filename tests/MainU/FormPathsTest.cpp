// Names that are not UTF-8 in the window: a dropped file is taken by its
// URL's bytes, a picked or typed name is found by listing its folder, and a
// name that could be either of two files is refused, neither file touched.
#include "FormTestSupport.h"
#include "MessageBox.h"
#include "OpenFileDialog.h"
#include "PathFiles.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDropEvent>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QToolButton>
#include <QUrl>

#include <functional>

using namespace formtest;
using namespace pathtest;

namespace {

// The URL a file manager puts on the clipboard for a name: its bytes,
// percent-encoded. QUrl::fromLocalFile would take text, and lose them.
QUrl UrlOf(const QByteArray& nativePath)
{
    return QUrl::fromEncoded("file://" + nativePath.toPercentEncoding("/"), QUrl::StrictMode);
}

// Picks name in the folder through Qt's own dialog. The name is typed into the
// dialog's name field, as text: the dialog lists no name that is not UTF-8
// (only a twin, where there is one, whose name is the same text), so a person
// can only type it, or pick the twin's entry, which gives the same text.
void PickWithTheRealDialog(TMainForm& form, const QString& folder, const QString& name)
{
    auto* poll = new QTimer;
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, folder, name] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        poll->stop();
        poll->deleteLater();
        dialog->setDirectory(folder);
        auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        if (!edit) {
            dialog->reject();
            return;
        }
        edit->setText(name);
        QTest::keyClick(edit, Qt::Key_Return);
        // Anything the dialog opened in place of closing ("not found") is a
        // failure.
        if (dialog->isVisible()) {
            if (QWidget* box = QApplication::activeModalWidget(); box && box != dialog)
                box->close();
            dialog->reject();
        }
    });
    poll->start();
    QTest::mouseClick(form.OpnBtn, Qt::LeftButton);
}

// Closes any message box nobody answered and keeps its text, so that a test
// fails instead of hanging in front of it; the file dialog is the picker's.
class UnansweredMessages : public QObject {
public:
    QStringList texts;

    UnansweredMessages()
    {
        timer_.setInterval(50);
        connect(&timer_, &QTimer::timeout, this, [this] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                texts << box->text();
                box->reject();
            }
        });
        timer_.start();
    }

private:
    QTimer timer_;
};

} // namespace

class FormPathsTest : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        dir = std::make_unique<NativeDir>();
        QVERIFY(dir->isValid());
        base = dir->path() + '/';
        folder = dir->text();
        form = ShownForm();
        QVERIFY(form);
    }
    void cleanup()
    {
        form.reset();
        dir.reset();
        QVERIFY2(boxes.texts.isEmpty(), qPrintable(boxes.texts.join('\n')));
    }

    // The window's own test of what it holds: the text, and the bytes behind it.
    void a_drop_keeps_the_bytes_of_the_name_until_the_text_is_edited()
    {
        QVERIFY(WriteNative(base + kStray, "stray"));
        QVERIFY(WriteNative(base + kTwin, "twin"));
        QVERIFY(DropOnto(*form, {UrlOf(base + kStray)}));
        QCOMPARE(form->FileEdit->text(), folder + '/' + kStrayText);
        QCOMPARE(form->filePathBytes(), base + kStray);
        QVERIFY(DropOnto(*form, {UrlOf(base + kTwin)}));
        QCOMPARE(form->filePathBytes(), base + kTwin);

        // A key typed and taken back: the same text, but no longer the bytes'.
        form->FileEdit->setFocus();
        Type(form->FileEdit, QStringLiteral("a"));
        QTest::keyClick(form->FileEdit, Qt::Key_Backspace);
        QCOMPARE(form->FileEdit->text(), folder + '/' + kStrayText);
        QVERIFY(form->filePathBytes().isEmpty());

        // Set by the program, the text has no bytes either, even the same text.
        QVERIFY(DropOnto(*form, {UrlOf(base + kStray)}));
        form->setFileText(folder + '/' + kStrayText);
        QVERIFY(form->filePathBytes().isEmpty());
    }

    void rc4_data()
    {
        QTest::addColumn<QByteArray>("chosen");       // the file the user means
        QTest::addColumn<QList<QByteArray>>("files"); // all the files there
        QTest::addColumn<QString>("how");             // "drop" or "picker"
        QTest::addColumn<bool>("refused");
        for (const QString& how : {QStringLiteral("drop"), QStringLiteral("picker")}) {
            const bool picked = how == QLatin1String("picker");
            struct Row {
                const char* what;
                QByteArray chosen;
                QList<QByteArray> files;
                bool twins;
            };
            const Row rows[] = {
                {"the stray one beside its twin", kStray, {kStray, kTwin}, true},
                {"the twin beside the stray one", kTwin, {kStray, kTwin}, true},
                {"the stray one alone", kStray, {kStray}, false},
                {"a Windows-1251 name alone", kLetter, {kLetter}, false},
                {"a Windows-1251 name beside another", kLetter, {kLetter, kReport}, true},
            };
            // A drop has the bytes; the picker's text could be either twin.
            for (const Row& r : rows)
                QTest::addRow("%s, %s", qPrintable(how), r.what)
                    << r.chosen << r.files << how << (picked && r.twins);
        }
    }
    // Encrypts the chosen file, or, where the name could be either of two
    // files, refuses and touches neither.
    void rc4()
    {
        QFETCH(QByteArray, chosen);
        QFETCH(QList<QByteArray>, files);
        QFETCH(QString, how);
        QFETCH(bool, refused);
        for (const QByteArray& name : files)
            QVERIFY(WriteNative(base + name, "content of " + name));

        if (how == QLatin1String("drop"))
            QVERIFY(DropOnto(*form, {UrlOf(base + chosen)}));
        else
            PickWithTheRealDialog(*form, folder, QFile::decodeName(chosen));
        const QString shown = folder + '/' + QFile::decodeName(chosen);
        QCOMPARE(form->FileEdit->text(), shown);

        form->CheckBox1->setChecked(false);
        Type(form->KeyEdit, QStringLiteral("key"));
        MessageBox::setNextAnswer();
        const int boxesBefore = MessageBox::shownCount();
        QTest::mouseClick(form->RC4Button, Qt::LeftButton);

        for (const QByteArray& name : files) {
            const QByteArray plain = "content of " + name;
            const bool encrypted = !refused && name == chosen;
            QCOMPARE(ReadNative(base + name).startsWith("#$#"), encrypted);
            if (!encrypted)
                QCOMPARE(ReadNative(base + name), plain);
        }
        QCOMPARE(NativeEntries(dir->path()).size(), files.size());
        if (refused) {
            QCOMPARE(MessageBox::shownCount(), boxesBefore + 1);
            QCOMPARE(MessageBox::lastText(), kAmbiguous.arg(shown));
            QCOMPARE(form->FileEdit->text(), shown);
            QCOMPARE(form->Tag(), 0);
            QVERIFY(form->KeyEdit->isEnabled());
        } else {
            QCOMPARE(MessageBox::shownCount(), boxesBefore);
            QVERIFY(form->FileEdit->text().isEmpty());
        }
    }

    void md5_digests_the_dropped_file_not_its_twin()
    {
        QVERIFY(WriteNative(base + kStray, "stray"));
        QVERIFY(WriteNative(base + kTwin, "twin"));
        form->AlgBox->setCurrentIndex(1);
        QVERIFY(DropOnto(*form, {UrlOf(base + kStray)}));
        QTest::mouseClick(form->MD5Button, Qt::LeftButton);
        QCOMPARE(form->KeyEdit->text(), ReferenceDigestText("stray"));
    }

private:
    std::unique_ptr<NativeDir> dir;
    QByteArray base;
    QString folder;
    std::unique_ptr<TMainForm> form;
    UnansweredMessages boxes;
};

QTEST_MAIN(FormPathsTest)
#include "FormPathsTest.moc"
