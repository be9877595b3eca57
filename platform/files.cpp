/*
 * Reads whole regular files and expands wildcards in file names. Reading settles the file type
 * before it takes any content; outside Windows the type comes from the open descriptor, not the
 * path, so the file checked is the file read. Expansion looks at the last part of a path only.
 */
#include "platform/files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#ifndef Q_OS_WIN
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#endif

namespace quenvaro {
namespace {

using Bytes = Result<QByteArray>;

const char kNotRegular[] = "不是普通文件";

#ifndef Q_OS_WIN
QString openFailure(int error) {
    switch (error) {
        case ENOENT:
            return QStringLiteral("文件不存在");
        case EACCES:
            return QStringLiteral("没有读取权限");
        default:
            return QStringLiteral("无法打开（%1）").arg(QString::fromLocal8Bit(strerror(error)));
    }
}
#endif

}  // namespace

Bytes readRegularFile(const QString& path) {
    QFile file;
#ifdef Q_OS_WIN
    const QFileInfo info(path);
    if (!info.exists()) return Bytes::failure(QStringLiteral("文件不存在"));
    if (!info.isFile()) return Bytes::failure(QString::fromUtf8(kNotRegular));
    file.setFileName(path);
    if (!file.open(QIODevice::ReadOnly))
        return Bytes::failure(QStringLiteral("无法打开（%1）").arg(file.errorString()));
#else
    // Without O_NONBLOCK, open() of a named pipe waits until something opens it for writing.
    const int descriptor =
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (descriptor < 0) return Bytes::failure(openFailure(errno));
    struct stat status {};
    if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(descriptor);
        return Bytes::failure(QString::fromUtf8(kNotRegular));
    }
    // On success the QFile owns the descriptor and closes it when it goes out of scope; on failure
    // it is still ours to close.
    if (!file.open(descriptor, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(descriptor);
        return Bytes::failure(QStringLiteral("无法打开（%1）").arg(file.errorString()));
    }
#endif
    QByteArray bytes = file.readAll();
    // readAll() returns what it got even when it fails midway, so only error() tells a partial
    // file from a whole one. An empty file is a success.
    if (file.error() != QFileDevice::NoError)
        return Bytes::failure(QStringLiteral("读取失败（%1）").arg(file.errorString()));
    return Bytes::success(std::move(bytes));
}

QStringList filesMatching(const QString& name) {
    const QString path = QDir::fromNativeSeparators(name);
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    // Without a slash the index is -1, so the pattern is the whole name and the folder is empty;
    // "a/b*.txt" splits into "a/" and "b*.txt".
    const QString pattern = path.mid(slash + 1);
    if (!pattern.contains(QLatin1Char('*')) && !pattern.contains(QLatin1Char('?'))) return {name};
    const QString folder = path.left(slash + 1);
    const QStringList names =
        QDir(folder.isEmpty() ? QStringLiteral(".") : folder)
            .entryList({pattern}, QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    if (names.isEmpty()) return {name};
    QStringList matches;
    // The folder ends in its slash or is empty, so "*.txt" gives "x.txt", not "./x.txt".
    for (const QString& match : names) matches << folder + match;
    return matches;
}

QStringList shellExpanded(const QStringList& names) {
#ifdef Q_OS_WIN
    QStringList expanded;
    for (const QString& name : names) expanded << filesMatching(name);
    return expanded;
#else
    return names;
#endif
}

}  // namespace quenvaro
