#include "StateSweep.h"

#include "IoError.h"
#include "Said.h"
#include "StateFolder.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include <dirent.h>

QStringList SweepStateFolder(const char* subfolder, const char* prefix, const FinishEntry& finish)
{
    QByteArray folder;
    try {
        folder = ExistingStateFolder();
    } catch (const IoError& error) {
        return {error.message()};
    }
    if (folder.isEmpty())
        return {}; // never made: nothing was ever kept there
    if (subfolder != nullptr && subfolder[0] != '\0')
        folder += '/' + QByteArray(subfolder);
    DIR* listing = ::opendir(folder.constData());
    if (!listing) {
        if (errno == ENOENT)
            return {};
        return {IoError(Said("files", "открыть папку"), QString::fromLocal8Bit(folder), errno).message()};
    }
    std::vector<QByteArray> names;
    const std::size_t length = std::strlen(prefix);
    while (const dirent* entry = ::readdir(listing))
        if (std::strncmp(entry->d_name, prefix, length) == 0)
            names.emplace_back(entry->d_name);
    std::sort(names.begin(), names.end());
    QStringList told;
    for (const QByteArray& name : names)
        if (const QString message = finish(folder, ::dirfd(listing), name.constData()); !message.isEmpty())
            told << message;
    ::closedir(listing);
    return told;
}
