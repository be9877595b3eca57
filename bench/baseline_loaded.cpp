// What any Qt Widgets program pays to start, with the costs that the rewrite tool cannot do
// without: the libraries that it links loaded (libcurl initialised, the keyring's library and
// Qt D-Bus under it, Qt's SQL module with its SQLite driver, QuaZip), and a line of Chinese on
// screen (the CJK font). It shows one window with that line, quits once the window has been
// painted, and does nothing else.
// With arguments WIDTH HEIGHT the window has that size, so its pixels cost what the program's
// form costs; without them it is as small as its line.
#include <curl/curl.h>
#include <qt5keychain/keychain.h>
#include <quazip/quazip.h>

#include <QApplication>
#include <QDBusAbstractInterface>
#include <QEvent>
#include <QLabel>
#include <QMainWindow>
#include <QSqlDatabase>
#include <QTimer>

namespace {

// Quits at the next turn of the event loop once the line has been painted: a window that is
// never painted has no pixels, and the program's window has been painted by the time it is
// measured.
class QuitAfterPaint : public QObject {
  public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            QTimer::singleShot(0, QCoreApplication::instance(), &QCoreApplication::quit);
        return QObject::eventFilter(watched, event);
    }
};

}  // namespace

int main(int argc, char* argv[]) {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    // Used, so that the linker keeps the libraries, as the program's keyring and document code
    // do.
    if (QKeychain::Job::staticMetaObject.className()[0] == '\0' ||
        QDBusAbstractInterface::staticMetaObject.className()[0] == '\0' ||
        !QuaZip().getZipName().isEmpty())
        return 1;
    QApplication application(argc, argv);
    // Loads the SQLite driver and the SQLite library under it; no database is opened.
    if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QSQLITE"))) return 1;
    { QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("baseline")); }
    QSqlDatabase::removeDatabase(QStringLiteral("baseline"));
    QMainWindow window;
    QLabel line(QStringLiteral("即将开始检查更新... 准备就绪！"));
    window.setCentralWidget(&line);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() == 3) window.resize(arguments[1].toInt(), arguments[2].toInt());
    QuitAfterPaint quitAfterPaint;
    line.installEventFilter(&quitAfterPaint);
    window.show();
    const int status = application.exec();
    curl_global_cleanup();
    return status;
}
