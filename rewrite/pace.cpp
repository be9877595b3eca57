#include "rewrite/pace.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace quenvaro {
namespace {

using std::chrono::duration_cast;
using std::chrono::milliseconds;
using std::chrono::nanoseconds;

// A refusal widens the gap by this much, up to the most; each run of this many accepted
// requests in a row narrows it by a step.
constexpr double kWideningAfterRefusal = 1.25;
constexpr double kMostWidening = 8.0;
constexpr int kAcceptedBeforeNarrowing = 10;
constexpr double kNarrowingStep = 1.05;
// Clocks of two computers run at rates a little apart.
constexpr double kClockMargin = 1.005;
// The spread of the way to the service before the answers have told it, the least that is
// allowed for, and the most, as shares of 1/qps: a rate far above any tier's is not held back
// by it, and a way whose spread is as large as the gap is for the widening to mend.
constexpr PaceClock::duration kFirstSpread = milliseconds(3);
// Beside the way there, a request may leave or be read a little late when either side waits for
// the processor: a loaded computer delays a thread by a millisecond or so now and then.
constexpr PaceClock::duration kSchedulingSpread = milliseconds(1);
constexpr PaceClock::duration kLeastSpread = milliseconds(1);
constexpr double kLeastSpreadShare = 0.1;
constexpr double kMostSpreadShare = 0.3;
// Round trips kept for the learning, and how many tell a spread.
constexpr size_t kKeptTrips = 16;
constexpr size_t kTripsForSpread = 4;
constexpr size_t kNewConnectionTrips = 8;
// A reservation further ahead than this was made under another boot's clock; a widening
// older than this belongs to requests the service has long forgotten.
constexpr std::chrono::seconds kLongestReservation{60};
// Another process's arrival left unknown for longer than this (a process stopped with Ctrl-Z)
// holds nobody back any more; while it does, the record is read again this often.
constexpr std::chrono::seconds kLongestUnknownArrival{10};
constexpr PaceClock::duration kLookAgainAfter = milliseconds(5);

bool serviceCodeIs(const AttemptFailure& failure, const char* code) {
    return failure.serviceCode == QLatin1String(code);
}

PaceClock::duration seconds(double value) {
    return duration_cast<PaceClock::duration>(std::chrono::duration<double>(value));
}

PaceClock::duration median(std::vector<PaceClock::duration> trips) {
    std::sort(trips.begin(), trips.end());
    return trips[trips.size() / 2];
}

}  // namespace

PaceClock::duration AccountPace::gap(double qps) const {
    const double interval = 1.0 / std::max(qps, 1e-6);
    const PaceClock::duration least =
        std::min<PaceClock::duration>(kLeastSpread, seconds(interval * kLeastSpreadShare));
    const PaceClock::duration spread =
        std::min(std::max(spread_, least), seconds(interval * kMostSpreadShare));
    return seconds(kClockMargin * widening_ * interval) + spread;
}

PaceClock::time_point AccountPace::nextSend(double qps, Transit transit) const {
    const PaceClock::time_point held = heldByAnother() ? lookAgain_ : PaceClock::time_point::min();
    if (!lastArrival_) return held;
    return std::max(held, *lastArrival_ + gap(qps) - transit.earliest);
}

bool AccountPace::takeSlot(double qps, PaceClock::time_point now, Transit transit,
                           bool arrivalKnown) {
    if (now < nextSend(qps, transit) || heldByAnother()) return false;
    lastArrival_ = std::max(lastArrival_.value_or(now), now + transit.latest);
    if (!arrivalKnown && !unknownArrivalSince_) {
        unknownArrivalSince_ = now;
        unknownArrivalSender_ = self_;
    }
    return true;
}

void AccountPace::countArrivals(const std::vector<PaceClock::time_point>& arrivedBy) {
    for (const PaceClock::time_point arrival : arrivedBy) countFrom(arrival);
    if (!heldByAnother()) unknownArrivalSince_.reset();
}

void AccountPace::countFrom(PaceClock::time_point arrivedBy) {
    lastArrival_ = std::max(lastArrival_.value_or(arrivedBy), arrivedBy);
}

bool AccountPace::refused(double qps, PaceClock::time_point now) {
    // The service counted the refused request: the next one arrives a whole gap after now.
    countFrom(now);
    acceptedSinceChange_ = 0;
    if (lastWidening_ && now - *lastWidening_ < gap(qps)) return false;
    lastWidening_ = now;
    const double before = widening_;
    widening_ = std::min(kMostWidening, widening_ * kWideningAfterRefusal);
    return widening_ > before;
}

bool AccountPace::answered() {
    if (widening_ <= 1.0 || ++acceptedSinceChange_ < kAcceptedBeforeNarrowing) return false;
    acceptedSinceChange_ = 0;
    widening_ = std::max(1.0, widening_ / kNarrowingStep);
    return true;
}

