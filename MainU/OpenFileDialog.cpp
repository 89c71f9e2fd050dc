#include "OpenFileDialog.h"

#include <QFileDialog>
#include <QWidget>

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

    QFileDialog dialog(owner_);
    dialog.setObjectName(QStringLiteral("OpenDialogWindow"));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setOptions(QFileDialog::DontUseNativeDialog | QFileDialog::HideNameFilterDetails);
    dialog.setNameFilter(kFilter);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty())
        return false;
    fileName_ = chosen.constFirst();
    return true;
}

void OpenFileDialog::setNextFileName(const QString& name)
{
    nextFileName_ = name;
}
