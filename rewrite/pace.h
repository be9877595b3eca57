#pragma once

#include <QString>
#include <chrono>
#include <optional>

#include "platform/http.h"

namespace quenvaro {

using PaceClock = std::chrono::steady_clock;

// The account's pace: send times at most qps a second, counted from when each request goes out.
// The service counts a request at its arrival, and the way there varies by a few milliseconds
// from one request to the next, so every gap carries a small margin on top of 1/qps. A refusal
// for the rate (54003, 54005, HTTP 429) makes the gaps longer for a while; each translation that
// comes back after it shortens them one step, and every refusal also widens the margin a little
// for the rest of the process, so that the next refusal comes later rather than sooner.
class AccountPace {
  public:
    // The earliest time at which the next request may go.
    PaceClock::time_point nextSlot(double qps) const;
    // Takes the slot at now when it has come: the request is counted as sent now.
    bool takeSlot(double qps, PaceClock::time_point now);
    // The service refused a request for the rate.
    void refused(double qps, PaceClock::time_point now);
    // The service answered a request with its translation.
    void answered();
    // The next request goes no sooner than a gap after now: after the answer to a request
    // whose arrival at the service is not known, such as one on a connection of its own.
    void countFrom(PaceClock::time_point now);

    // The gap between two sends at this pace, margin and slowing included.
    PaceClock::duration gap(double qps) const;
    double slowdown() const { return slowdown_; }

  private:
    std::optional<PaceClock::time_point> lastSend_;
    std::optional<PaceClock::time_point> lastRefusal_;
    double slowdown_ = 1.0;
    double margin_ = 1.02;
};

// The one pace of the process: every request to the account, from a run, a batch or the
// account dialog's test, takes its slot here.
AccountPace& accountPace();

// Why an attempt failed, as far as the decision to send it again needs to know.
struct AttemptFailure {
    QString serviceCode;  // the service's error_code, empty when it sent none
    long status = 0;      // the HTTP status, 0 when no answer came
    TransportFailure transport = TransportFailure::None;
    int retryAfterSeconds = -1;  // the server's Retry-After, -1 when it sent none
    QString reason;              // the failure as told when it is not retried
};

constexpr int kMaxRetries = 4;

// Whether waiting may mend the failure: the service's own time-out, system error and rate
// refusals, the statuses of an overloaded server or gateway, a connection refused or lost before
// the answer, and a time-out. What the account, the text or the certificate makes fail fails the
// same way again and is never sent twice.
bool isRetried(const AttemptFailure& failure);
// Whether the failure is the service asking for fewer requests.
bool isRateRefusal(const AttemptFailure& failure);

// The wait before retry number `retry` (1 to kMaxRetries): about 1, 2, 4 and 8 s, spread by
// `jitter` (0 to 1) over ±15 % so that requests refused together do not come back together;
// the server's Retry-After when it sent one; never under 3 s after 54005, which the service's
// documentation asks for.
std::chrono::milliseconds retryWait(const AttemptFailure& failure, int retry, double jitter);

// Short words for a failure that is retried, e.g. "请求过于频繁（54003）"; for a failure of the
// connection its reason, which names the limit or the setting at fault.
QString retriedFailureWords(const AttemptFailure& failure);

// "第 3 步（德语>>>日语）第 2/5 段：请求过于频繁（54003），2 秒后重试（第 1/4 次）"
QString retryLine(const QString& where, const AttemptFailure& failure,
                  std::chrono::milliseconds wait, int retry);

}  // namespace quenvaro
