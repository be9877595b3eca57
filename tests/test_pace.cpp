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

// A clock of the test's own: the pace takes every time from its caller.
PaceClock::time_point fakeNow() { return PaceClock::time_point(hours(1000)); }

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
        QTest::addColumn<int>("gapMs");  // -1: no gap given
        QTest::newRow("first") << serviceCode("54003") << 1 << 850 << 1150 << -1;
        QTest::newRow("second") << serviceCode("52002") << 2 << 1700 << 2300 << -1;
        QTest::newRow("third") << status(503) << 3 << 3400 << 4600 << -1;
        QTest::newRow("fourth") << transport(TransportFailure::TimedOut) << 4 << 6800 << 9200 << -1;
        QTest::newRow("54005, at least 3 s") << serviceCode("54005") << 1 << 3000 << 3000 << -1;
        QTest::newRow("54005 later, as it grows")
            << serviceCode("54005") << 3 << 3400 << 4600 << -1;
        AttemptFailure told = status(503);
        told.retryAfterSeconds = 7;
        QTest::newRow("Retry-After") << told << 1 << 7000 << 7000 << -1;
        told.retryAfterSeconds = 0;
        QTest::newRow("Retry-After of nothing") << told << 4 << 0 << 0 << -1;
        told.retryAfterSeconds = 3600;
        QTest::newRow("Retry-After of an hour, held to a minute")
            << told << 1 << 60000 << 60000 << -1;
        AttemptFailure longQuery = serviceCode("54005");
        longQuery.retryAfterSeconds = 1;
        QTest::newRow("Retry-After under 3 s for 54005") << longQuery << 1 << 3000 << 3000 << -1;
        // With the pace's gap, a refusal for the rate waits a few gaps, four times as many after
        // each further refusal, never longer than without.
        QTest::newRow("54003 at a 13 ms gap") << serviceCode("54003") << 1 << 26 << 52 << 13;
        QTest::newRow("54003 again") << serviceCode("54003") << 2 << 104 << 208 << 13;
        QTest::newRow("54003 a third time") << serviceCode("54003") << 3 << 416 << 832 << 13;
        QTest::newRow("54003 a fourth time, held to 8 s")
            << serviceCode("54003") << 4 << 1664 << 3328 << 13;
        QTest::newRow("54003 at 1 s gaps, held to 1 s")
            << serviceCode("54003") << 1 << 850 << 1150 << 1000;
        QTest::newRow("54003 at an unlimited rate") << serviceCode("54003") << 1 << 1 << 1 << 0;
        QTest::newRow("54005 keeps its 3 s") << serviceCode("54005") << 1 << 3000 << 3000 << 13;
        QTest::newRow("52002 keeps its seconds") << serviceCode("52002") << 2 << 1700 << 2300 << 13;
        QTest::newRow("HTTP 503 keeps its seconds") << status(503) << 1 << 850 << 1150 << 13;
    }

    void waitGrows() {
        QFETCH(AttemptFailure, failure);
        QFETCH(int, retry);
        QFETCH(int, shortestMs);
        QFETCH(int, longestMs);
        QFETCH(int, gapMs);
        const PaceClock::duration gap =
            gapMs < 0 ? PaceClock::duration::zero()
                      : (gapMs == 0 ? PaceClock::duration(nanoseconds(1))
                                    : PaceClock::duration(milliseconds(gapMs)));
        for (double jitter : {0.0, 0.5, 1.0}) {
            const qint64 wait = retryWait(failure, retry, jitter, gap).count();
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
        QTest::newRow("54003 within a second")
            << serviceCode("54003") << 40 << 1
            << where + "：请求过于频繁（54003），40 毫秒后重试（第 1/4 次）";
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

    // Requests on kept connections go a gap apart from their sends, not from their answers.
    void slotsComeAGapApart() {
        AccountPace pace;
        const PaceClock::time_point start = fakeNow();
        QVERIFY(pace.takeSlot(10, start));
        QVERIFY(!pace.takeSlot(10, start + milliseconds(99)));
        const double gap = inSeconds(pace.nextSlot(10) - start);
        QVERIFY2(gap >= 0.1 && gap <= 0.11, qPrintable(QString::number(gap)));
        QVERIFY(pace.takeSlot(10, pace.nextSlot(10)));
    }

    // A refusal widens the gap by a quarter at once, and refusals within one gap of it (the
    // requests out together) widen it once; a run of accepted requests narrows it back a step
    // at a time, never below the account's rate.
    void refusalWidensThenNarrowsSlowly() {
        AccountPace pace;
        const PaceClock::time_point start = fakeNow();
        const double before = inSeconds(pace.gap(10));
        QVERIFY(pace.takeSlot(10, start));
        QVERIFY(pace.refused(10, start + milliseconds(5)));
        QCOMPARE(pace.pacedQps(10), 8.0);
        const double widened = inSeconds(pace.gap(10));
        QVERIFY2(widened > 1.24 * before && widened < 1.26 * before,
                 qPrintable(QString::number(widened / before)));
        QVERIFY(!pace.refused(10, start + milliseconds(20)));
        QCOMPARE(pace.pacedQps(10), 8.0);
        // The refused request was counted: the next arrival is a whole gap after it.
        QVERIFY(pace.nextSlot(10) >= start + milliseconds(20) + pace.gap(10));
        QVERIFY(pace.refused(10, start + seconds(1)));
        QCOMPARE(pace.pacedQps(10), 6.4);

        int narrowings = 0;
        for (int answer = 1; answer <= 9; ++answer) narrowings += pace.answered();
        QCOMPARE(narrowings, 0);
        QVERIFY(pace.answered());
        QVERIFY(pace.pacedQps(10) > 6.4 && pace.pacedQps(10) < 7);
        for (int answer = 0; answer < 400; ++answer) pace.answered();
        QCOMPARE(pace.pacedQps(10), 10.0);
        QVERIFY(!pace.answered());
    }

    // The pace counts arrivals: a request on a new connection of measured cost goes out early
    // by that cost, and the next one, whatever its way, arrives no sooner than a gap after the
    // latest that the first could have arrived.
    void arrivalsComeAGapApart() {
        AccountPace pace;
        pace.setSpread(milliseconds(1));
        const PaceClock::time_point start = fakeNow();
        QVERIFY(pace.takeSlot(10, start));
        const PaceClock::duration gap = pace.gap(10);
        const Transit opening{milliseconds(150), milliseconds(160)};
        QCOMPARE(pace.nextSend(10, opening), start + gap - milliseconds(150));
        QVERIFY(!pace.takeSlot(10, start + gap - milliseconds(151), opening));
        const PaceClock::time_point sent = start + gap - milliseconds(150);
        QVERIFY(pace.takeSlot(10, sent, opening));
        // A kept connection's request waits for the new connection's latest arrival.
        QCOMPARE(pace.nextSlot(10), sent + milliseconds(160) + gap);
        QVERIFY(!pace.takeSlot(10, sent + milliseconds(160) + gap - milliseconds(1)));
        // An arrival learned later than reserved moves the next slot with it, never back.
        pace.countFrom(sent + milliseconds(400));
        QCOMPARE(pace.nextSlot(10), sent + milliseconds(400) + gap);
        pace.countFrom(sent);
        QCOMPARE(pace.nextSlot(10), sent + milliseconds(400) + gap);
    }

    // The gap is 1/qps and the spread of the way there, held between a tenth and three tenths
    // of 1/qps at most so that an unlimited rate stays unlimited.
    void gapCarriesTheSpread_data() {
        QTest::addColumn<double>("qps");
        QTest::addColumn<int>("spreadUs");
        QTest::addColumn<double>("shortestMs");
        QTest::addColumn<double>("longestMs");
        QTest::newRow("premium, 3 ms") << 100.0 << 3000 << 13.0 << 13.1;
        QTest::newRow("premium, a spread wider than 3/10 of the gap")
            << 100.0 << 9000 << 13.0 << 13.1;
        QTest::newRow("premium, no spread: 1 ms") << 100.0 << 0 << 11.0 << 11.1;
        QTest::newRow("standard, 3 ms") << 1.0 << 3000 << 1007.9 << 1008.1;
        QTest::newRow("unlimited") << 1e9 << 3000 << 0.0 << 0.00001;
    }

    void gapCarriesTheSpread() {
        QFETCH(double, qps);
        QFETCH(int, spreadUs);
        QFETCH(double, shortestMs);
        QFETCH(double, longestMs);
        AccountPace pace;
        pace.setSpread(microseconds(spreadUs));
        const double gapMs = inSeconds(pace.gap(qps)) * 1000;
        QVERIFY2(gapMs >= shortestMs && gapMs <= longestMs, qPrintable(QString::number(gapMs)));
    }

    // What the answers tell: a new connection costs what its round trip took beyond a kept
    // one's, and the spread is the range of an even spread of the kept round trips, deaf to a
    // trip made long by the client, and a millisecond for the processor.
    void wayTimesAreLearnedFromAnswers() {
        WayTimes way;
        QVERIFY(!way.newConnectionTransit());
        QCOMPARE(way.spread(), PaceClock::duration(milliseconds(4)));
        way.newConnectionRoundTrip(milliseconds(450));
        QVERIFY2(!way.newConnectionTransit(), "a cost told before any kept round trip");
        for (int trip = 0; trip <= 16; ++trip)
            way.keptRoundTrip(microseconds(300000 + 250 * trip));  // 300 to 304 ms, evenly
        way.keptRoundTrip(milliseconds(340));                      // an answer read late
        const double spreadMs = inSeconds(way.spread()) * 1000;
        QVERIFY2(spreadMs > 4 && spreadMs < 6, qPrintable(QString::number(spreadMs)));
        QVERIFY(way.keptRoundTripTypical());
        way.newConnectionRoundTrip(milliseconds(470));
        const std::optional<Transit> opening = way.newConnectionTransit();
        QVERIFY(opening);
        const double earliest = inSeconds(opening->earliest) * 1000;
        const double latest = inSeconds(opening->latest) * 1000;
        QVERIFY2(earliest > 144 && earliest < 148, qPrintable(QString::number(earliest)));
        QVERIFY2(latest > 164 && latest < 168, qPrintable(QString::number(latest)));
    }

    // Answers read late, after the client's own work, say nothing of the way: once enough were
    // read as they came, only those tell the spread.
    void spreadIsToldByAnswersReadAsTheyCame() {
        WayTimes way;
        for (int trip = 0; trip < 16; ++trip) {
            way.keptRoundTrip(microseconds(50000 + 100 * (trip % 4)), true);
            way.keptRoundTrip(milliseconds(50 + 3 * (trip % 5)), false);  // read up to 12 ms late
        }
        const double spreadMs = inSeconds(way.spread()) * 1000;
        QVERIFY2(spreadMs > 1 && spreadMs < 1.5, qPrintable(QString::number(spreadMs)));
        WayTimes late;
        for (int trip = 0; trip < 16; ++trip)
            late.keptRoundTrip(milliseconds(50 + 3 * (trip % 5)), trip % 8 == 0);
        QVERIFY2(inSeconds(late.spread()) * 1000 > 6, "too few answers read as they came");
    }

    // The shared part of the pace goes through the file as it is; a record of another boot's
    // clock, or of requests a minute old, starts afresh.
    void sharedRecordIsTakenIn() {
        const PaceClock::time_point start = fakeNow();
        AccountPace first;
        QVERIFY(first.takeSlot(10, start));
        QVERIFY(first.refused(10, start + milliseconds(1)));
        AccountPace second;
        second.adopt(first.record(), start + milliseconds(2));
        QCOMPARE(second.pacedQps(10), 8.0);
        QCOMPARE(second.nextSlot(10), first.nextSlot(10));

        AccountPace later;
        later.adopt(first.record(), start + minutes(2));
        QCOMPARE(later.pacedQps(10), 10.0);
        SharedPaceRecord future = first.record();
        future.lastArrivalNs += qint64(3600) * 1000000000;
        AccountPace rebooted;
        rebooted.adopt(future, start);
        QCOMPARE(rebooted.nextSlot(10), PaceClock::time_point::min());
    }

    // A request on a connection of unknown cost holds every other process until its sender
    // learns when it arrived; its own process goes on by its own rules, and a hold forgotten by
    // a stopped process lapses.
    void unknownArrivalHoldsTheOthers() {
        const PaceClock::time_point start = fakeNow();
        AccountPace first;
        first.adopt(SharedPaceRecord(), start, 0);
        QVERIFY(first.takeSlot(10, start, {}, false));
        const SharedPaceRecord held = first.record();

        AccountPace second;
        second.adopt(held, start + seconds(1), 1);
        QVERIFY(!second.takeSlot(10, start + seconds(1)));
        QCOMPARE(second.nextSlot(10), start + seconds(1) + milliseconds(5));
        AccountPace sameProcess;
        sameProcess.adopt(held, start + seconds(1), 0);
        QVERIFY(sameProcess.takeSlot(10, start + seconds(1)));

        first.countArrivals({start + milliseconds(300)});
        second.adopt(first.record(), start + milliseconds(310), 1);
        QVERIFY(!second.takeSlot(10, start + milliseconds(310)));
        QCOMPARE(second.nextSlot(10), start + milliseconds(300) + second.gap(10));
        QVERIFY(second.takeSlot(10, second.nextSlot(10)));

        AccountPace afterAStop;
        afterAStop.adopt(held, start + seconds(11), 1);
        QVERIFY(afterAStop.takeSlot(10, start + seconds(11)));
    }

    void rateIsToldInWords_data() {
        QTest::addColumn<double>("qps");
        QTest::addColumn<QString>("words");
        QTest::newRow("10 / 1.25") << 8.0 << "8";
        QTest::newRow("100 / 1.25") << 80.0 << "80";
        QTest::newRow("100 / 1.25²") << 64.0 << "64";
        QTest::newRow("100 / 1.25³") << 51.2 << "51";
        QTest::newRow("10 / 1.25²") << 6.4 << "6.4";
        QTest::newRow("1 / 1.25") << 0.8 << "0.8";
        QTest::newRow("1 / 1.25²") << 0.64 << "0.64";
        QTest::newRow("1 / 1.25³") << 0.512 << "0.51";
        QTest::newRow("9.99") << 9.99 << "10";
        QTest::newRow("100") << 100.0 << "100";
    }

    void rateIsToldInWords() {
        QFETCH(double, qps);
        QFETCH(QString, words);
        QCOMPARE(rateWords(qps), words);
        QCOMPARE(slowedLine(qps), QStringLiteral("请求过于频繁：已放慢到每秒 %1 次").arg(words));
    }

    void sharingIsToldInWords() {
        QCOMPARE(sharingLine(10),
                 QStringLiteral("另一个 Quenvaro 进程正在使用同一账户：共享每秒 10 次"));
    }
};

QTEST_APPLESS_MAIN(PaceTest)
#include "test_pace.moc"
