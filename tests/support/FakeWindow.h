// A recording stand-in for the main window: it keeps the state a run can read,
// and logs every operation a run performs, in order, so that tests can assert
// the exact sequence (Completion's order included).
#pragma once

#include "WindowOps.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

class FakeWindow : public WindowOps {
public:
    enum class Op {
        SetFileText,
        SetKeyText,
        SetEnabled,
        ShowProgress,
        SetProgressPosition,
        SetProgressMax,
        StepProgress,
        SetCursor,
        SetTag,
        ProcessMessages,
        ShowMessage
    };
    struct Entry {
        Op op;
        std::int64_t value = 0; // position, max, tag, cursor, enabled, or the control
        Control control = Control::FileEdit;
        QString text{};
    };

    // What the run will read.
    QString file;
    QByteArray fileBytes; // what filePathBytes() gives, until the file text is set
    QString key;
    bool backup = false;

    // What the run has left behind.
    std::map<Control, bool> enabled;
    bool progressShown = false;
    std::int64_t progressPosition = 0;
    std::int64_t progressMax = 1;
    CursorShape cursor = CursorShape::Default;
    int tag = 0;
    QStringList messages;
    std::int64_t pumps = 0;
    std::int64_t steps = 0;
    bool closing = false;

    // Runs inside every processMessages(), as window events would.
    std::function<void(FakeWindow&)> onPump;
    // Runs inside showMessage(), as the user reading the box would.
    std::function<void(FakeWindow&, const QString&)> onMessage;

    // Pumps and progress steps come once per piece (the MD5 run's pieces are its
    // blocks); keep them out of the log unless a test wants them (they are
    // still counted).
    bool logPerPieceOps = false;

    std::vector<Entry> log;

    QString fileText() const override { return file; }
    QByteArray filePathBytes() const override { return fileBytes; }
    QString keyText() const override { return key; }
    bool backupChecked() const override { return backup; }

    void setFileText(const QString& text) override
    {
        file = text;
        fileBytes.clear();
        record({Op::SetFileText, 0, Control::FileEdit, text});
    }
    void setKeyText(const QString& text) override
    {
        key = text;
        record({Op::SetKeyText, 0, Control::KeyEdit, text});
    }
    void setEnabled(Control control, bool on) override
    {
        enabled[control] = on;
        record({Op::SetEnabled, on ? 1 : 0, control, {}});
    }
    void showProgress() override
    {
        progressShown = true;
        record({Op::ShowProgress});
    }
    void setProgressPosition(std::int64_t position) override
    {
        progressPosition = position;
        record({Op::SetProgressPosition, position});
    }
    void setProgressMax(std::int64_t max) override
    {
        progressMax = max;
        record({Op::SetProgressMax, max});
    }
    void stepProgressBy(std::int64_t count) override
    {
        progressPosition += count;
        steps += count;
        if (logPerPieceOps)
            record({Op::StepProgress, count});
    }
    void setCursor(CursorShape shape) override
    {
        cursor = shape;
        record({Op::SetCursor, shape == CursorShape::HourGlass ? 1 : 0});
    }
    void setTag(int busy) override
    {
        tag = busy;
        record({Op::SetTag, busy});
    }
    void processMessages() override
    {
        ++pumps;
        if (logPerPieceOps)
            record({Op::ProcessMessages});
        if (onPump)
            onPump(*this);
    }
    bool closeRequested() const override { return closing; }
    void showMessage(const QString& text) override
    {
        messages << text;
        record({Op::ShowMessage, 0, Control::FileEdit, text});
        if (onMessage)
            onMessage(*this, text);
    }

    bool isEnabled(Control control) const
    {
        auto it = enabled.find(control);
        return it == enabled.end() || it->second;
    }

    // The log as readable lines: "SetEnabled RC4Button 0", "SetKeyText ''", ...
    QStringList lines() const
    {
        QStringList out;
        for (const Entry& e : log)
            out << render(e);
        return out;
    }

    static QString controlName(Control c)
    {
        switch (c) {
        case Control::FileEdit:
            return QStringLiteral("FileEdit");
        case Control::OpnBtn:
            return QStringLiteral("OpnBtn");
        case Control::CheckBox1:
            return QStringLiteral("CheckBox1");
        case Control::KeyEdit:
            return QStringLiteral("KeyEdit");
        case Control::RC4Button:
            return QStringLiteral("RC4Button");
        case Control::AlgBox:
            return QStringLiteral("AlgBox");
        case Control::MD5Button:
            return QStringLiteral("MD5Button");
        }
        return {};
    }

private:
    void record(Entry e) { log.push_back(std::move(e)); }

    static QString render(const Entry& e)
    {
        switch (e.op) {
        case Op::SetFileText:
            return QStringLiteral("SetFileText '%1'").arg(e.text);
        case Op::SetKeyText:
            return QStringLiteral("SetKeyText '%1'").arg(e.text);
        case Op::SetEnabled:
            return QStringLiteral("SetEnabled %1 %2").arg(controlName(e.control)).arg(e.value);
        case Op::ShowProgress:
            return QStringLiteral("ShowProgress");
        case Op::SetProgressPosition:
            return QStringLiteral("SetProgressPosition %1").arg(e.value);
        case Op::SetProgressMax:
            return QStringLiteral("SetProgressMax %1").arg(e.value);
        case Op::StepProgress:
            return e.value == 1 ? QStringLiteral("StepProgress")
                                : QStringLiteral("StepProgress %1").arg(e.value);
        case Op::SetCursor:
            return e.value ? QStringLiteral("SetCursor HourGlass") : QStringLiteral("SetCursor Default");
        case Op::SetTag:
            return QStringLiteral("SetTag %1").arg(e.value);
        case Op::ProcessMessages:
            return QStringLiteral("ProcessMessages");
        case Op::ShowMessage:
            return QStringLiteral("ShowMessage '%1'").arg(e.text);
        }
        return {};
    }
};
