#pragma once

#include <string>

namespace quenvaro::testing {

// The class part of an X window's WM_CLASS, which desktops match against a desktop entry's
// StartupWMClass; empty when the display cannot be opened or the window has none.
std::string windowClass(unsigned long windowId);

}  // namespace quenvaro::testing
