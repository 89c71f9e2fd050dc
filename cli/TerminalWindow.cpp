#include "TerminalWindow.h"

#include "IoError.h"
#include "KeyText.h"
#include "MessageLanguage.h"
#include "StopSignals.h"
#include "TerminalOutput.h"

#include <algorithm>
#include <exception>

TerminalWindow::TerminalWindow(QString key, bool backup, bool progress, ProgressSink sink)
    : key_(std::move(key)), backup_(backup), progress_(progress), sink_(std::move(sink))
{
    if (!sink_)
        sink_ = &EmitError;
}

TerminalWindow::~TerminalWindow()
{
    // KeyEdit's copy first: the key's own is wiped only once it is the last.
    WipeText(keyEdit_);
    WipeText(key_);
}

void TerminalWindow::beginFile(const QString& path, const QByteArray& shownName, const QByteArray& nativePath)
{
    // A finished RC4 run empties both fields, as in the window: each file
    // starts from the path and the key again.
    fileEdit_ = path;
    fileBytes_ = nativePath;
    keyEdit_ = key_;
    shownName_ = shownName;
    outcome_.reset();
    messageShown_ = false;
    position_ = 0;
    max_ = 0;
    countdown_ = pumpsPerLook_;
    started_ = Clock::now();
    drawn_ = started_;
}

void TerminalWindow::endFile()
{
    clearProgress();
}

void TerminalWindow::run(void (*fn)(WindowOps&))
{
    try {
        fn(*this);
    } catch (const IoError& error) {
        showMessage(error.message());
    } catch (const std::exception& error) {
        showMessage(Translated("TerminalWindow", "error: %1").arg(QString::fromLocal8Bit(error.what())));
    }
    // Reached after a caught exception as well, so no progress line outlives its run.
    endFile();
}

void TerminalWindow::processMessages()
{
    // The clock is read only on every pumpsPerLook_-th call, which keeps frequent calls cheap.
    if (!progress_ || --countdown_ > 0)
        return;
    countdown_ = pumpsPerLook_;
    const Clock::time_point now = Clock::now();
    // The first line waits only for quietStart_, so a short run shows none; later ones keep
    // redraw_ apart.
    if (now - started_ < quietStart_ || (drawnLength_ > 0 && now - drawn_ < redraw_))
        return;
    drawn_ = now;
    drawProgress();
}

void TerminalWindow::setPace(Clock::duration quietStart, Clock::duration redraw, int pumpsPerLook)
{
    quietStart_ = quietStart;
    redraw_ = redraw;
    pumpsPerLook_ = pumpsPerLook;
    countdown_ = pumpsPerLook;
}

bool TerminalWindow::closeRequested() const
{
    return StopSignal() != 0;
}

void TerminalWindow::showMessage(const QString& text)
{
    // Wiped first, or the message would begin in the middle of the progress line.
    clearProgress();
    messageShown_ = true;
    // One message, one line: a failure's reason comes on a line of its own in
    // the window's box.
    QString line = text;
    line.replace(QLatin1Char('\n'), QLatin1Char(' '));
    Complain(shownName_ + ": " + line.toUtf8());
}

void TerminalWindow::runDone(RunOutcome outcome, const QString& path)
{
    (void)path;
    outcome_ = outcome;
}

void TerminalWindow::drawProgress()
{
    // Positions past the maximum show as the maximum, as on the bar.
    const double share = max_ > 0 ? std::min(1.0, double(position_) / double(max_)) : 0.0;
    // The share is cut, not rounded: 995 of 1000 shows 99%, and 100% appears only at the maximum.
    const QByteArray line = shownName_ + ": " + QByteArray::number(int(share * 100.0)) + '%';
    QByteArray out = '\r' + line;
    // Blanks cover what a longer line left behind, and the second copy puts the cursor back right
    // after the text.
    if (line.size() < drawnLength_)
        out += QByteArray(drawnLength_ - line.size(), ' ') + '\r' + line;
    drawnLength_ = line.size();
    sink_(out);
}

void TerminalWindow::clearProgress()
{
    if (drawnLength_ == 0)
        return;
    sink_('\r' + QByteArray(drawnLength_, ' ') + '\r');
    // Zero means nothing is on the screen, so a second call, as when endFile() follows
    // showMessage(), writes nothing.
    drawnLength_ = 0;
}
