// What a file run may read from and do to the main window, and nothing else.
//
// The runs are written against this interface so that they can be exercised
// with a recording fake and no GUI; the main window implements it for real.
#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>

enum class Control { FileEdit, OpnBtn, CheckBox1, KeyEdit, RC4Button, AlgBox, MD5Button };
enum class CursorShape { Default, HourGlass };
enum class RunOutcome { Encrypted, Decrypted, Digested };

class WindowOps {
public:
    virtual ~WindowOps() = default;

    virtual QString fileText() const = 0; // FileEdit.Text, the path
    // The path's own bytes, where the window knows them (a dropped file's URL,
    // a command-line argument): a name that is not UTF-8 has no text that
    // gives its bytes back. Empty when only fileText() is known.
    virtual QByteArray filePathBytes() const { return {}; }
    virtual QString keyText() const = 0;    // KeyEdit.Text, the key
    virtual bool backupChecked() const = 0; // CheckBox1.Checked

    // Setting a text runs the edit's change handler, as typing would.
    virtual void setFileText(const QString& text) = 0;
    virtual void setKeyText(const QString& text) = 0;
    virtual void setEnabled(Control control, bool enabled) = 0;

    // The bar's step is 1. Its range is 64-bit; a maximum of 0 is a valid range,
    // and positions past the maximum show as the maximum.
    virtual void showProgress() = 0;
    virtual void setProgressPosition(std::int64_t position) = 0;
    virtual void setProgressMax(std::int64_t max) = 0;
    void stepProgress() { stepProgressBy(1); }
    // StepIt, steps times over: the RC4 run steps once per piece of the file.
    virtual void stepProgressBy(std::int64_t steps) = 0;

    virtual void setCursor(CursorShape shape) = 0;
    virtual void setTag(int busy) = 0; // 1 while a run works, 0 when idle

    // Called after every block or piece of bytes: implementations must keep it
    // cheap and process window events only every few milliseconds.
    virtual void processMessages() = 0;
    // Called instead while a run waits for something slow (a disk that
    // stalls) rather than working, about once a millisecond: these calls are
    // too few for the count the pump keeps of working calls, so the window's
    // events come at the pump's own interval here however few they are.
    virtual void processMessagesWhileWaiting() { processMessages(); }

    // True once the user has asked the run to stop (closing the window,
    // Escape, a stop signal on the command line); a run that can stop early
    // (the digest) checks it after pumping events.
    virtual bool closeRequested() const = 0;

    // A modal box with one OK button, captioned with the application title.
    virtual void showMessage(const QString& text) = 0;

    // The run refuses the file: design is the window's own text, meant says
    // the same exactly (Refusal.h), for a front end that names the file.
    virtual void refuse(const QString& design, const QString& meant)
    {
        (void)meant;
        showMessage(design);
    }

    // Once a run has done its work on the file at path (encrypted it, decrypted it, or shown its
    // digest), just before it gives the window back. Refusals and failures do not call it.
    virtual void runDone(RunOutcome outcome, const QString& path)
    {
        (void)outcome;
        (void)path;
    }
};
