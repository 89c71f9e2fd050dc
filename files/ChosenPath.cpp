#include "ChosenPath.h"

#include "Said.h"

#include <QFile>
#include <QList>
#include <QStringList>

#include <cerrno>

#include <dirent.h>
#include <sys/stat.h>

namespace {

constexpr QChar kReplacement = QChar(0xFFFD);

QString Ambiguous(const QString& shown)
{
    return Said("files", "Имя файла «%1» прочитано неточно, и ему соответствует несколько файлов. "
                         "Перетащите нужный файл в окно мышью или переименуйте его.")
        .arg(shown);
}

QString Unlistable(const QString& shown)
{
    return Said("files", "Имя файла «%1» прочитано неточно, а папку, в которой его нужно найти, "
                         "нельзя просмотреть. Перетащите файл в окно мышью или переименуйте его.")
        .arg(shown);
}

// The names in directory whose text is name; false when it cannot be listed.
bool NamesDecodingTo(const QByteArray& directory, const QString& name, QList<QByteArray>& found)
{
    DIR* dir = ::opendir(directory.constData());
    if (!dir)
        return errno == ENOENT || errno == ENOTDIR; // nothing there to be found
    while (const dirent* entry = ::readdir(dir)) {
        const QByteArray entryName(entry->d_name);
        if (QFile::decodeName(entryName) == name)
            found << entryName;
    }
    ::closedir(dir);
    return true;
}

// The one name whose text is text, for a text without U+FFFD; empty when no
// name has it (a lone surrogate is encoded as U+FFFD, another name's bytes).
QByteArray Spelling(const QString& text)
{
    const QByteArray bytes = QFile::encodeName(text);
    return QFile::decodeName(bytes) == text ? bytes : QByteArray();
}

} // namespace

ChosenPath ResolveChosenPath(const QString& text, const QByteArray& bytes)
{
    if (!bytes.isEmpty() && QFile::decodeName(bytes) == text)
        return {bytes, text, {}};
    if (!text.contains(kReplacement))
        return {Spelling(text), text, {}};

    // Every path whose text is this one, folder by folder: a part without
    // U+FFFD has one spelling, a part with it as many as its folder holds.
    const QStringList parts = text.split(QLatin1Char('/'));
    QList<QByteArray> candidates{QByteArray()};
    for (qsizetype at = 0; at < parts.size(); ++at) {
        const QString& part = parts.at(at);
        const QByteArray separator = at == 0 ? QByteArray() : QByteArrayLiteral("/");
        QList<QByteArray> next;
        for (const QByteArray& prefix : std::as_const(candidates)) {
            if (!part.contains(kReplacement)) {
                if (const QByteArray spelling = Spelling(part); !spelling.isEmpty() || part.isEmpty())
                    next << prefix + separator + spelling;
                continue;
            }
            const QByteArray directory = at == 0            ? QByteArrayLiteral(".")
                                         : prefix.isEmpty() ? QByteArrayLiteral("/")
                                                            : prefix;
            QList<QByteArray> names;
            if (!NamesDecodingTo(directory, part, names))
                return {{}, text, Unlistable(text)};
            for (const QByteArray& name : std::as_const(names))
                next << prefix + separator + name;
        }
        candidates = next;
    }

    QList<QByteArray> existing;
    for (const QByteArray& candidate : std::as_const(candidates)) {
        struct stat st {};
        if (::lstat(candidate.constData(), &st) == 0)
            existing << candidate;
    }
    if (existing.size() > 1)
        return {{}, text, Ambiguous(text)};
    if (existing.size() == 1)
        return {existing.constFirst(), text, {}};
    // No such file: not even the text's own spelling, which a namesake could
    // have taken since the folder was listed.
    return {{}, text, {}};
}
