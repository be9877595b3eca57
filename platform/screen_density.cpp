/*
 * Finds the desktop's density from environment variables first, and opens a short-lived X
 * connection only when they settle nothing.
 */
#include "platform/screen_density.h"

#include <QList>
#include <QtGlobal>

#ifndef Q_OS_WIN
#include <X11/Xlib.h>
#endif

namespace quenvaro {

std::optional<int> xftDotsPerInch(const QByteArray& resources) {
    const QByteArray name = "Xft.dpi:";
    for (const QByteArray& line : resources.split('\n')) {
        if (!line.startsWith(name)) continue;
        bool whole = false;
        const int dpi = line.mid(name.size()).trimmed().toInt(&whole);
        // "144" after the tab passes; "96.5", zero or a negative is skipped, and the search goes
        // on to later lines.
        if (whole && dpi > 0) return dpi;
    }
    return std::nullopt;
}

std::optional<double> desktopDotsPerInch() {
#ifdef Q_OS_WIN
    return std::nullopt;
#else
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    // A prefix test, so "xcb;wayland" passes too.
    if (!platform.isEmpty() && !platform.startsWith("xcb")) return std::nullopt;
    if (qEnvironmentVariableIsEmpty("DISPLAY")) return std::nullopt;
    bool given = false;
    const int fontDpi = qEnvironmentVariableIntValue("QT_FONT_DPI", &given);
    if (given && fontDpi > 0) return fontDpi;

    Display* display = XOpenDisplay(nullptr);
    if (!display) return std::nullopt;
    std::optional<double> dpi;
    if (const char* resources = XResourceManagerString(display))
        if (const std::optional<int> xft = xftDotsPerInch(QByteArray(resources))) dpi = *xft;
    if (!dpi) {
        const int screen = DefaultScreen(display);
        const int millimetres = DisplayWidthMM(display, screen);
        // 1920 pixels over 508 mm give 96; a width of 0 mm leaves the result empty instead of
        // dividing by zero.
        if (millimetres > 0) dpi = DisplayWidth(display, screen) * 25.4 / millimetres;
    }
    // Every path after a successful open must reach this close, so don't return early above.
    XCloseDisplay(display);
    return dpi;
#endif
}

}  // namespace quenvaro
