/*
 * Reads and replaces whole files, and turns folders and wildcard names into lists of paths.
 * Failures come back as text: reading and replacing wrap it in a Result, while writeRefusal gives
 * an empty string when it finds nothing against a write. replaceFile asks writeRefusal first,
 * fills a temporary file and moves it over the path, so the old content stands until the new is
 * complete. shellExpanded runs filesMatching over each name on Windows, and filesInFolder calls
 * itself for subfolders.
 */
#include "platform/files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#ifdef Q_OS_WIN
#include <windows.h>
#else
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
    // Asked of the open descriptor, not the path, so the file checked is the very one read below
    // even if the name changes hands meanwhile. A folder opens without error for reading and is
    // turned away here.
    if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(descriptor);
        return Bytes::failure(QString::fromUtf8(kNotRegular));
    }
    // From a successful open on, the QFile owns the descriptor and closes it on return; until then
    // it has to be closed by hand.
    if (!file.open(descriptor, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(descriptor);
        return Bytes::failure(QStringLiteral("无法打开（%1）").arg(file.errorString()));
    }
#endif
    QByteArray bytes = file.readAll();
    // readAll() returns whatever it got before a failure, so only error() tells a cut-off read
    // from a complete or empty file.
    if (file.error() != QFileDevice::NoError)
        return Bytes::failure(QStringLiteral("读取失败（%1）").arg(file.errorString()));
    return Bytes::success(std::move(bytes));
}

QString writeRefusal(const QString& path) {
#ifdef Q_OS_WIN
    const QFileInfo info(path);
    if (info.isSymLink() || info.isJunction()) return QStringLiteral("是符号链接");
    if (info.exists() && !info.isFile()) return QString::fromUtf8(kNotRegular);
#else
    struct stat status {};
    // lstat() looks at a link itself, where stat() would follow it. A path that cannot be looked
    // up, such as a file not yet made, is no refusal.
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0) return QString();
    if (S_ISLNK(status.st_mode)) return QStringLiteral("是符号链接");
    if (!S_ISREG(status.st_mode)) return QString::fromUtf8(kNotRegular);
#endif
    return QString();
}

// The suffix is given without its dot and is what follows the last dot of the name: "a.tar.GZ"
// matches "gz" but not "tar.gz".
bool hasSuffix(const QString& path, const char* suffix) {
    return QFileInfo(path).suffix().compare(QLatin1String(suffix), Qt::CaseInsensitive) == 0;
}

// False when either file cannot be found, so a target still to be created is never the same as its
// source.
bool sameFile(const QString& first, const QString& second) {
#ifdef Q_OS_WIN
    const QString one = QFileInfo(first).canonicalFilePath();
    return !one.isEmpty() &&
           one.compare(QFileInfo(second).canonicalFilePath(), Qt::CaseInsensitive) == 0;
#else
    struct stat one {};
    struct stat other {};
    // Hard links too: one inode, whatever its names.
    return ::stat(QFile::encodeName(first).constData(), &one) == 0 &&
           ::stat(QFile::encodeName(second).constData(), &other) == 0 &&
           one.st_dev == other.st_dev && one.st_ino == other.st_ino;
#endif
}

