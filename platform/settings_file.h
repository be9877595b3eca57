#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QVector>
#include <utility>

#include "platform/result.h"

namespace quenvaro {

// A settings file larger than this is no settings file; it is refused rather than read.
constexpr qint64 kMaxSettingsFileBytes = 64 * 1024;

// The keys of the [General] section (and of the lines before any section) with their values.
// A key given twice counts with its last occurrence. Read as people write such a file: a
// byte-order mark is skipped, a value is taken whole (commas included) without the white
// space around it, a comment starts with ';' or '#' at the start of a value or after white
// space, and a section header may have a comment after it.
QHash<QString, QString> settingsFromText(const QString& text);

struct SettingsFileContents {
    QHash<QString, QString> values;
    // Why the file was refused, or what is wrong with it, as one line naming the path; empty
    // when it was read without a fault or does not exist.
    QString problem;
};

// Reads the settings file without ever blocking: only a regular file of at most
// kMaxSettingsFileBytes in UTF-8 is read, so a named pipe, a device, a directory, a larger file,
// an unreadable one or one in another encoding gives no values and its problem. A file that
// holds appseceret and that others may read is read, and its problem says how to mend it.
SettingsFileContents readSettingsFile(const QString& path);

// Keys and the values to give them, in the order they are added when the file lacks them.
using SettingsChanges = QVector<std::pair<QString, QString>>;

// The file's bytes with the changes made: a key that the reader finds gets its value in the
// line the reader takes it from (the last one, when it is given twice; the earlier ones stay),
// a key it does not find gets a line at the end of the [General] section, which is made when
// there is none. Every other byte stays as it was: comments, blank lines, other sections, the
// line ends, a byte-order mark. Every line of a removed key in the [General] section goes, and
// nothing else with it. A failure when the original is not UTF-8 or a value would not read back
// as given.
Result<QByteArray> withSettings(const QByteArray& original, const SettingsChanges& changes,
                                const QStringList& removed = {});

// Makes the changes in the settings file at path, atomically (the old file stays whole until
// the new one is complete), making its folder when there is none. ownerOnly makes the file
// readable by its owner alone, for a file that holds the secret key. A file that the reader
// would refuse is left as it is. The failure is one line with the reason; the success is
// what the file now holds.
Result<QByteArray> writeSettingsFile(const QString& path, const SettingsChanges& changes,
                                     bool ownerOnly, const QStringList& removed = {});

}  // namespace quenvaro
