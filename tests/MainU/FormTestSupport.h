// What the window's tests share: a shown form, real files, a guard against
// message boxes nobody answered, drops, the pointer moved as a person moves
// it, and a run made ready to start.
#pragma once

#include "MainForm.h"
#include "TestFiles.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialog>
#include <QDropEvent>
#include <QFile>
#include <QLineEdit>
#include <QList>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QUrl>

#include <chrono>
#include <functional>
#include <initializer_list>
#include <memory>
#include <random>

namespace formtest {

using ::Entries;
using ::RandomBytes;
using ::ReadFile;
using ::ReferenceDigestText;
using ::WriteFile;

// The status bar's texts that more than one control shows: the form's own
// while a run works, and the progress bar's.
inline const QString kBusy = QStringLiteral("В процессе...");
inline const QString kProgress = QStringLiteral("Прогресс");

// A form made and shown for one test.
inline std::unique_ptr<TMainForm> ShownForm()
{
    auto form = std::make_unique<TMainForm>();
    form->show();
    if (!QTest::qWaitForWindowExposed(form.get()))
        return nullptr;
    return form;
}

// Types text into a widget key by key, Cyrillic too (QTest::keyClicks takes
// Latin-1 only).
inline void Type(QWidget* widget, const QString& text)
{
    for (const QChar ch : text)
        QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(ch), Qt::NoModifier);
}

// Moves the pointer onto a point of a control (its middle by default), as a
// person would; hints come from real mouse-move events.
inline void MoveOver(QWidget* widget, QPoint at = {})
{
    QTest::mouseMove(widget, at.isNull() ? widget->rect().center() : at);
}

// Sends a drag of urls onto the form, and the drop when the drag was taken.
inline bool DropOnto(TMainForm& form, const QList<QUrl>& urls)
{
    QMimeData data;
    data.setUrls(urls);
    const QPoint at(140, 200);
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&form, &enter);
    if (!enter.isAccepted())
        return false;
    QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&form, &drop);
    return drop.isAccepted();
}

// Closes any modal box that nobody answered and keeps its text, so that a test
// fails instead of hanging in front of it.
class UnansweredBoxes : public QObject {
public:
    QStringList texts;

    UnansweredBoxes()
    {
        timer_.setInterval(50);
        connect(&timer_, &QTimer::timeout, this, [this] {
            QWidget* modal = QApplication::activeModalWidget();
            if (!modal)
                return;
            if (auto* box = qobject_cast<QMessageBox*>(modal))
                texts << box->text();
            else
                texts << modal->objectName();
            if (auto* dialog = qobject_cast<QDialog*>(modal))
                dialog->reject();
        });
        timer_.start();
    }

private:
    QTimer timer_;
};

// The shown controls that are disabled.
inline QStringList DisabledControls(const TMainForm& form)
{
    QStringList names;
    for (QWidget* control :
         std::initializer_list<QWidget*>{form.FileEdit, form.OpnBtn, form.CheckBox1, form.KeyEdit,
                                         form.RC4Button, form.AlgBox, form.MD5Button})
        if (control->isVisible() && !control->isEnabled())
            names << control->objectName();
    return names;
}

// Runs check once, at the first pump of the run the next click starts.
inline void DuringRun(std::function<void()> check)
{
    QTimer::singleShot(0, std::move(check));
}

// Whether a fresh form is made the active window (shortcuts reach the active
// window only).
enum class Activate { No, Yes };

// A test class's files and form: the scratch place of the MD5 run, a fresh
// directory and form for each test, and the boxes nobody answered. The test
// class calls these from its initTestCase, init and cleanup.
class FormFixture {
protected:
    void setUpOnce()
    {
        // The MD5 run's scratch files go in here, where the tests can see
        // that none is left behind; the tests' own files go elsewhere.
        QVERIFY(scratch.isValid());
        QVERIFY(files.isValid());
        qputenv("TMPDIR", QFile::encodeName(scratch.path()));
        QApplication::setQuitOnLastWindowClosed(false);
    }

    void setUp(Activate activate)
    {
        dir = std::make_unique<QTemporaryDir>(files.filePath(QStringLiteral("test-XXXXXX")));
        QVERIFY(dir->isValid());
        form = ShownForm();
        QVERIFY(form);
        if (activate == Activate::Yes) {
            QApplication::setActiveWindow(form.get());
            QVERIFY(QTest::qWaitForWindowActive(form.get()));
        }
        boxes = std::make_unique<UnansweredBoxes>();
    }

    void tearDown()
    {
        const QStringList unanswered = boxes->texts;
        boxes.reset();
        form.reset();
        QVERIFY2(unanswered.isEmpty(), qPrintable(unanswered.join(QStringLiteral(" | "))));
        QCOMPARE(Entries(scratch.path()), QStringList());
        dir.reset();
    }

    // A file of size bytes, its path typed into FileEdit (and a key for RC4),
    // in the mode of the run; the pump then processes events on every call,
    // so that even a short run lets the window, and the test, in.
    QString startableRun(bool md5, qsizetype size)
    {
        const QString path = dir->filePath(QStringLiteral("run.bin"));
        if (!WriteFile(path, RandomBytes(size, 7)))
            return {};
        if (md5 && form->AlgBox->currentIndex() == 0)
            QTest::keyClick(form->AlgBox, Qt::Key_Down);
        Type(form->FileEdit, path);
        if (!md5)
            Type(form->KeyEdit, QStringLiteral("key"));
        form->eventPump().setPace(1, std::chrono::nanoseconds(0));
        return path;
    }

    QTemporaryDir scratch;
    QTemporaryDir files;
    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<TMainForm> form;
    std::unique_ptr<UnansweredBoxes> boxes;
};

} // namespace formtest
