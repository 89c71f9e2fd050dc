// The program's command line, in the conventions of Unix tools:
//
//   ombrel [FILE]                the window, with FILE in FileEdit
//   ombrel --md5 [OPTION]... [FILE]...     the digests, as md5sum writes them
//   ombrel --md5 --check [OPTION]... [LIST]...  checks md5sum's lists, as md5sum -c
//   ombrel --rc4 [--no-backup] FILE...  what the RC4 button does, file by file
//   ombrel --view FILE...        the plain text of encrypted files, as cat writes it
//   ombrel --edit [--new] FILE   an encrypted file changed in the editor, its plain text in memory only
//
// Exit status: 0 when every file was done, 1 when any was refused or failed,
// 2 for a command line that is wrong (1 in md5sum's modes, as md5sum).
#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// A file named on the command line: its name as text, and the bytes the
// argument held (empty when they are not known), which for a name that is not
// UTF-8 are the only way to it.
struct NamedFile {
    QString text;
    QByteArray bytes;
};

// How messages and output name the file, and the path to it: by its bytes, as
// md5sum does.
QByteArray ShownName(const NamedFile& file);

// When the command line asks for the window (no option, at most one name): the
// file to open it with, an empty text for none. Nothing when it asks for the
// terminal or is wrong, which RunTerminal() then says. Needs no application
// object.
std::optional<NamedFile> WindowRequest(int argc, char** argv);

// Everything but the window: --md5, --check, --rc4, --help, --version and the
// usage errors, with a QCoreApplication of its own, so that no display is
// needed. Returns the exit status, once everything written is out.
int RunTerminal(int argc, char** argv);
