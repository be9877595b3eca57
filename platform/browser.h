#pragma once

#include <QString>

namespace quenvaro {

// Whether an address may go to the desktop: an absolute http:// or https:// address. The
// desktop's opener also runs local files and other handlers, so nothing else is passed on; "#"
// is no address at all.
bool mayOpenInBrowser(const QString& address);

enum class BrowserOpening {
    Opened,
    Refused,    // not an address that may go to the desktop
    NoBrowser,  // the desktop's opener is missing, or it found nothing to open the address with
};

// Hands the address to the default web browser when it may go there. On Linux the desktop's
// opener (xdg-open) is started and given a moment to say that it could not; one still busy
// after that counts as opened, and is left to finish. What the browser then does with the
// address is not looked at. The event loop turns while it waits.
BrowserOpening openInBrowser(const QString& address);

}  // namespace quenvaro
