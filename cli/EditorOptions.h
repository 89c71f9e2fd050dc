// What keeps the editor's own files about the text off the disks. The text
// lies on tmpfs, but editors keep more than the file they are given: vim its
// registers in ~/.viminfo (yanked lines included) and undo files where it is
// told, nano its search history under ~/.local/share/nano/, emacs auto-save
// and backup files, recentf and savehist, mcedit its history and positions
// under ~/.local/share/mc/. The editors people use are started with the
// options that turn these off, as password stores start vim; any other is
// started as it is, and the manual page says what to check.
#pragma once

#include <QByteArray>

#include <utility>
#include <vector>

enum class EditorKind { Other, Vim, Nano, Emacs, Mcedit };

// The program's file: a name without a folder is looked for on the PATH.
// Empty where it is not there.
QByteArray ProgramFile(const QByteArray& program);

// The kind of the program a shell command starts: its first word, found on
// the PATH when it names no folder, known by its own name or by that of the
// file its links lead to ("vi" on Debian is vim.basic, "editor" often nano).
EditorKind KindOfCommand(const QByteArray& command);
EditorKind KindOfProgram(const QByteArray& program);

struct EditorSetup {
    // Given before the text's path.
    std::vector<QByteArray> options;
    // Set in the editor's environment.
    std::vector<std::pair<QByteArray, QByteArray>> environment;
};

// For an editor of that kind working on textPath, in a private folder on
// tmpfs: where an editor can only be told where to keep its history, a
// folder beside the text, made here, holds it.
EditorSetup PrivateSetup(EditorKind kind, const QByteArray& textPath);
