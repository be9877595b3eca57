#pragma once

#include <Qt>
#include <optional>

class QString;

namespace quenvaro {

// The density at which the toolkit scales by 1 on X and Windows.
constexpr double kToolkitBaseDotsPerInch = 96;

// How the toolkit is to round the screen's scale factor at a density in dots per inch (none
// when it cannot be read in advance): a factor within a tenth of a whole number is rounded to
// it, any other is kept as it is, so that 150 % stays 1.5.
Qt::HighDpiScaleFactorRoundingPolicy scaleRoundingFor(std::optional<double> dotsPerInch);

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

// Tells, in a box over the main window, that no browser could open the address: the address to
// open by hand, with a button that copies it. Returns when the user has closed it. For a start
// without a display, the address goes to standard error as well.
void tellAddressToOpen(const QString& address);

}  // namespace quenvaro
