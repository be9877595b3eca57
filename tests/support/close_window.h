#pragma once

namespace quenvaro::testing {

// Asks an X window to close the way a window manager's close button does (WM_DELETE_WINDOW),
// which the tests need because Xvfb runs without a window manager. False when the display
// cannot be opened.
bool requestWindowClose(unsigned long windowId);

}  // namespace quenvaro::testing