SharedPaceRecord AccountPace::record() const {
    const auto ns = [](const std::optional<PaceClock::time_point>& time) {
        return time ? qint64(duration_cast<nanoseconds>(time->time_since_epoch()).count()) : 0;
    };
    SharedPaceRecord record;
    record.lastArrivalNs = ns(lastArrival_);
    record.lastWideningNs = ns(lastWidening_);
    record.widening = widening_;
    record.acceptedSinceChange = acceptedSinceChange_;
    record.unknownArrivalSinceNs = ns(unknownArrivalSince_);
    record.unknownArrivalSender = unknownArrivalSince_ ? unknownArrivalSender_ : -1;
    return record;
}

void AccountPace::adopt(const SharedPaceRecord& record, PaceClock::time_point now, int self) {
    const auto time = [&](qint64 ns) -> std::optional<PaceClock::time_point> {
        if (ns == 0) return std::nullopt;
        const PaceClock::time_point at(duration_cast<PaceClock::duration>(nanoseconds(ns)));
        if (at > now + kLongestReservation) return std::nullopt;
        return at;
    };
    lastArrival_ = time(record.lastArrivalNs);
    lastWidening_ = time(record.lastWideningNs);
    const bool recent = lastArrival_ && now - *lastArrival_ < kLongestReservation;
    widening_ = recent ? std::clamp(record.widening, 1.0, kMostWidening) : 1.0;
    acceptedSinceChange_ = recent ? std::max(0, int(record.acceptedSinceChange)) : 0;
    self_ = self;
    unknownArrivalSince_ = time(record.unknownArrivalSinceNs);
    unknownArrivalSender_ = record.unknownArrivalSender;
    if (unknownArrivalSince_ && now - *unknownArrivalSince_ > kLongestUnknownArrival)
        unknownArrivalSince_.reset();
    lookAgain_ = now + kLookAgainAfter;
}

void WayTimes::keptRoundTrip(PaceClock::duration trip, bool readAsItCame) {
    keptTrips_.push_back(trip);
    if (keptTrips_.size() > kKeptTrips) keptTrips_.pop_front();
    if (!readAsItCame) return;
    tripsReadAsTheyCame_.push_back(trip);
    if (tripsReadAsTheyCame_.size() > kKeptTrips) tripsReadAsTheyCame_.pop_front();
}

void WayTimes::newConnectionRoundTrip(PaceClock::duration trip) {
    newConnectionTrips_.push_back(trip);
    if (newConnectionTrips_.size() > kNewConnectionTrips) newConnectionTrips_.pop_front();
}

void WayTimes::warmUpRoundTrip(PaceClock::duration trip) {
    warmUpTrips_.push_back(trip);
    if (warmUpTrips_.size() > kNewConnectionTrips) warmUpTrips_.pop_front();
}

std::optional<PaceClock::duration> WayTimes::keptRoundTripTypical() const {
    if (keptTrips_.empty()) return std::nullopt;
    return median(std::vector<PaceClock::duration>(keptTrips_.begin(), keptTrips_.end()));
}

std::optional<Transit> WayTimes::newConnectionTransit() const {
    const std::optional<PaceClock::duration> kept = keptRoundTripTypical();
    const bool answersTell = kept && !newConnectionTrips_.empty();
    if (!answersTell && warmUpTrips_.empty()) return std::nullopt;
    Transit transit{PaceClock::duration::max(), PaceClock::duration::zero()};
    // A new connection costs what its round trip took beyond a kept one's.
    if (answersTell)
        for (const PaceClock::duration trip : newConnectionTrips_) {
            const PaceClock::duration cost = std::max(PaceClock::duration::zero(), trip - *kept);
            transit.earliest = std::min(transit.earliest, cost);
            transit.latest = std::max(transit.latest, cost);
        }
    if (answersTell) return transit;
    // Before the answers tell it, a warm-up's trip does: the opening and a round trip more, at
    // most what a request on such a connection takes to arrive, and at least half of it, since
    // the opening itself takes a round trip or more.
    for (const PaceClock::duration trip : warmUpTrips_) {
        transit.earliest = std::min(transit.earliest, trip / 2);
        transit.latest = std::max(transit.latest, trip);
    }
    return transit;
}

PaceClock::duration WayTimes::spread() const {
    const std::deque<PaceClock::duration>& told =
        tripsReadAsTheyCame_.size() >= kTripsForSpread ? tripsReadAsTheyCame_ : keptTrips_;
    if (told.size() < kTripsForSpread) return kFirstSpread + kSchedulingSpread;
    std::vector<PaceClock::duration> trips(told.begin(), told.end());
    std::sort(trips.begin(), trips.end());
    return 2 * (trips[trips.size() * 3 / 4] - trips[trips.size() / 4]) + kSchedulingSpread;
}

AccountPace& accountPace() {
    static AccountPace pace;
    return pace;
}

