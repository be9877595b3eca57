// Loaded into the unmodified program with LD_PRELOAD, so start-up and memory are measured on
// the binary that users run. It watches the log view from outside the program's code: the moment
// "准备就绪！" is appended is the end of start-up. It writes what it saw, one line each, to the
// file descriptor named by QUENVARO_OBSERVER_FD:
//   ready <CLOCK_MONOTONIC ns>   then, in mode "startup", ends the process at once;
//   done <VmHWM kB>              in mode "level3", after it has clicked through one level-3
//                                run like a user would, once the event loop runs; then it quits.
//   failed <why>
#include <unistd.h>

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QFile>
#include <QPushButton>
#include <QRadioButton>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextEdit>
#include <QTimer>
#include <ctime>

namespace {

const char kReady[] = "准备就绪！";
const char kLevel3Done[] = "超级去重已完成！请查看输出窗口";

void report(const QByteArray& line) {
    const int fd = qEnvironmentVariableIntValue("QUENVARO_OBSERVER_FD");
    if (fd <= 0) return;
    const QByteArray text = line + '\n';
    if (::write(fd, text.constData(), size_t(text.size())) < 0) return;
}

qint64 monotonicNs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

QByteArray peakResidentKb() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return "?";
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').first();
    return "?";
}

template <typename Widget>
Widget* formWidget(const char* name) {
    for (QWidget* top : QApplication::topLevelWidgets())
        if (Widget* found = top->findChild<Widget*>(QString::fromLatin1(name))) return found;
    return nullptr;
}

class Observer : public QObject {
  public:
    explicit Observer(QObject* parent)
        : QObject(parent), driveLevel3_(qgetenv("QUENVARO_OBSERVER_MODE") == "level3") {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        // The log exists once the form is set up; it is first shown just before its first text.
        if (!log_ && event->type() == QEvent::Show && watched->objectName() == "textBrowser")
            if (auto* browser = qobject_cast<QTextBrowser*>(watched)) watch(browser);
        return false;
    }

  private:
    void watch(QTextBrowser* browser) {
        log_ = browser;
        readyWatch_ = connect(browser, &QTextBrowser::textChanged, this, &Observer::logChanged);
    }

    void logChanged() {
        if (log_->document()->lastBlock().text() != QString::fromUtf8(kReady)) return;
        report("ready " + QByteArray::number(monotonicNs()));
        disconnect(readyWatch_);
        if (!driveLevel3_) ::_exit(0);
        // Only the event loop waits for events; the passes during start-up never do.
        idleWatch_ = connect(QAbstractEventDispatcher::instance(),
                             &QAbstractEventDispatcher::aboutToBlock, this, [this] {
                                 disconnect(idleWatch_);
                                 QTimer::singleShot(0, this, &Observer::runLevel3);
                             });
    }

    void runLevel3() {
        auto* input = formWidget<QTextEdit>("textEdit");
        auto* output = formWidget<QTextEdit>("textEdit_2");
        auto* level3 = formWidget<QRadioButton>("radioButton_2");
        auto* start = formWidget<QPushButton>("pushButton");
        if (!input || !output || !level3 || !start) {
            report("failed the form's widgets were not found");
        } else {
            input->setPlainText(QString::fromUtf8(qgetenv("QUENVARO_OBSERVER_TEXT")));
            level3->click();
            start->click();  // the whole run happens inside the click
            if (log_->document()->lastBlock().text() == QString::fromUtf8(kLevel3Done) &&
                !output->toPlainText().isEmpty())
                report("done " + peakResidentKb());
            else
                report("failed the run ended with: " +
                       log_->document()->lastBlock().text().toUtf8());
        }
        QCoreApplication::quit();
    }

    const bool driveLevel3_;
    QTextBrowser* log_ = nullptr;
    QMetaObject::Connection readyWatch_;
    QMetaObject::Connection idleWatch_;
};

void installObserver() {
    QCoreApplication* application = QCoreApplication::instance();
    application->installEventFilter(new Observer(application));
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(installObserver)
