#include "rewrite/pace.h"

#include <algorithm>
#include <cmath>

namespace quenvaro {
namespace {

// How much slower than the account's rate the pace goes right after a refusal, at most, and
// how much of the slowing each answer after it takes back.
constexpr double kSlowdownAfterRefusal = 2.0;
constexpr double kMostSlowdown = 8.0;
constexpr double kRecoveryPerAnswer = 0.85;
// Each refusal widens the margin by this much, up to the largest.
constexpr double kMarginStep = 0.02;
constexpr double kLargestMargin = 1.2;
// Besides the margin, every gap has this much for the difference in the way to the service, or
// a tenth of the gap when that is less: a rate far above any tier's is not held back by it.
constexpr double kGapSlackSeconds = 0.001;

bool serviceCodeIs(const AttemptFailure& failure, const char* code) {
    return failure.serviceCode == QLatin1String(code);
}

}  // namespace

PaceClock::duration AccountPace::gap(double qps) const {
    const double interval = 1.0 / std::max(qps, 1e-6);
    const double seconds =
        margin_ * slowdown_ * interval + std::min(kGapSlackSeconds, interval / 10);
    return std::chrono::duration_cast<PaceClock::duration>(std::chrono::duration<double>(seconds));
}

PaceClock::time_point AccountPace::nextSlot(double qps) const {
    if (!lastSend_) return PaceClock::time_point::min();
    return *lastSend_ + gap(qps);
}

bool AccountPace::takeSlot(double qps, PaceClock::time_point now) {
    if (now < nextSlot(qps)) return false;
    lastSend_ = now;
    return true;
}

void AccountPace::refused(double qps, PaceClock::time_point now) {
    // Requests out together are refused together: one slowing for all the refusals within one
    // gap of the first.
    if (lastRefusal_ && now - *lastRefusal_ < gap(qps)) return;
    lastRefusal_ = now;
    slowdown_ = std::min(kMostSlowdown, slowdown_ * kSlowdownAfterRefusal);
    margin_ = std::min(kLargestMargin, margin_ + kMarginStep);
    // The service counted the refused request: the next one waits a whole gap from now.
    lastSend_ = std::max(lastSend_.value_or(now), now);
}

void AccountPace::countFrom(PaceClock::time_point now) {
    lastSend_ = std::max(lastSend_.value_or(now), now);
}

void AccountPace::answered() { slowdown_ = std::max(1.0, slowdown_ * kRecoveryPerAnswer); }

AccountPace& accountPace() {
    static AccountPace pace;
    return pace;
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

std::chrono::milliseconds retryWait(const AttemptFailure& failure, int retry, double jitter) {
    using std::chrono::milliseconds;
    const int doublings = std::clamp(retry, 1, kMaxRetries) - 1;
    const double spread = 0.85 + 0.3 * std::clamp(jitter, 0.0, 1.0);
    milliseconds wait(qint64(std::llround(1000.0 * double(1 << doublings) * spread)));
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
    const qint64 seconds = std::llround(double(wait.count()) / 1000.0);
    return QStringLiteral("%1：%2，%3 秒后重试（第 %4/%5 次）")
        .arg(where, retriedFailureWords(failure))
        .arg(seconds)
        .arg(retry)
        .arg(kMaxRetries);
}

}  // namespace quenvaro
