#include "EditorOptions.h"

#include <QList>

#include <climits>
#include <cstdlib>

#include <sys/stat.h>
#include <unistd.h>

namespace {

QByteArray BaseName(const QByteArray& path)
{
    return path.mid(path.lastIndexOf('/') + 1);
}

EditorKind KindOfName(const QByteArray& name)
{
    if (name.startsWith("vim") || name.startsWith("gvim") || name.startsWith("nvim") || name == "vi" ||
        name == "view")
        return EditorKind::Vim;
    if (name.startsWith("nano") || name == "rnano")
        return EditorKind::Nano;
    if (name.startsWith("emacs") && !name.startsWith("emacsclient"))
        return EditorKind::Emacs;
    if (name == "mcedit")
        return EditorKind::Mcedit;
    return EditorKind::Other;
}

// The folder of the text's, where a history may be kept.
QByteArray HistoryFolder(const QByteArray& textPath)
{
    const QByteArray folder = textPath.left(textPath.lastIndexOf('/') + 1) + ".editor";
    ::mkdir(folder.constData(), 0700);
    return folder;
}

} // namespace

QByteArray ProgramFile(const QByteArray& program)
{
    if (program.contains('/'))
        return program;
    const char* const path = std::getenv("PATH");
    for (const QByteArray& folder : QByteArray(path != nullptr ? path : "").split(':')) {
        const QByteArray candidate = (folder.isEmpty() ? QByteArray(".") : folder) + '/' + program;
        if (::access(candidate.constData(), X_OK) == 0)
            return candidate;
    }
    return {};
}

EditorKind KindOfProgram(const QByteArray& program)
{
    const QByteArray file = ProgramFile(program);
    if (file.isEmpty())
        return EditorKind::Other;
    // The name it was called by first: mcedit is a link to mc, and mc
    // edits only under that name.
    if (const EditorKind kind = KindOfName(BaseName(file));
        kind != EditorKind::Other && kind != EditorKind::Vim)
        return kind;
    char resolved[PATH_MAX];
    if (::realpath(file.constData(), resolved) == nullptr)
        return EditorKind::Other;
    // "vi" is vim only where it leads to vim: nvi and busybox take none of
    // vim's options.
    return KindOfName(BaseName(resolved));
}

EditorKind KindOfCommand(const QByteArray& command)
{
    for (const QByteArray& word : command.simplified().split(' ')) {
        // Words in front of the program: "exec", "env", assignments.
        if (word == "exec" || word == "env" || word.contains('='))
            continue;
        // A quoted program is not looked into: its name is the shell's to read.
        if (word.isEmpty() || word.contains('\'') || word.contains('"') || word.contains('\\') ||
            word.contains('$'))
            return EditorKind::Other;
        return KindOfProgram(word);
    }
    return EditorKind::Other;
}

EditorSetup PrivateSetup(EditorKind kind, const QByteArray& textPath)
{
    switch (kind) {
    case EditorKind::Vim:
        // No swap file, no viminfo or shada file (read or written), and,
        // after the user's vimrc, no backup and no undo file. "silent!" for
        // a vim built without persistent undo.
        return {{"-n", "-i", "NONE", "-c", "silent! set nobackup nowritebackup noundofile"}, {}};
    case EditorKind::Nano:
        // No history or position files, no backups, no spell checker's file,
        // no writing the text under another name.
        return {{"--restricted"}, {}};
    case EditorKind::Emacs:
        // After the user's init file, before the text is visited: no backup,
        // auto-save or lock file, and what recentf, savehist, saveplace and
        // desktop keep stays in memory, never saved (turning the modes off
        // would save them there and then).
        return {{"--eval", "(progn (setq make-backup-files nil backup-inhibited t auto-save-default nil"
                           " auto-save-list-file-prefix nil create-lockfiles nil)"
                           " (dolist (save '(recentf-save-list savehist-save save-place-alist-to-file"
                           " desktop-save)) (advice-add save :override #'ignore)))"},
                {}};
    case EditorKind::Mcedit: {
        // mc has no option for it: its history and positions go where its
        // data folder is, its log where its cache is.
        const QByteArray folder = HistoryFolder(textPath);
        return {{}, {{"XDG_DATA_HOME", folder}, {"XDG_CACHE_HOME", folder}}};
    }
    case EditorKind::Other:
        break;
    }
    return {};
}
