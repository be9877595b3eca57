#pragma once

class QString;

namespace quenvaro {

// Lets the toolkit scale the window to the screen: the form's pixel figures are taken as
// device-independent pixels, so a desktop at 150 % shows the window 1.5 times as large, as it
// shows the text. Must run before the application object is created.
void enableHighDpiScaling();

// Loads the toolkit's own Chinese texts (the views' context menus, the standard buttons, the
// file dialogs): the system's qtbase_zh_CN.qm where the toolkit keeps its translations, else
// the copy built into the program. False when neither could be loaded; the toolkit then speaks
// English, and nothing else changes.
bool installToolkitTranslations();

// Tells why start-up ends without a version document: on standard error, for a start without
// a display, then in a message box over the main window, which start-up waits on.
void tellNoVersionDocument(const QString& why);

}  // namespace quenvaro