QString rateWords(double qps) {
    if (qps >= 9.95) return QString::number(std::llround(qps));
    const int decimals = qps >= 0.995 ? 1 : 2;
    QString words = QString::number(qps, 'f', decimals);
    while (words.contains(QLatin1Char('.')) && words.endsWith(QLatin1Char('0'))) words.chop(1);
    if (words.endsWith(QLatin1Char('.'))) words.chop(1);
    return words;
}

QString slowedLine(double qps) {
    return QStringLiteral("请求过于频繁：已放慢到每秒 %1 次").arg(rateWords(qps));
}

QString sharingLine(double qps) {
    return QStringLiteral("另一个 Quenvaro 进程正在使用同一账户：共享每秒 %1 次")
        .arg(rateWords(qps));
}

bool isRateRefusal(const AttemptFailure& failure) {
    return serviceCodeIs(failure, "54003") || serviceCodeIs(failure, "54005") ||
           failure.status == 429;
}

bool isRetried(const AttemptFailure& failure) {
    if (!failure.serviceCode.isEmpty()) {
        for (const char* code : {"54003", "54005", "52001", "52002"})
            if (serviceCodeIs(failure, code)) return true;
        return false;
    }
    switch (failure.transport) {
        case TransportFailure::Refused:
        case TransportFailure::Dropped:
        case TransportFailure::TimedOut:
            return true;
        case TransportFailure::None:
            break;
        default:
            return false;
    }
    for (const long status : {429L, 500L, 502L, 503L, 504L})
        if (failure.status == status) return true;
    return false;
}

std::chrono::milliseconds retryWait(const AttemptFailure& failure, int retry, double jitter,
                                    PaceClock::duration gap) {
    const int doublings = std::clamp(retry, 1, kMaxRetries) - 1;
    const double share = std::clamp(jitter, 0.0, 1.0);
    const double spread = 0.85 + 0.3 * share;
    milliseconds wait(qint64(std::llround(1000.0 * double(1 << doublings) * spread)));
    if (serviceCodeIs(failure, "54003") && gap > PaceClock::duration::zero()) {
        const double gaps = (2.0 + 2.0 * share) * double(1 << (2 * doublings));
        const double gapMs = std::chrono::duration<double, std::milli>(gap).count();
        wait = std::min(wait, milliseconds(std::max<qint64>(1, std::llround(gaps * gapMs))));
    }
    // A server that says when to come back knows better than a guess; a minute is the longest
    // that a run is held for it.
    if (failure.retryAfterSeconds >= 0)
        wait = milliseconds(qint64(std::min(failure.retryAfterSeconds, 60)) * 1000);
    if (serviceCodeIs(failure, "54005")) wait = std::max(wait, milliseconds(3000));
    return wait;
}

QString retriedFailureWords(const AttemptFailure& failure) {
    const QString& code = failure.serviceCode;
    if (code == QLatin1String("54003")) return QStringLiteral("请求过于频繁（54003）");
    if (code == QLatin1String("54005")) return QStringLiteral("长文本请求过于频繁（54005）");
    if (code == QLatin1String("52001")) return QStringLiteral("翻译服务处理超时（52001）");
    if (code == QLatin1String("52002")) return QStringLiteral("翻译服务系统错误（52002）");
    if (!code.isEmpty()) return QStringLiteral("翻译服务返回错误 %1").arg(code);
    if (failure.transport != TransportFailure::None && !failure.reason.isEmpty())
        return failure.reason;
    switch (failure.transport) {
        case TransportFailure::Refused:
            return QStringLiteral("无法连接到服务器（连接被拒绝）");
        case TransportFailure::Dropped:
            return QStringLiteral("连接中断，回答不完整");
        case TransportFailure::TimedOut:
            return QStringLiteral("请求超时");
        default:
            break;
    }
    switch (failure.status) {
        case 429:
            return QStringLiteral("请求过于频繁（HTTP 429）");
        case 500:
            return QStringLiteral("服务器内部错误（HTTP 500）");
        case 502:
            return QStringLiteral("网关或代理没有得到有效的回答（HTTP 502）");
        case 503:
            return QStringLiteral("服务器暂时无法处理请求（HTTP 503）");
        case 504:
            return QStringLiteral("网关或代理等待回答超时（HTTP 504）");
        default:
            return QStringLiteral("请求失败（HTTP %1）").arg(failure.status);
    }
}

QString retryLine(const QString& where, const AttemptFailure& failure,
                  std::chrono::milliseconds wait, int retry) {
    const QString after =
        wait > milliseconds::zero() && wait < milliseconds(500)
            ? QStringLiteral("%1 毫秒").arg(wait.count())
            : QStringLiteral("%1 秒").arg(std::llround(double(wait.count()) / 1000.0));
    return QStringLiteral("%1：%2，%3后重试（第 %4/%5 次）")
        .arg(where, retriedFailureWords(failure), after)
        .arg(retry)
        .arg(kMaxRetries);
}

}  // namespace quenvaro
