#include "OpenFileDialog.h"

#include <QFile>
#include <QFileDialog>
#include <QSettings>
#include <QVariantMap>
#include <QWidget>

namespace {

// Qt's own file dialog keeps the folders it visited in the user's QtProject
// settings when it goes away, even after a cancel. Ombrel saves nothing: the
// settings are put back as they were once the dialog is gone, and a file the
// dialog created is removed.
class DialogSettingsKept {
public:
    DialogSettingsKept()
        : settings_(QSettings::UserScope, QStringLiteral("QtProject")),
          existed_(QFile::exists(settings_.fileName()))
    {
        settings_.beginGroup(kGroup);
        for (const QString& key : settings_.allKeys())
            before_.insert(key, settings_.value(key));
        settings_.endGroup();
    }
    ~DialogSettingsKept()
    {
        settings_.sync(); // takes in what the dialog wrote
        settings_.beginGroup(kGroup);
        settings_.remove(QString());
        for (auto it = before_.cbegin(); it != before_.cend(); ++it)
            settings_.setValue(it.key(), it.value());
        settings_.endGroup();
        settings_.sync();
        if (!existed_ && settings_.allKeys().isEmpty())
            QFile::remove(settings_.fileName());
    }
    DialogSettingsKept(const DialogSettingsKept&) = delete;
    DialogSettingsKept& operator=(const DialogSettingsKept&) = delete;

private:
    static inline const QString kGroup = QStringLiteral("FileDialog");
    QSettings settings_;
    bool existed_;
    QVariantMap before_;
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

bool OpenFileDialog::execute()
{
    if (nextFileName_) {
        const QString answer = *nextFileName_;
        nextFileName_.reset();
        if (answer.isEmpty())
            return false;
        fileName_ = answer;
        return true;
    }

    const DialogSettingsKept kept;
    QStringList chosen;
    {
        QFileDialog dialog(owner_);
        dialog.setObjectName(QStringLiteral("OpenDialogWindow"));
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setFileMode(QFileDialog::ExistingFile);
        dialog.setOptions(QFileDialog::DontUseNativeDialog | QFileDialog::HideNameFilterDetails);
        dialog.setNameFilter(kFilter);
        if (dialog.exec() == QDialog::Accepted)
            chosen = dialog.selectedFiles();
    }
    if (chosen.isEmpty())
        return false;
    fileName_ = chosen.constFirst();
    return true;
}

void OpenFileDialog::setNextFileName(const QString& name)
{
    nextFileName_ = name;
}
