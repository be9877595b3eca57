#pragma once

namespace quenvaro {

// Lets the toolkit scale the window to the screen: the form's pixel figures are taken as
// device-independent pixels, so a desktop at 150 % shows the window 1.5 times as large, as it
// shows the text. Must run before the application object is created.
void enableHighDpiScaling();

}  // namespace quenvaro
