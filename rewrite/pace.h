#pragma once

#include <QString>
#include <chrono>
#include <deque>
#include <optional>
#include <vector>

#include "platform/http.h"
#include "platform/shared_pace.h"

namespace quenvaro {

using PaceClock = std::chrono::steady_clock;

// How long a request takes from its send to its arrival at the service, at least and at most.
struct Transit {
    PaceClock::duration earliest{};
    PaceClock::duration latest{};
};

// The account's pace, counted at the service: arrivals at most qps a second. A request's
// arrival is its send plus its transit, which on a kept connection is about nothing and on a
// new one the connection's cost (name lookup, handshakes, a proxy connecting onwards), learned
// from the answers: the round trips on kept connections, and by how much those on new ones
// are longer. A request goes no sooner than its earliest arrival lies a gap after the latest
// arrival reserved so far, and reserves its own latest, so that no two arrivals fall within one
// gap. The gap is 1/qps, widened after refusals, plus the spread of the way there as the kept
// round trips show it.
//
// A request sent on a connection whose cost is not known yet arrives when nobody knows: until
// its sender learns it, no other process sharing the pace sends.
//
// A refusal for the rate widens the gap at once by a quarter; a run of accepted requests
// narrows it back a little at a time, as congestion control does.
class AccountPace {
  public:
    // The gap between two arrivals at this pace, widening and spread included.
    PaceClock::duration gap(double qps) const;
    // The earliest send of a request of this transit.
    PaceClock::time_point nextSend(double qps, Transit transit = {}) const;
    PaceClock::time_point nextSlot(double qps) const { return nextSend(qps); }
    // Takes the slot at now when it has come: the request goes now and reserves its arrival,
    // or, when its transit is not known, holds the other processes until it is.
    bool takeSlot(double qps, PaceClock::time_point now, Transit transit = {},
                  bool arrivalKnown = true);
    // A request whose arrival was not known has arrived by then: the next one is counted from
    // there.
    void countFrom(PaceClock::time_point arrivedBy);
    // Every request of this process whose arrival was not known has arrived by these times.
    void countArrivals(const std::vector<PaceClock::time_point>& arrivedBy);
    // The service refused a request for the rate; true when the gap widened (refusals within
    // one gap of the first widen it once: requests out together are refused together).
    bool refused(double qps, PaceClock::time_point now);
    // The service answered a request with its translation; true when the gap narrowed.
    bool answered();
    // The rate that the pace allows now, its widening taken off the account's.
    double pacedQps(double qps) const { return qps / widening_; }
    bool widened() const { return widening_ > 1.0; }

    // The spread of arrivals on the way that the next requests take (WayTimes::spread).
    void setSpread(PaceClock::duration spread) { spread_ = spread; }

    // The part of the pace that every process sending for the account shares.
    SharedPaceRecord record() const;
    // `self` is this process's presence byte in the record, -1 when it holds none.
    void adopt(const SharedPaceRecord& record, PaceClock::time_point now, int self = -1);

  private:
    std::optional<PaceClock::time_point> lastArrival_;
    std::optional<PaceClock::time_point> lastWidening_;
    double widening_ = 1.0;
    int acceptedSinceChange_ = 0;
    PaceClock::duration spread_ = std::chrono::milliseconds(4);
    std::optional<PaceClock::time_point> unknownArrivalSince_;
    int unknownArrivalSender_ = -1;
    int self_ = -1;
    // While another process's arrival is unknown, when to read the record again.
    PaceClock::time_point lookAgain_ = PaceClock::time_point::min();

    bool heldByAnother() const { return unknownArrivalSince_ && unknownArrivalSender_ != self_; }
};

// What the answers tell of the way to one service: the round trips on kept connections, and by
// how much those that opened a connection were longer.
class WayTimes {
  public:
    // `readAsItCame`: the answer was read when it came, not after the client's own work.
    void keptRoundTrip(PaceClock::duration trip, bool readAsItCame = false);
    void newConnectionRoundTrip(PaceClock::duration trip);
    // A warm-up's round trip on the connection it opened: the opening and one short round trip
    // more, told before any translation has come back.
    void warmUpRoundTrip(PaceClock::duration trip);
    // The transit of a request on a new connection, once the answers or a warm-up have told it.
    std::optional<Transit> newConnectionTransit() const;
    // The typical round trip on a kept connection, once answers have told it.
    std::optional<PaceClock::duration> keptRoundTripTypical() const;
    // How far apart the arrivals of requests sent alike may fall: twice the range of the middle
    // half of the kept round trips (the whole range of an even spread, and deaf to a few trips
    // made long by the client itself, an event pass before the answer was read), and a
    // millisecond for the processor's delays; a few milliseconds before the answers have told
    // it. Only the trips of answers read as they came tell it, once there are enough of them: a
    // client busy showing long texts reads many answers late, by as much as it was busy.
    PaceClock::duration spread() const;

  private:
    std::deque<PaceClock::duration> keptTrips_;
    std::deque<PaceClock::duration> tripsReadAsTheyCame_;
    std::deque<PaceClock::duration> newConnectionTrips_;
    std::deque<PaceClock::duration> warmUpTrips_;
};

// The one pace of the process: every request to the account, from a run, a batch or the
// account dialog's test, takes its slot here.
AccountPace& accountPace();

// "8" for 8, "0.64" for 0.64: a rate as the log tells it.
QString rateWords(double qps);
// "请求过于频繁：已放慢到每秒 8 次"
QString slowedLine(double qps);
// "另一个 Quenvaro 进程正在使用同一账户：共享每秒 10 次"
QString sharingLine(double qps);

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
// documentation asks for. A refusal for the rate (54003) is mended by the next free slot, not
// by seconds: given the pace's gap it waits 2 to 4 gaps, four times as many after each further
// refusal (a rate set a hundred times above the account's is still mended within the retries),
// and never longer than the waits above.
std::chrono::milliseconds retryWait(const AttemptFailure& failure, int retry, double jitter,
                                    PaceClock::duration gap = {});

// Short words for a failure that is retried, e.g. "请求过于频繁（54003）"; for a failure of the
// connection its reason, which names the limit or the setting at fault.
QString retriedFailureWords(const AttemptFailure& failure);

// "第 3 步（德语>>>日语）第 2/5 段：请求过于频繁（54003），2 秒后重试（第 1/4 次）"; a wait
// that would read as 0 seconds is told in milliseconds.
QString retryLine(const QString& where, const AttemptFailure& failure,
                  std::chrono::milliseconds wait, int retry);

}  // namespace quenvaro
