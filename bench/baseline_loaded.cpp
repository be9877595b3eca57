// What any Qt Widgets program pays to start, with the costs that the rewrite tool cannot do
// without: the libraries that it links loaded (libcurl initialised, the keyring's library and
// Qt D-Bus under it, Qt's SQL module with its SQLite driver, QuaZip), and Chinese on screen (the
// CJK font and its glyphs). It shows one window, quits once the window has been painted, and
// does nothing else.
// With arguments WIDTH HEIGHT the window showing that line has that size, so that its pixels
// cost what the program's form costs; without them it is as small as its line. With WIDTH HEIGHT
// run it shows the program's own form at that size with the texts that the program's window
// shows after a level-3 run of QUENVARO_OBSERVER_TEXT against the stand-in (the input, the log's
// lines, the output), so that its fonts and glyphs cost what the program's do.
#include <curl/curl.h>
#include <qt5keychain/keychain.h>
#include <quazip/quazip.h>

#include <QApplication>
#include <QDBusAbstractInterface>
#include <QEvent>
#include <QLabel>
#include <QMainWindow>
#include <QSqlDatabase>
#include <QStatusBar>
#include <QTextBrowser>
#include <QTextEdit>
#include <QTimer>

#include "ui_quenvaroUI.h"

namespace {

// The stand-in's answer to a hop: each line behind the tag of the language it went into.
QString tagged(const QString& text, const char* to) {
    QStringList lines = text.split(QLatin1Char('\n'));
    for (QString& line : lines)
        if (!line.isEmpty()) line = QStringLiteral("[%1] ").arg(QLatin1String(to)) + line;
    return lines.join(QLatin1Char('\n'));
}

// The form as the program's window holds it after a level-3 run of the text.
void showRunOf(Ui_MainWindow& form, const QString& text) {
    static const struct {
        const char* code;
        const char* name;
    } chain[] = {{"zh", "中文"},        {"en", "英文"},     {"de", "德语"},   {"jp", "日语"},
                 {"pt", "葡萄牙语"},    {"it", "意大利语"}, {"pl", "波兰语"}, {"bul", "保加利亚语"},
                 {"est", "爱沙尼亚语"}, {"zh", "中文"}};
    form.textEdit->setPlainText(text);
    form.textBrowser->append(QStringLiteral("即将开始检查更新..."));
    form.textBrowser->append(QStringLiteral("准备就绪！"));
    form.textBrowser->append(QStringLiteral("选择了高级去重"));
    // Every hop but the last has its line.
    for (int hop = 0; hop + 2 < int(std::size(chain)); ++hop)
        form.textBrowser->append(QString::fromUtf8(chain[hop].name) + QStringLiteral(">>>") +
                                 QString::fromUtf8(chain[hop + 1].name) + QStringLiteral("完成：") +
                                 tagged(text, chain[hop + 1].code));
    form.textBrowser->append(QStringLiteral("超级去重已完成！请查看输出窗口"));
    form.textEdit_2->setPlainText(tagged(text, "zh"));
    form.radioButton_2->setChecked(true);
    form.statusbar->showMessage(QStringLiteral("本次提交 1,000 字符，复用已保存的 0 字符"));
}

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
    QuitAfterPaint quitAfterPaint;
    Ui_MainWindow form;
    QLabel line(QStringLiteral("即将开始检查更新... 准备就绪！"));
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() == 4 && arguments[3] == QLatin1String("run")) {
        form.setupUi(&window);
        showRunOf(form, qEnvironmentVariable("QUENVARO_OBSERVER_TEXT"));
        form.textEdit_2->viewport()->installEventFilter(&quitAfterPaint);
    } else {
        window.setCentralWidget(&line);
        line.installEventFilter(&quitAfterPaint);
    }
    if (arguments.size() >= 3) window.resize(arguments[1].toInt(), arguments[2].toInt());
    window.show();
    const int status = application.exec();
    curl_global_cleanup();
    return status;
}
