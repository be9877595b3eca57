// The account's pace and the rule of which failures are sent again after what wait: pure, held
// here without a network.
#include <QtTest>

#include "rewrite/pace.h"

using namespace quenvaro;
using namespace std::chrono;

Q_DECLARE_METATYPE(quenvaro::AttemptFailure)

namespace {

AttemptFailure serviceCode(const char* code) {
    AttemptFailure failure;
    failure.serviceCode = QString::fromLatin1(code);
    failure.status = 200;
    return failure;
}

AttemptFailure status(long value) {
    AttemptFailure failure;
    failure.status = value;
    return failure;
}

AttemptFailure transport(TransportFailure kind) {
    AttemptFailure failure;
    failure.transport = kind;
    return failure;
}

double inSeconds(PaceClock::duration gap) { return std::chrono::duration<double>(gap).count(); }

}  // namespace

class PaceTest : public QObject {
    Q_OBJECT

  private slots:
    void retriedOrNot_data() {
        QTest::addColumn<AttemptFailure>("failure");
        QTest::addColumn<bool>("retried");
        QTest::addColumn<bool>("rateRefusal");
        for (const char* code : {"54003", "54005"})
            QTest::newRow(code) << serviceCode(code) << true << true;
        for (const char* code : {"52001", "52002"})
            QTest::newRow(code) << serviceCode(code) << true << false;
        for (const char* code : {"52003", "54000", "54001", "54004", "58000", "58001", "58002",
                                 "58003", "90107", "20003"})
            QTest::newRow(code) << serviceCode(code) << false << false;
        QTest::newRow("HTTP 429") << status(429) << true << true;
        for (long value : {500L, 502L, 503L, 504L})
            QTest::newRow(qPrintable(QStringLiteral("HTTP %1").arg(value)))
                << status(value) << true << false;
        for (long value : {413L, 414L, 404L})
            QTest::newRow(qPrintable(QStringLiteral("HTTP %1").arg(value)))
                << status(value) << false << false;
        QTest::newRow("200 that is not the service's JSON") << status(200) << false << false;
        QTest::newRow("54004 with a 503") << [] {
            AttemptFailure failure = serviceCode("54004");
            failure.status = 503;
            return failure;
        }() << false << false;
        QTest::newRow("connection refused")
            << transport(TransportFailure::Refused) << true << false;
        QTest::newRow("connection lost") << transport(TransportFailure::Dropped) << true << false;
        QTest::newRow("time-out") << transport(TransportFailure::TimedOut) << true << false;
        QTest::newRow("certificate") << transport(TransportFailure::Certificate) << false << false;
        QTest::newRow("name not found") << transport(TransportFailure::Other) << false << false;
    }

    void retriedOrNot() {
        QFETCH(AttemptFailure, failure);
        QFETCH(bool, retried);
        QFETCH(bool, rateRefusal);
        QCOMPARE(isRetried(failure), retried);
        QCOMPARE(isRateRefusal(failure), rateRefusal);
    }

    void waitGrows_data() {
        QTest::addColumn<AttemptFailure>("failure");
        QTest::addColumn<int>("retry");
        QTest::addColumn<int>("shortestMs");
        QTest::addColumn<int>("longestMs");
        QTest::newRow("first") << serviceCode("54003") << 1 << 850 << 1150;
        QTest::newRow("second") << serviceCode("52002") << 2 << 1700 << 2300;
        QTest::newRow("third") << status(503) << 3 << 3400 << 4600;
        QTest::newRow("fourth") << transport(TransportFailure::TimedOut) << 4 << 6800 << 9200;
        QTest::newRow("54005, at least 3 s") << serviceCode("54005") << 1 << 3000 << 3000;
        QTest::newRow("54005 later, as it grows") << serviceCode("54005") << 3 << 3400 << 4600;
        AttemptFailure told = status(503);
        told.retryAfterSeconds = 7;
        QTest::newRow("Retry-After") << told << 1 << 7000 << 7000;
        told.retryAfterSeconds = 0;
        QTest::newRow("Retry-After of nothing") << told << 4 << 0 << 0;
        told.retryAfterSeconds = 3600;
        QTest::newRow("Retry-After of an hour, held to a minute") << told << 1 << 60000 << 60000;
        AttemptFailure longQuery = serviceCode("54005");
        longQuery.retryAfterSeconds = 1;
        QTest::newRow("Retry-After under 3 s for 54005") << longQuery << 1 << 3000 << 3000;
    }

