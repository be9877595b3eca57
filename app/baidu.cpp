#include <QApplication>
#include <QMainWindow>

#include "app/command.h"
#include "app/display.h"
#include "app/menu.h"
#include "app/names.h"
#include "app/stop.h"
#include "app/window_place.h"
#include "quenvaro_build.h"
#include "ui_quenvaroUI.h"
#include "update/check.h"

using namespace quenvaro;

int main(int argc, char* argv[]) {
    enableHighDpiScaling();
    QApplication application(argc, argv);
    app = &application;
    installToolkitTranslations();
    // Lets a Wayland desktop match the window to its desktop entry and icon.
    QGuiApplication::setDesktopFileName(QStringLiteral(QUENVARO_APP_ID));

    QMainWindow window;
    MainWindow = &window;

    Ui_MainWindow form;
    ui = &form;
    ui->setupUi(MainWindow);
    restoreWindowPlace();

    MainWindow->show();
    newUrl = QStringLiteral("#");
    bindShortNames();
    addMenuEntries();
    addWindowKeys();
    connectCloseToQuit();
    showStartText();

    // A window closed during the check ends the check's wait, and start-up with it: the user
    // asked to quit, so nothing is told.
    const auto tellUnlessQuitting = [](const QString& why) {
        if (!quitAsked()) tellNoVersionDocument(why);
    };
    const auto tellAddressUnlessQuitting = [](const QString& address) {
        if (!quitAsked()) tellAddressToOpen(address);
    };
    if (!passStartupGate(post, tellUnlessQuitting, tellAddressUnlessQuitting)) return 0;

    post(QStringLiteral("准备就绪！"));
    connectStartButton();

    // A quit asked for before the event loop runs is lost, so a window that the user closed
    // during start-up would leave the program running with nothing on screen.
    if (quitAsked() || !MainWindow->isVisible()) return 0;
    const int status = app->exec();
    keepWindowPlace();
    return status;
}
