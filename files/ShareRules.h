// What a network share's client does not carry, and how it fails what it does
// not, where the errno of a call alone cannot tell. Each client carries only
// part of what a local file system does:
//   - smbnetfs answers an extended-attribute call (ACLs included) with EIO
//     after about four seconds, restarts its worker, and answers EIO to every
//     call on the share for several seconds more: such calls are never made
//     there. Its files have none that a user could see.
//   - SMB servers (Samba, Windows) keep sharing rules: a file may not be
//     renamed, nor renamed over, nor removed while a handle on it is open
//     without leave to delete, and Samba refuses any rename over an open
//     target. smbnetfs answers EBUSY, the kernel's cifs client EACCES or
//     EBUSY. A rewrite there closes each file before its name changes
//     (ChosenFile::closeBeforeRename(), NewFile::put(), Older). gvfs keeps
//     no SMB handle open between calls: its renames over open files go
//     through.
//   - gvfs's FUSE bridge opens no existing file for writing (EOPNOTSUPP), told
//     by its error where it is met (ChosenFile.h); it and smbnetfs make no
//     hard links (EPERM), which BackupLink.h tells by its error elsewhere.
//     sshfs shows one link for every file.
// The mount's type comes from /proc/self/mountinfo, found by the file's
// device: fuse.smbnetfs, cifs, smb3 and fuse.gvfsd-fuse.
#pragma once

#include <QByteArray>

#include <sys/types.h>

struct ShareRules {
    // Extended attributes and ACLs are neither asked for nor set.
    bool noAttributeCalls = false;
    // No handle of the program's is open on a name while it is renamed,
    // renamed over or removed.
    bool closeBeforeRename = false;
    // No hard link is made (smbnetfs and gvfs answer EPERM to every one): a
    // link is not even tried, since each try costs a round trip to the server.
    bool noHardLinks = false;
    // No existing file opens for writing (gvfs answers EOPNOTSUPP).
    bool noOpenForWriting = false;
};

// The file system type of the mount that device is, as mountinfo names it
// ("ext4", "fuse.sshfs"); empty where it is not found.
QByteArray MountTypeOf(dev_t device);

// The rules of the share that device is; none where it is no share, or the
// mount table cannot be read.
ShareRules ShareRulesOf(dev_t device);
