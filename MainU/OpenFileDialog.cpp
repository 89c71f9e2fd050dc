#include "OpenFileDialog.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QWidget>

#include <cstdio>

namespace {

// Qt's own file dialog reads its history (folders visited, shortcuts) from
// the user's QtProject settings and writes it back there when it goes away,
// even after a cancel. Ombrel keeps no such history and leaves the user's Qt
// settings alone: while it runs, its user-scope settings live in a folder of
// its own (0700, as QTemporaryDir makes it), emptied after each dialog and
// removed at exit. Nothing of the user's Qt settings is read or written, so
// nothing needs putting back, and another program may change them meanwhile.
// (The one folder Ombrel does remember is in a file of its own, below.)
class PrivateSettings {
public:
    // Once, before the first dialog: QSettings objects made earlier keep the
    // path they started with.
    static PrivateSettings& instance()
    {
        static PrivateSettings settings;
        return settings;
    }

    // Drops what the last dialog saved, so that a process killed later leaves
    // no trace of the folders it visited.
    void forget() const
    {
        if (!folder_.isValid())
            return;
        const QDir folder(folder_.path());
        const auto names =
            folder.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        for (const QString& name : names)
            QFile::remove(folder.filePath(name));
    }

    PrivateSettings(const PrivateSettings&) = delete;
    PrivateSettings& operator=(const PrivateSettings&) = delete;

private:
    PrivateSettings() : folder_(QDir::tempPath() + QStringLiteral("/ombrel-settings-XXXXXX"))
    {
        // Without a folder of its own the settings go where nothing can be
        // made (below a file), so that Qt's writes fail rather than reach the
        // user's file.
        const QString path = folder_.isValid() ? folder_.path() : QStringLiteral("/dev/null/ombrel-settings");
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, path);
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, path);
    }

    QTemporaryDir folder_;
};

// The folder a file was last opened from, kept between runs of the program
// as the platform it came from keeps it for every program: in Ombrel's own
// settings file, never in Qt's, which PrivateSettings keeps out of reach. The
// folder alone, not the file.
const QString kLastFolderKey = QStringLiteral("OpenDialog/lastFolder");

QSettings OwnSettings()
{
    return QSettings(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                         QStringLiteral("/ombrel/ombrel.conf"),
                     QSettings::IniFormat);
}

void RememberFolderOf(const QString& file)
{
    QSettings settings = OwnSettings();
    settings.setValue(kLastFolderKey, QFileInfo(file).absolutePath());
    settings.sync();
    // Only the next picker's start is lost: said where someone may look, with
    // no box in the way of the file just chosen.
    if (settings.status() != QSettings::NoError)
        std::fprintf(stderr, "ombrel: %s: %s\n", qPrintable(settings.fileName()),
                     settings.status() == QSettings::AccessError
                         ? "не удалось сохранить папку последнего открытого файла"
                         : "файл настроек повреждён");
}

// The folder of the path in FileEdit, else the folder a file was last opened
// from, else home: Qt's own default is the working directory, which for a
// program started from a menu or a file manager is nothing the user chose.
QString StartFolder(const QString& current)
{
    QStringList candidates;
    if (!current.isEmpty())
        candidates << QFileInfo(current).absolutePath();
    candidates << OwnSettings().value(kLastFolderKey).toString();
    for (const QString& folder : candidates)
        if (!folder.isEmpty() && QFileInfo(folder).isDir())
            return folder;
    return QDir::homePath();
}

// Qt's dialog tests that the chosen file exists by its text, and a name that
// is not UTF-8 (its stray bytes shown as U+FFFD) never does: the dialog would
// say "not found" of a file it lists. Such a name is handed to the window,
// which finds the file by listing its folder, or refuses the name.
class OpenDialogWindow : public QFileDialog {
public:
    using QFileDialog::QFileDialog;

    void accept() override
    {
        const QStringList files = selectedFiles();
        if (files.size() == 1 && files.constFirst().contains(QChar(0xFFFD)) &&
            !QFileInfo::exists(files.constFirst()))
            QDialog::accept();
        else
            QFileDialog::accept();
    }
};

} // namespace

// The visible name is the one Windows users know; the pattern in the last
// parentheses, which Qt matches against, is "*" so that a name without a dot
// is shown as well. HideNameFilterDetails drops the pattern from view.
const QString OpenFileDialog::kFilter = QStringLiteral("Any File (*.*) (*)");

std::optional<QString> OpenFileDialog::nextFileName_;

OpenFileDialog::OpenFileDialog(QWidget* owner) : QObject(owner), owner_(owner)
{
    setObjectName(QStringLiteral("OpenDialog"));
}

bool OpenFileDialog::execute(const QString& current)
{
    if (nextFileName_) {
        const QString answer = *nextFileName_;
        nextFileName_.reset();
        if (answer.isEmpty())
            return false;
        fileName_ = answer;
        return true;
    }

    const PrivateSettings& settings = PrivateSettings::instance();
    QStringList chosen;
    {
        OpenDialogWindow dialog(owner_);
        dialog.setObjectName(QStringLiteral("OpenDialogWindow"));
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setFileMode(QFileDialog::ExistingFile);
        dialog.setOptions(QFileDialog::DontUseNativeDialog | QFileDialog::HideNameFilterDetails);
        dialog.setNameFilter(kFilter);
        dialog.setDirectory(StartFolder(current));
        if (dialog.exec() == QDialog::Accepted)
            chosen = dialog.selectedFiles();
    } // the dialog saves its history as it goes
    settings.forget();
    if (chosen.isEmpty())
        return false;
    fileName_ = chosen.constFirst();
    RememberFolderOf(fileName_);
    return true;
}

void OpenFileDialog::setNextFileName(const QString& name)
{
    nextFileName_ = name;
}
