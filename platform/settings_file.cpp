#include "platform/settings_file.h"

#include <QtGlobal>
#ifndef Q_OS_WIN
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTextCodec>
#include <cerrno>
#include <cstring>
#include <optional>

namespace quenvaro {
namespace {

const char kByteOrderMark[] = "\xEF\xBB\xBF";

// A comment starts with ';' or '#' at the beginning of a value or after white space, so that
// "a;b" and "page#top" stay whole.
const QRegularExpression& commentStart() {
    static const QRegularExpression comment(QStringLiteral("(^|\\s)[;#]"));
    return comment;
}

// The text after a key's '=': without surrounding white space and without a comment. A value
// in double quotes is the text between them.
QString fileValue(const QString& text) {
    const QString value = text.trimmed();
    if (value.startsWith(QLatin1Char('"'))) {
        const int closing = value.indexOf(QLatin1Char('"'), 1);
        if (closing > 0) return value.mid(1, closing - 1).trimmed();
    }
    const int comment = value.indexOf(commentStart());
    return comment < 0 ? value : value.left(comment).trimmed();
}

// One line of a settings file as the reader sees it.
struct Line {
    enum Kind { Other, Section, Key } kind = Other;
    QString name;  // the section's or the key's
    QString value;
};

Line classify(const QString& rawLine) {
    const QString line = rawLine.trimmed();
    if (line.isEmpty() || line.startsWith(QLatin1Char(';')) || line.startsWith(QLatin1Char('#')))
        return {};
    if (line.startsWith(QLatin1Char('['))) {
        const int closing = line.indexOf(QLatin1Char(']'));
        if (closing < 0) return {};
        const QString rest = line.mid(closing + 1).trimmed();
        if (!rest.isEmpty() && !rest.startsWith(QLatin1Char(';')) &&
            !rest.startsWith(QLatin1Char('#')))
            return {};
        return {Line::Section, line.mid(1, closing - 1).trimmed(), QString()};
    }
    const int equals = line.indexOf(QLatin1Char('='));
    if (equals <= 0) return {};
    return {Line::Key, line.left(equals).trimmed(), fileValue(line.mid(equals + 1))};
}

bool isGeneral(const QString& section) {
    return section.compare(QLatin1String("General"), Qt::CaseInsensitive) == 0;
}

// The text of UTF-8 bytes; nothing when they are not UTF-8.
std::optional<QString> utf8Text(const QByteArray& bytes) {
    QTextCodec::ConverterState state;
    const QString text =
        QTextCodec::codecForMib(106)->toUnicode(bytes.constData(), bytes.size(), &state);
    if (state.invalidChars > 0 || state.remainingChars > 0) return std::nullopt;
    return text.startsWith(QChar(0xFEFF)) ? text.mid(1) : text;
}

struct FileBytes {
    bool exists = false;
    QByteArray bytes;
    bool othersMayRead = false;
};

QString tooLarge(const QString& path, qint64 size) {
    return QStringLiteral("设置文件 %1 有 %2 字节，超过了 %3 字节的上限")
        .arg(path)
        .arg(size)
        .arg(kMaxSettingsFileBytes);
}

#ifdef Q_OS_WIN
// On Windows the kind and the size come from the file's information before it is opened; its
// permissions are no mode bits, so no chmod is ever advised there.
Result<FileBytes> readFileBytes(const QString& path) {
    using Bytes = Result<FileBytes>;
    const QFileInfo info(path);
    if (!info.exists()) return Bytes::success({});
    if (info.isDir())
        return Bytes::failure(QStringLiteral("设置文件 %1 是文件夹，不是普通文件").arg(path));
    if (!info.isFile()) return Bytes::failure(QStringLiteral("设置文件 %1 不是普通文件").arg(path));
    if (info.size() > kMaxSettingsFileBytes) return Bytes::failure(tooLarge(path, info.size()));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Bytes::failure(
            QStringLiteral("无法读取设置文件 %1（%2）").arg(path, file.errorString()));
    FileBytes read;
    read.exists = true;
    read.bytes = file.read(kMaxSettingsFileBytes + 1);
    if (read.bytes.size() > kMaxSettingsFileBytes)
        return Bytes::failure(tooLarge(path, read.bytes.size()));
    return Bytes::success(read);
}
#else

QString systemReason(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

QString notRegular(const QString& path, mode_t mode) {
    const char* what = S_ISFIFO(mode)                   ? "命名管道"
                       : S_ISDIR(mode)                  ? "文件夹"
                       : S_ISCHR(mode) || S_ISBLK(mode) ? "设备"
                       : S_ISSOCK(mode)                 ? "套接字"
                                                        : "特殊文件";
    return QStringLiteral("设置文件 %1 是%2，不是普通文件").arg(path, QString::fromUtf8(what));
}

// The file's bytes. The path is looked at before it is opened, so that no device is ever
// opened, and opened without waiting (a named pipe would wait for a writer), then looked at
// again through the open descriptor, which is what is read.
Result<FileBytes> readFileBytes(const QString& path) {
    using Bytes = Result<FileBytes>;
    const QByteArray name = QFile::encodeName(path);
    struct stat status;
    if (::stat(name.constData(), &status) != 0) {
        if (errno == ENOENT) return Bytes::success({});
        return Bytes::failure(
            QStringLiteral("无法读取设置文件 %1（%2）").arg(path, systemReason(errno)));
    }
    if (!S_ISREG(status.st_mode)) return Bytes::failure(notRegular(path, status.st_mode));
    if (status.st_size > kMaxSettingsFileBytes)
        return Bytes::failure(tooLarge(path, status.st_size));

    const int descriptor = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (descriptor < 0) {
        if (errno == ENOENT) return Bytes::success({});
        return Bytes::failure(
            QStringLiteral("无法读取设置文件 %1（%2）").arg(path, systemReason(errno)));
    }
    FileBytes file;
    file.exists = true;
    QString failure;
    if (::fstat(descriptor, &status) != 0) {
        failure = QStringLiteral("无法读取设置文件 %1（%2）").arg(path, systemReason(errno));
    } else if (!S_ISREG(status.st_mode)) {
        failure = notRegular(path, status.st_mode);
    } else {
        file.othersMayRead = (status.st_mode & (S_IRGRP | S_IROTH)) != 0;
        // One byte more than allowed tells a file that grew after it was looked at.
        char buffer[4096];
        while (file.bytes.size() <= kMaxSettingsFileBytes) {
            const ssize_t got = ::read(descriptor, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) {
                failure =
                    QStringLiteral("无法读取设置文件 %1（%2）").arg(path, systemReason(errno));
                break;
            }
            if (got == 0) break;
            file.bytes.append(buffer, int(got));
        }
        if (failure.isEmpty() && file.bytes.size() > kMaxSettingsFileBytes)
            failure = tooLarge(path, qMax<qint64>(status.st_size, file.bytes.size()));
    }
    ::close(descriptor);
    if (!failure.isEmpty()) return Bytes::failure(failure);
    return Bytes::success(file);
}

#endif

QString notUtf8(const QString& path) {
    return QStringLiteral("设置文件 %1 不是 UTF-8 文本").arg(path);
}

// The path as one word of a shell command.
QString shellWord(const QString& path) {
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_./~+,:@%=-]+$"));
    if (plain.match(path).hasMatch()) return path;
    QString quoted = path;
    quoted.replace(QLatin1Char('\''), QLatin1String("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

// A line of the file as bytes: its text and its line end ("\r\n", "\n", or nothing at the end).
struct RawLine {
    QByteArray text;
    QByteArray end;
};

QVector<RawLine> splitLines(const QByteArray& bytes) {
    QVector<RawLine> lines;
    int start = 0;
    while (start < bytes.size()) {
        const int feed = bytes.indexOf('\n', start);
        if (feed < 0) {
            lines.append({bytes.mid(start), QByteArray()});
            break;
        }
        const bool crlf = feed > start && bytes.at(feed - 1) == '\r';
        const int textEnd = crlf ? feed - 1 : feed;
        lines.append({bytes.mid(start, textEnd - start), crlf ? "\r\n" : "\n"});
        start = feed + 1;
    }
    return lines;
}

// The line with its value replaced: what stands before the value (indentation, the key, the
// spacing around '=') and a comment after it stay as they were.
QByteArray withValue(const QString& line, const QString& value) {
    const int equals = line.indexOf(QLatin1Char('='));
    const QString afterEquals = line.mid(equals + 1);
    int valueStart = 0;
    while (valueStart < afterEquals.size() && afterEquals.at(valueStart).isSpace()) ++valueStart;
    const QString written = afterEquals.mid(valueStart);
    QString rest;
    if (written.startsWith(QLatin1Char('"')) && written.indexOf(QLatin1Char('"'), 1) > 0) {
        rest = written.mid(written.indexOf(QLatin1Char('"'), 1) + 1);
    } else {
        const int comment = written.indexOf(commentStart());
        if (comment >= 0) rest = written.mid(comment);
    }
    const QString trimmedRest = rest.trimmed();
    const bool keepsComment =
        trimmedRest.startsWith(QLatin1Char(';')) || trimmedRest.startsWith(QLatin1Char('#'));
    QString replaced = line.left(equals + 1) + afterEquals.left(valueStart) + value;
    if (keepsComment) {
        // A comment needs white space before it, or it would read as part of the value.
        if (!rest.at(0).isSpace()) replaced += QLatin1Char(' ');
        replaced += rest;
    }
    return replaced.toUtf8();
}

}  // namespace

QHash<QString, QString> settingsFromText(const QString& text) {
    QHash<QString, QString> values;
    bool general = true;
    for (const QString& rawLine : text.split(QLatin1Char('\n'))) {
        const Line line = classify(rawLine);
        if (line.kind == Line::Section) general = isGeneral(line.name);
        if (line.kind == Line::Key && general) values.insert(line.name, line.value);
    }
    return values;
}

// A settings path is empty only when the system did not say where the user's folder is.
const char kNoSettingsFolder[] =
    "系统没有给出用户的设置文件夹（%APPDATA%），设置文件无从读写；可用环境变量 QUENVARO_SETTINGS "
    "指定设置文件";

SettingsFileContents readSettingsFile(const QString& path) {
    SettingsFileContents contents;
    if (path.isEmpty()) {
        contents.problem = QString::fromUtf8(kNoSettingsFolder);
        return contents;
    }
    const Result<FileBytes> file = readFileBytes(path);
    if (!file) {
        contents.problem = file.error() + QStringLiteral("，其中的设置都没有读取");
        return contents;
    }
    if (!file->exists) return contents;
    const std::optional<QString> text = utf8Text(file->bytes);
    if (!text) {
        contents.problem = notUtf8(path) + QStringLiteral("，其中的设置都没有读取");
        return contents;
    }
    contents.values = settingsFromText(*text);
    if (!contents.values.value(QStringLiteral("appseceret")).isEmpty() && file->othersMayRead)
        contents.problem =
            QStringLiteral(
                "设置文件 %1 中保存着密钥（appseceret），但其他用户也能读取这个文件；"
                "请运行 chmod 600 %2，让它只有您自己能读写")
                .arg(path, shellWord(path));
    return contents;
}

Result<QByteArray> withSettings(const QByteArray& original, const SettingsChanges& changes,
                                const QStringList& removed) {
    using Written = Result<QByteArray>;
    if (!utf8Text(original)) return Written::failure(QStringLiteral("原文件不是 UTF-8 文本"));
    for (const auto& [key, value] : changes) {
        const Line line = classify(key + QLatin1Char('=') + value);
        if (value.contains(QLatin1Char('\n')) || value.contains(QLatin1Char('\r')) ||
            line.kind != Line::Key || line.name != key || line.value != value)
            return Written::failure(QStringLiteral("%1 的值无法按原样写入设置文件").arg(key));
    }

    const bool byteOrderMark = original.startsWith(kByteOrderMark);
    QVector<RawLine> lines = splitLines(byteOrderMark ? original.mid(3) : original);
    QByteArray lineEnd = "\n";
    for (const RawLine& line : lines)
        if (!line.end.isEmpty()) {
            lineEnd = line.end;
            break;
        }

    // Every line of a removed key goes: with only the last one gone, the reader would take the
    // one before it.
    if (!removed.isEmpty()) {
        bool inGeneral = true;
        for (int index = 0; index < lines.size();) {
            const Line line = classify(QString::fromUtf8(lines[index].text));
            if (line.kind == Line::Section) inGeneral = isGeneral(line.name);
            if (line.kind == Line::Key && inGeneral && removed.contains(line.name))
                lines.remove(index);
            else
                ++index;
        }
    }

    // Where the reader takes each key from, and where the [General] keys end.
    QHash<QString, int> keyLines;
    int generalEnd = -1;
    int firstSection = -1;
    bool general = true;
    for (int index = 0; index < lines.size(); ++index) {
        const Line line = classify(QString::fromUtf8(lines[index].text));
        if (line.kind == Line::Section) {
            general = isGeneral(line.name);
            if (firstSection < 0) firstSection = index;
            if (general) generalEnd = index;
        }
        if (line.kind == Line::Key && general) {
            keyLines.insert(line.name, index);
            generalEnd = index;
        }
    }

    QVector<QByteArray> added;
    for (const auto& [key, value] : changes) {
        const auto found = keyLines.constFind(key);
        if (found != keyLines.constEnd())
            lines[*found].text = withValue(QString::fromUtf8(lines[*found].text), value);
        else
            added.append((key + QLatin1Char('=') + value).toUtf8());
    }
    if (!added.isEmpty()) {
        QVector<RawLine> block;
        int at = generalEnd + 1;
        if (generalEnd < 0) {
            // A new section goes before the first one, or at the end of a file that has none,
            // set apart from the lines around it by a blank line.
            at = firstSection >= 0 ? firstSection : lines.size();
            if (at > 0 && !lines[at - 1].text.trimmed().isEmpty()) block.append({"", lineEnd});
            block.append({"[General]", lineEnd});
        }
        for (const QByteArray& text : added) block.append({text, lineEnd});
        if (generalEnd < 0 && at < lines.size()) block.append({"", lineEnd});
        if (at > 0 && lines[at - 1].end.isEmpty()) lines[at - 1].end = lineEnd;
        for (int index = 0; index < block.size(); ++index) lines.insert(at + index, block[index]);
    }

    QByteArray written = byteOrderMark ? QByteArray(kByteOrderMark) : QByteArray();
    for (const RawLine& line : lines) written += line.text + line.end;
    return Written::success(written);
}

Result<QByteArray> writeSettingsFile(const QString& path, const SettingsChanges& changes,
                                     bool ownerOnly, const QStringList& removed) {
    using Written = Result<QByteArray>;
    if (path.isEmpty()) return Written::failure(QString::fromUtf8(kNoSettingsFolder));
    const auto unchanged = [&](const QString& reason) {
        return Written::failure(
            QStringLiteral("无法保存到设置文件 %1：%2。原文件没有改动").arg(path, reason));
    };
    const Result<FileBytes> file = readFileBytes(path);
    if (!file) return Written::failure(file.error() + QStringLiteral("，无法保存，原文件没有改动"));
    const Result<QByteArray> contents = withSettings(file->bytes, changes, removed);
    if (!contents) return unchanged(contents.error());

    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder)) return unchanged(QStringLiteral("无法创建文件夹 %1").arg(folder));
    QSaveFile saved(path);
    if (!saved.open(QIODevice::WriteOnly)) return unchanged(saved.errorString());
    if (ownerOnly && !saved.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        return unchanged(QStringLiteral("无法把文件设为仅本人可读"));
    if (saved.write(*contents) != contents->size()) return unchanged(saved.errorString());
    if (!saved.commit()) return unchanged(saved.errorString());
    return contents;
}

}  // namespace quenvaro
