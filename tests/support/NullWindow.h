// A window that does nothing: the reference against which the runs' own cost,
// and the real window's cost beside it, are measured, and the fault driver's
// window, which must add no file calls of its own to a run.
#pragma once

#include "WindowOps.h"

class NullWindow : public WindowOps {
public:
    QString file;
    QString key;
    bool backup = false;

    QString fileText() const override { return file; }
    QString keyText() const override { return key; }
    bool backupChecked() const override { return backup; }
    void setFileText(const QString& text) override { file = text; }
    void setKeyText(const QString& text) override { key = text; }
    void setEnabled(Control, bool) override {}
    void showProgress() override {}
    void setProgressPosition(std::int64_t) override {}
    void setProgressMax(std::int64_t) override {}
    void stepProgressBy(std::int64_t) override {}
    void setCursor(CursorShape) override {}
    void setTag(int) override {}
    void processMessages() override {}
    bool closeRequested() const override { return false; }
    void showMessage(const QString&) override {}
};
