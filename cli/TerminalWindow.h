// The window operations on a terminal: the command line's stand-in for the
// main window, so that it drives the very same runs.
//
// Its "fields" hold the file being worked on and the key; what a run shows in
// a message box goes to standard error behind the file's name; the progress
// bar becomes a line on standard error, shown only on a terminal and only once
// a run has taken a while; closing is a stop signal (Ctrl+C). What a run has
// done comes through runDone().
#pragma once

#include "WindowOps.h"

#include <QByteArray>
#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

class TerminalWindow : public WindowOps {
public:
    using Clock = std::chrono::steady_clock;

    // Where the progress line goes: standard error by default. Tests take it.
    using ProgressSink = std::function<void(const QByteArray&)>;

    // key: the key every RC4 run is given; backup: CheckBox1. progress: whether
    // the progress line is shown at all (standard error is a terminal).
    TerminalWindow(QString key, bool backup, bool progress, ProgressSink sink = {});
    // The key's text is wiped (WipeText), unless a copy of it lives on.
    ~TerminalWindow() override;
    TerminalWindow(const TerminalWindow&) = delete;
    TerminalWindow& operator=(const TerminalWindow&) = delete;

    // The next run works on path; shownName is how its messages name it, and
    // nativePath, when not empty, the bytes of the name (see ChosenPath.h).
    void beginFile(const QString& path, const QByteArray& shownName, const QByteArray& nativePath = {});
    // The run is over: the progress line, if any, is taken away.
    void endFile();

    // What the run last reported through runDone(), nothing after a refusal or
    // a failure.
    std::optional<RunOutcome> outcome() const { return outcome_; }
    // Whether the run showed a message: a run that did its work may still
    // have something to say (a rewrite that may not survive a power loss).
    bool messageShown() const { return messageShown_; }
    // The text the run left in KeyEdit: the digest after an MD5 run.
    const QString& shownText() const { return keyEdit_; }

    // Runs fn on the file as the window's click handler would, anything that
    // escapes the run shown as the window shows it.
    void run(void (*fn)(WindowOps&));

    QString fileText() const override { return fileEdit_; }
    QByteArray filePathBytes() const override { return fileBytes_; }
    QString keyText() const override { return keyEdit_; }
    bool backupChecked() const override { return backup_; }
    void setFileText(const QString& text) override
    {
        fileEdit_ = text;
        fileBytes_.clear();
    }
    void setKeyText(const QString& text) override { keyEdit_ = text; }
    void setEnabled(Control, bool) override {}

    void showProgress() override {}
    void setProgressPosition(std::int64_t position) override { position_ = position; }
    void setProgressMax(std::int64_t max) override { max_ = max; }
    void stepProgressBy(std::int64_t steps) override { position_ += steps; }

    void setCursor(CursorShape) override {}
    void setTag(int) override {}

    void processMessages() override;
    bool closeRequested() const override;
    void showMessage(const QString& text) override;
    void runDone(RunOutcome outcome, const QString& path) override;

    // A run shorter than this shows no progress at all, and the line changes
    // at most this often. The clock is read once in so many pumps: a digest
    // pumps after every 64-byte block.
    static constexpr std::chrono::milliseconds kQuietStart{1000};
    static constexpr std::chrono::milliseconds kRedraw{200};
    static constexpr int kPumpsPerLook = 32;
    // Tests make short runs show their progress.
    void setPace(Clock::duration quietStart, Clock::duration redraw, int pumpsPerLook);

private:
    void drawProgress();
    void clearProgress();

    QString key_;
    bool backup_;
    bool progress_;
    ProgressSink sink_;

    QString fileEdit_;
    QByteArray fileBytes_;
    QString keyEdit_;
    QByteArray shownName_;
    std::optional<RunOutcome> outcome_;
    bool messageShown_ = false;

    std::int64_t position_ = 0;
    std::int64_t max_ = 0;
    Clock::duration quietStart_ = kQuietStart;
    Clock::duration redraw_ = kRedraw;
    int pumpsPerLook_ = kPumpsPerLook;
    int countdown_ = kPumpsPerLook;
    Clock::time_point started_;
    Clock::time_point drawn_;
    qsizetype drawnLength_ = 0;
};
