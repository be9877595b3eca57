#include "platform/console.h"

#include <QFile>
#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>

#ifdef Q_OS_WIN
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <sys/ioctl.h>
#include <unistd.h>
#endif

namespace quenvaro {
namespace {

std::atomic<bool> interrupted{false};
std::atomic<bool> resized{false};
static_assert(std::atomic<bool>::is_always_lock_free, "a signal handler may only touch this");

extern "C" void onInterrupt(int) {
    interrupted = true;
    std::signal(SIGINT, SIG_DFL);
}

#ifndef Q_OS_WIN
extern "C" void onResize(int) { resized = true; }
#endif

#ifdef Q_OS_WIN
// The console's code page belongs to the console, not to this program: whatever ran in it
// before finds it as it was once the program has ended.
UINT codePageBefore = 0;
extern "C" void restoreCodePage() { SetConsoleOutputCP(codePageBefore); }
#endif

// Standard output and error take bytes as they are: on Windows they would otherwise turn each
// line feed into CR LF, and the console would show UTF-8 as its code page's characters.
void useBinaryStreams() {
#ifdef Q_OS_WIN
    static const bool done = [] {
        _setmode(_fileno(stdin), _O_BINARY);
        _setmode(_fileno(stdout), _O_BINARY);
        _setmode(_fileno(stderr), _O_BINARY);
        codePageBefore = GetConsoleOutputCP();
        if (codePageBefore != 0 && codePageBefore != CP_UTF8 && SetConsoleOutputCP(CP_UTF8))
            std::atexit(restoreCodePage);
        return true;
    }();
    (void)done;
#endif
}

void write(std::FILE* stream, const QByteArray& bytes) {
    useBinaryStreams();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fflush(stream);
}

}  // namespace

void writeStandardOutput(const QByteArray& bytes) { write(stdout, bytes); }

void writeStandardError(const QByteArray& bytes) { write(stderr, bytes); }

Result<QByteArray> readStandardInput() {
    useBinaryStreams();
    // The C library's own reading: it takes the end of a pipe for the end of the input on every
    // system, where QFile on Windows reports a pipe whose writer has closed as an error.
    QByteArray bytes;
    char buffer[64 * 1024];
    size_t read = 0;
    while ((read = std::fread(buffer, 1, sizeof buffer, stdin)) > 0)
        bytes.append(buffer, int(read));
    if (std::ferror(stdin)) return Result<QByteArray>::failure(QStringLiteral("无法读取标准输入"));
    return Result<QByteArray>::success(std::move(bytes));
}

bool standardErrorIsTerminal() {
#ifdef Q_OS_WIN
    return _isatty(_fileno(stderr));
#else
    return ::isatty(STDERR_FILENO) == 1;
#endif
}

int terminalColumns() {
#ifdef Q_OS_WIN
    CONSOLE_SCREEN_BUFFER_INFO screen;
    if (!GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &screen)) return 0;
    return screen.srWindow.Right - screen.srWindow.Left + 1;
#else
    winsize size{};
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) != 0) return 0;
    return size.ws_col;
#endif
}

void redrawTerminalLine(const QByteArray& text, int blanksAfter) {
#ifdef Q_OS_WIN
    writeStandardError('\r' + text + QByteArray(std::max(0, blanksAfter), ' '));
#else
    (void)blanksAfter;
    // Erase to the end of the line: blanks wider than a terminal narrowed meanwhile would wrap.
    writeStandardError('\r' + text + "\x1b[K");
#endif
}

void watchTerminalSize() {
#ifndef Q_OS_WIN
    std::signal(SIGWINCH, onResize);
#endif
}

bool terminalResized() { return resized.exchange(false); }

void catchInterrupt() { std::signal(SIGINT, onInterrupt); }

bool interruptRequested() { return interrupted; }

}  // namespace quenvaro
