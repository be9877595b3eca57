#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include "platform/result.h"

namespace quenvaro {

// The whole content of a regular file. Anything else (a directory, a named pipe, a device) is
// refused with the reason, without waiting: opening a named pipe to read would otherwise wait
// for a writer that may never come.
Result<QByteArray> readRegularFile(const QString& path);

// Why a file may not be written at this path, empty when it may: a symbolic link (which would
// send the write to wherever it points, chosen by whoever made it) or anything but a regular
// file is refused. A path that names nothing yet may be written.
QString writeRefusal(const QString& path);

// Whether the two paths name the same file, through links and other names included.
bool sameFile(const QString& first, const QString& second);

// Whether the file's name ends in the suffix ("docx"), in any case.
bool hasSuffix(const QString& path, const char* suffix);

// Puts the bytes at path whole or not at all, never through a link: they go to a new file made
// beside it (in the same folder, so that no copy across file systems is needed), which then
// replaces whatever the path named, the link itself if one was planted meanwhile. A file that
// was there keeps its permissions; a new one gets those the user's umask allows. The failure is
// the reason.
Result<QString> replaceFile(const QString& path, const QByteArray& bytes);

// The files that a name with * or ? in its last part stands for, in order of their names, with
// the name's folder before each; the name itself when it has no wildcard or matches nothing.
QStringList filesMatching(const QString& name);

// The files in a folder whose extension is one of `extensions` (without the dot, in any case),
// as paths that begin with the folder, sorted by name; with `recursive`, those of its subfolders
// too, each folder's files before its subfolders'. Hidden files are left out, and so are links to
// folders, which could lead back into the folder. A folder that this user may not list or enter
// stands in the list in its own place and in `unreadable` too: an empty list would hide it.
struct FolderContents {
    QStringList files;
    QStringList unreadable;
};
FolderContents filesInFolder(const QString& folder, const QStringList& extensions, bool recursive);

// File names from the command line as a POSIX shell hands them on. A Windows program gets them
// unexpanded, so there each one goes through filesMatching(); elsewhere the shell has done it.
QStringList shellExpanded(const QStringList& names);

}  // namespace quenvaro
