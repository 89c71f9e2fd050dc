// OpenDialog: picks one existing file to work on.
//
// The filter shows every file, also those without a dot in their name. Qt's
// own dialog is used rather than the desktop's: the desktop's (GTK's, through
// Qt's GTK theme) records the choice among the user's recent files, and this
// program leaves no trace of which files it was used on. For the same reason
// the dialog keeps no history (see OpenFileDialog.cpp); what it remembers is
// the folder it last opened a file from, in Ombrel's own settings.
//
// Tests answer it instead of a person: setNextFileName() makes the next
// execute() return that name at once without opening a dialog (an empty name,
// or setNextCancel(), answers Cancel); the hook then resets.
#pragma once

#include <QObject>
#include <QString>

#include <optional>

class QWidget;

class OpenFileDialog : public QObject {
    Q_OBJECT
public:
    static const QString kFilter;

    explicit OpenFileDialog(QWidget* owner);

    // True when the user chose a file; its name is then fileName(). The
    // dialog opens in the folder of current (the path the window holds) when
    // that folder exists, else in the folder it last opened a file from (in
    // this run or an earlier one), else in the home folder.
    bool execute(const QString& current = QString());
    QString fileName() const { return fileName_; }

    static void setNextFileName(const QString& name);
    static void setNextCancel() { setNextFileName(QString()); }

private:
    QWidget* owner_;
    QString fileName_;
    static std::optional<QString> nextFileName_;
};
