// The minimal program again, with the two costs that the rewrite tool cannot do without: libcurl
// loaded and initialised, and a line of Chinese on screen (the CJK font). Shown next to the
// plain baseline so the table says how much of the gap is the program's own.
#include <curl/curl.h>

#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QTimer>

int main(int argc, char* argv[]) {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    QApplication application(argc, argv);
    QMainWindow window;
    QLabel line(QStringLiteral("即将开始检查更新... 准备就绪！"));
    window.setCentralWidget(&line);
    window.show();
    QTimer::singleShot(0, &application, &QApplication::quit);
    const int status = application.exec();
    curl_global_cleanup();
    return status;
}
