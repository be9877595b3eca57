#pragma once

#include <QString>

namespace quenvaro {

// Whether an address may go to the desktop: an absolute http:// or https:// address. The
// desktop's opener also runs local files and other handlers, so nothing else is passed on; "#"
// is no address at all.
bool mayOpenInBrowser(const QString& address);

// Hands the address to the default web browser when it may go there; false when refused.
// What the browser then does with it is not looked at.
bool openInBrowser(const QString& address);

}  // namespace quenvaro
