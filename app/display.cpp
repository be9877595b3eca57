#include "app/display.h"

#include <QGuiApplication>

namespace quenvaro {

void enableHighDpiScaling() {
    // The toolkit would multiply a user's own global factor by the screen's; given one, it is
    // meant as the whole factor. A user's QT_AUTO_SCREEN_SCALE_FACTOR=0 or
    // QT_ENABLE_HIGHDPI_SCALING=0 overrides the attribute by itself.
    if (!qEnvironmentVariableIsSet("QT_SCALE_FACTOR"))
        QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    // Rounding would make 150 % a factor of 2.
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(
        Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
}

}  // namespace quenvaro