Result<QString> replaceFile(const QString& path, const QByteArray& bytes) {
    const auto failed = [&path](const QString& reason) {
        return Result<QString>::failure(
            QStringLiteral("无法写入 %1：%2").arg(QDir::toNativeSeparators(path), reason));
    };
    const QString refusal = writeRefusal(path);
    if (!refusal.isEmpty()) return failed(refusal);
    // The temporary file goes into the target's own folder because rename() cannot move a file
    // across file systems.
    const QFileInfo target(path);
    QString temporaryPath;
    {
        // Made with O_EXCL under a name of its own: nothing planted there can be written through.
        QTemporaryFile written(target.absolutePath() + QStringLiteral("/.") + target.fileName() +
                               QStringLiteral(".XXXXXX"));
        if (!written.open()) return failed(written.errorString());
        // write() may leave bytes in the QFile's buffer; flush() hands them to the system, without
        // which the fsync() below would miss them.
        if (written.write(bytes) != bytes.size() || !written.flush())
            return failed(written.errorString());
#ifdef Q_OS_WIN
        if (target.exists()) written.setPermissions(target.permissions());
#else
        struct stat existing {};
        // QTemporaryFile makes its file for the owner alone, so the mode is set here: the existing
        // file's own, or what a newly created file would get. With a umask of 022 that is 0666 &
        // ~022 = 0644.
        mode_t mode = 0;
        if (::stat(QFile::encodeName(path).constData(), &existing) == 0) {
            mode = existing.st_mode & 07777;
        } else {
            // The mask can only be read by setting one, so the second call puts it straight back.
            const mode_t mask = ::umask(0);
            ::umask(mask);
            mode = 0666 & ~mask;
        }
        if (::fchmod(written.handle(), mode) != 0 || ::fsync(written.handle()) != 0)
            return failed(QString::fromLocal8Bit(strerror(errno)));
#endif
        // Until here each early return deletes the temporary file as it goes out of scope; from
        // here on a failure has to remove it explicitly.
        written.setAutoRemove(false);
        temporaryPath = written.fileName();
        // QTemporaryFile's close() keeps its handle open, so that the file can be opened again;
        // only its end closes it, and Windows moves no file that is still open.
    }
#ifdef Q_OS_WIN
    if (!MoveFileExW(
            reinterpret_cast<const wchar_t*>(QDir::toNativeSeparators(temporaryPath).utf16()),
            reinterpret_cast<const wchar_t*>(QDir::toNativeSeparators(path).utf16()),
            MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        const DWORD error = GetLastError();
        QFile::remove(temporaryPath);
        return failed(QStringLiteral("无法替换原文件（错误 %1）").arg(error));
    }
#else
    // rename() replaces a link at the path with the file; it never writes through it.
    if (::rename(QFile::encodeName(temporaryPath).constData(),
                 QFile::encodeName(path).constData()) != 0) {
        // Saved first, because removing the file may overwrite errno.
        const int error = errno;
        QFile::remove(temporaryPath);
        return failed(QString::fromLocal8Bit(strerror(error)));
    }
#endif
    return Result<QString>::success(path);
}

// Wildcards count in the last part of the path only. "docs\*.txt" on Windows splits into the
// folder "docs/" and the pattern "*.txt", and gives names such as "docs/a.txt"; without a slash,
// lastIndexOf's -1 leaves the folder empty and the whole name as pattern. A pattern that matches
// nothing comes back as it was given.
QStringList filesMatching(const QString& name) {
    const QString path = QDir::fromNativeSeparators(name);
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    const QString pattern = path.mid(slash + 1);
    if (!pattern.contains(QLatin1Char('*')) && !pattern.contains(QLatin1Char('?'))) return {name};
    const QString folder = path.left(slash + 1);
    const QStringList names =
        QDir(folder.isEmpty() ? QStringLiteral(".") : folder)
            .entryList({pattern}, QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    if (names.isEmpty()) return {name};
    QStringList matches;
    for (const QString& match : names) matches << folder + match;
    return matches;
}

// The folder's own matching files come first, by name, then each subfolder's in turn. Extensions
// come without a dot; an empty list sets no filter, so every file that is not hidden is taken.
FolderContents filesInFolder(const QString& folder, const QStringList& extensions, bool recursive) {
    FolderContents contents;
    const QDir directory(folder);
    QString prefix = QDir::fromNativeSeparators(folder);
    if (!prefix.endsWith(QLatin1Char('/'))) prefix += QLatin1Char('/');
    // Listing needs read permission and, on POSIX, reaching the entries execute permission
    // (Windows has none for a folder); QDir tells neither failure, it lists nothing.
    const QFileInfo here(folder);
#ifdef Q_OS_WIN
    const bool listable = here.isReadable();
#else
    const bool listable = here.isReadable() && here.isExecutable();
#endif
    if (!listable) {
        const QString shown = QDir::fromNativeSeparators(folder);
        // The folder stands among the files too, so it keeps its place in the order; unreadable
        // tells which entries are such folders.
        contents.files << shown;
        contents.unreadable << shown;
        return contents;
    }
    QStringList patterns;
    for (const QString& extension : extensions) patterns << QStringLiteral("*.") + extension;
    // Matched without regard to case: 论文.DOCX is a Word document too.
    QDir matching(folder);
    matching.setNameFilters(patterns);
    matching.setFilter(QDir::Files);
    matching.setSorting(QDir::Name);
    for (const QString& name : matching.entryList()) contents.files << prefix + name;
    if (!recursive) return contents;
    // Listed through the QDir without name filters, which would otherwise apply to subfolder names
    // as well. Leaving out links keeps the recursion from running in a circle.
    for (const QString& subfolder :
         directory.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDir::Name)) {
        const FolderContents below = filesInFolder(prefix + subfolder, extensions, true);
        contents.files << below.files;
        contents.unreadable << below.unreadable;
    }
    return contents;
}

QStringList shellExpanded(const QStringList& names) {
#ifdef Q_OS_WIN
    QStringList expanded;
    for (const QString& name : names) expanded << filesMatching(name);
    return expanded;
#else
    // A POSIX shell has already expanded the patterns; a second pass would misread a file whose
    // real name holds "*".
    return names;
#endif
}

}  // namespace quenvaro
