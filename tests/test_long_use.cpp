// A long session: many level-1 runs in one process against a service that answers at once.
// Every run must complete over the one kept connection, and nothing may pile up in memory.
#include <QFile>
#include <QPushButton>
#include <QRadioButton>
#include <QTextBrowser>
#include <QTextEdit>
#include <QtTest>

#include "app/command.h"
#include "app/names.h"
#include "fixture.h"
#include "hostile_server.h"
#include "rewrite/levels.h"

using namespace quenvaro;
using namespace quenvaro::testing;

// AddressSanitizer holds freed memory back on purpose, so resident memory grows under it
// whatever the program does; there its leak check at exit speaks for memory instead.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kResidentMemoryIsMeaningful = false;
#else
constexpr bool kResidentMemoryIsMeaningful = true;
#endif

namespace {

const char kSecret[] = "LeakCheckSecret12345";

// Resident memory of this process in KiB, from the kernel's own account.
qint64 residentKiB() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

}  // namespace

class LongUseTest : public QObject {
    Q_OBJECT

  private slots:
    void manyRunsOverOneConnection() {
        constexpr int kRuns = 200;
        constexpr int kWarmUpRuns = 20;
        constexpr qint64 kMarginKiB = 5 * 1024;
        standin::Config config;
        config.secret = kSecret;
        Service service(config);
        Window window;
        connectStartButton();
        const QString text = QStringLiteral("长时间使用的测试文本，第二句话。");
        edit_text->setPlainText(text);
        l1->setChecked(true);
        const QString completion = QStringLiteral("简单去重已完成！请查看输出窗口");

        CapturedOutput output;
        int completed = 0;
        qint64 afterWarmUp = 0;
        QString leaks;
        for (int run = 1; run <= kRuns; ++run) {
            // Each run's lines would otherwise stay in the log and grow it on purpose; only the
            // program's own keeping counts here.
            quenvaro::log->clear();
            trans->click();
            if (logLines().constLast() == completion && out->toPlainText() == "[zh] " + text)
                ++completed;
            if (quenvaro::log->toPlainText().contains(QLatin1String(kSecret)))
                leaks = quenvaro::log->toPlainText();
            if (run == kWarmUpRuns) afterWarmUp = residentKiB();
        }
        const qint64 atEnd = residentKiB();
        const QByteArray printed = output.finish();

        qInfo("resident memory: %lld KiB after run %d, %lld KiB after run %d", afterWarmUp,
              kWarmUpRuns, atEnd, kRuns);
        QCOMPARE(completed, kRuns);
        QCOMPARE(service.server.requests().size(), size_t(3 * kRuns));
        QCOMPARE(service.server.connections(), 1);
        QVERIFY2(afterWarmUp > 0 && atEnd > 0, "VmRSS could not be read");
        QVERIFY2(!kResidentMemoryIsMeaningful || atEnd - afterWarmUp <= kMarginKiB,
                 qPrintable(QStringLiteral("resident memory grew from %1 KiB after run %2 to %3 "
                                           "KiB after run %4")
                                .arg(afterWarmUp)
                                .arg(kWarmUpRuns)
                                .arg(atEnd)
                                .arg(kRuns)));
        QVERIFY2(leaks.isEmpty(), "the secret reached the log");
        QVERIFY(!out->toPlainText().contains(QLatin1String(kSecret)));
        QVERIFY2(!printed.contains(kSecret), "the secret reached stdout or stderr");
        for (const standin::SeenRequest& request : service.server.requests())
            QVERIFY(request.target.find(kSecret) == std::string::npos);
    }
};

QTEST_MAIN(LongUseTest)
#include "test_long_use.moc"