    void waitGrows() {
        QFETCH(AttemptFailure, failure);
        QFETCH(int, retry);
        QFETCH(int, shortestMs);
        QFETCH(int, longestMs);
        for (double jitter : {0.0, 0.5, 1.0}) {
            const qint64 wait = retryWait(failure, retry, jitter).count();
            QVERIFY2(wait >= shortestMs && wait <= longestMs, qPrintable(QString::number(wait)));
        }
    }

    void retryIsToldInOneLine_data() {
        QTest::addColumn<AttemptFailure>("failure");
        QTest::addColumn<int>("waitMs");
        QTest::addColumn<int>("retry");
        QTest::addColumn<QString>("line");
        const QString where = QStringLiteral("第 3 步（德语>>>日语）第 2/5 段");
        QTest::newRow("54003") << serviceCode("54003") << 2100 << 1
                               << where + "：请求过于频繁（54003），2 秒后重试（第 1/4 次）";
        QTest::newRow("54005") << serviceCode("54005") << 3000 << 2
                               << where + "：长文本请求过于频繁（54005），3 秒后重试（第 2/4 次）";
        QTest::newRow("HTTP 502")
            << status(502) << 4000 << 3
            << where +
                   "：网关或代理没有得到有效的回答（HTTP 502），4 秒后重试（第 "
                   "3/4 次）";
        AttemptFailure timedOut = transport(TransportFailure::TimedOut);
        timedOut.reason = QStringLiteral("请求超时（500 毫秒内没有收到完整回答）");
        QTest::newRow("a time-out with its reason")
            << timedOut << 8400 << 4
            << where + "：请求超时（500 毫秒内没有收到完整回答），8 秒后重试（第 4/4 次）";
    }

    void retryIsToldInOneLine() {
        QFETCH(AttemptFailure, failure);
        QFETCH(int, waitMs);
        QFETCH(int, retry);
        QFETCH(QString, line);
        QCOMPARE(retryLine(QStringLiteral("第 3 步（德语>>>日语）第 2/5 段"), failure,
                           milliseconds(waitMs), retry),
                 line);
    }

    // Sends go a gap apart from the send, not from the answer; the gap has its margin.
    void slotsComeAGapApart() {
        AccountPace pace;
        const PaceClock::time_point start = PaceClock::now();
        QVERIFY(pace.takeSlot(10, start));
        QVERIFY(!pace.takeSlot(10, start + milliseconds(99)));
        const double gap = inSeconds(pace.nextSlot(10) - start);
        QVERIFY2(gap >= 0.1 && gap <= 0.11, qPrintable(QString::number(gap)));
        QVERIFY(pace.takeSlot(10, pace.nextSlot(10)));
    }

    // A refusal slows the pace and widens its margin; answers bring it back step by step, to a
    // gap a little longer than before, so that the next refusal comes later.
    void refusalSlowsThenRecovers() {
        AccountPace pace;
        const double before = inSeconds(pace.gap(1));
        const PaceClock::time_point now = PaceClock::now();
        QVERIFY(pace.takeSlot(1, now));
        pace.refused(1, now);
        const double slowed = inSeconds(pace.gap(1));
        QVERIFY2(slowed >= 1.9 * before, qPrintable(QString::number(slowed)));
        // Refusals of the requests out together count once.
        pace.refused(1, now + milliseconds(10));
        QCOMPARE(inSeconds(pace.gap(1)), slowed);
        double previous = slowed;
        for (int answer = 0; answer < 3; ++answer) {
            pace.answered();
            const double gap = inSeconds(pace.gap(1));
            QVERIFY(gap < previous);
            QVERIFY(gap > before);
            previous = gap;
        }
        for (int answer = 0; answer < 50; ++answer) pace.answered();
        const double recovered = inSeconds(pace.gap(1));
        QVERIFY2(recovered > before && recovered < 1.05 * before,
                 qPrintable(QString::number(recovered)));
    }
};

QTEST_APPLESS_MAIN(PaceTest)
#include "test_pace.moc"
