// What any Qt Widgets program pays to start, with the costs that the rewrite tool cannot do
// without: libcurl loaded and initialised, the keyring's library and Qt D-Bus under it loaded,
// and a line of Chinese on screen (the CJK font). It shows one window with that line, lets the
// event loop run and quits.
// With arguments WIDTH HEIGHT the window has that size, so its pixels cost what the program's
// form costs; without them it is as small as its line.
#include <curl/curl.h>
#include <qt5keychain/keychain.h>

#include <QApplication>
#include <QDBusAbstractInterface>
#include <QLabel>
#include <QMainWindow>
#include <QTimer>

int main(int argc, char* argv[]) {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    // Used, so that the linker keeps both libraries, as the program's keyring code does.
    if (QKeychain::Job::staticMetaObject.className()[0] == '\0' ||
        QDBusAbstractInterface::staticMetaObject.className()[0] == '\0')
        return 1;
    QApplication application(argc, argv);
    QMainWindow window;
    QLabel line(QStringLiteral("即将开始检查更新... 准备就绪！"));
    window.setCentralWidget(&line);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() == 3) window.resize(arguments[1].toInt(), arguments[2].toInt());
    window.show();
    QTimer::singleShot(0, &application, &QApplication::quit);
    const int status = application.exec();
    curl_global_cleanup();
    return status;
}
