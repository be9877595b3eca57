#include "window_class.h"

// Kept apart from the Qt code: Xlib defines macros such as None and Bool.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace quenvaro::testing {

std::string windowClass(unsigned long windowId) {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return {};
    std::string found;
    XClassHint hint{};
    if (XGetClassHint(display, windowId, &hint) != 0) {
        if (hint.res_class) found = hint.res_class;
        XFree(hint.res_name);
        XFree(hint.res_class);
    }
    XCloseDisplay(display);
    return found;
}

}  // namespace quenvaro::testing
