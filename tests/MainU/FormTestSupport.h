// What the window's tests share: a shown form, real files, a guard against
// message boxes nobody answered, and the pointer moved as a person moves it.
#pragma once

#include "MainForm.h"
#include "TestFiles.h"

#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QMessageBox>
#include <QStringList>
#include <QTest>
#include <QTimer>

#include <memory>
#include <random>

namespace formtest {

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

} // namespace formtest
