#pragma once

#include <QByteArray>
#include <optional>

namespace quenvaro {

// The screen density that the toolkit will take for the desktop's, in dots per inch, read before
// the application object exists: on an X display, QT_FONT_DPI when the user set it, else the
// display's Xft.dpi resource, which desktops set to their scale (144 at 150 %), else the first
// screen's size in pixels over its size in millimetres. None where the toolkit will not run on
// X (no DISPLAY, another platform asked for, Windows) or the display cannot be opened.
std::optional<double> desktopDotsPerInch();

// The Xft.dpi of a display's resources (the RESOURCE_MANAGER text, "name:\tvalue" lines), read
// as the toolkit reads it: a whole number, or none.
std::optional<int> xftDotsPerInch(const QByteArray& resources);

}  // namespace quenvaro
