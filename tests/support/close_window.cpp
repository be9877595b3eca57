#include "close_window.h"

// Kept apart from the Qt code: Xlib defines macros such as None and Bool.
#include <X11/Xlib.h>

namespace quenvaro::testing {

bool requestWindowClose(unsigned long windowId) {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return false;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = windowId;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = long(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    const bool sent = XSendEvent(display, windowId, False, NoEventMask, &event) != 0;
    XCloseDisplay(display);  // flushes the request
    return sent;
}

}  // namespace quenvaro::testing
