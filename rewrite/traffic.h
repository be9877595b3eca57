#pragma once

#include <QString>
#include <chrono>
#include <deque>
#include <map>
#include <optional>
#include <vector>

#include "platform/http.h"
#include "platform/settings.h"
#include "rewrite/client.h"
#include "rewrite/pace.h"

namespace quenvaro {

// What the owner of a request hears of it. Each request ends in exactly one of answered() and
// failed(), unless its owner abandons it first.
class TrafficListener {
  public:
    virtual ~TrafficListener() = default;
    virtual void answered(quint64 ticket, const QString& translation) = 0;
    // The last attempt's reason, and the service's error code when it refused the request.
    virtual void failed(quint64 ticket, const QString& reason, const QString& errorCode) = 0;
    // The attempt failed in a way that waiting may mend; it goes again after the wait.
    virtual void retrying(quint64 ticket, const AttemptFailure& failure,
                          std::chrono::milliseconds wait, int retry) = 0;
    // An attempt goes out now.
    virtual void sending(quint64 /*ticket*/) {}
    // The stop came (platform/events.h): every request of the owner has been dropped, those out
    // included, and no more are sent while it holds.
    virtual void stopped() {}
};

// The translation requests of the process, out together as the account's pace allows, over
// kept connections. Requests go in the order they were handed in, a retry when its wait is
// over; each is signed with a fresh salt for every attempt.
class TranslationTraffic {
  public:
    TranslationTraffic();

    // Queues one translation with the given account; the ticket names it to its owner.
    quint64 submit(TrafficListener& owner, const Settings& account, const QString& words,
                   const QString& from_lang, const QString& to_lang);
    // Sends what the pace allows, waits for the network until the next event pass is due or the
    // next slot has come, tells the owners what came back, and keeps the events turning. A turn
    // asked for from one of its own event passes does nothing. The turn is what answers the
    // stop: set before it or in its pass, every request is dropped and its owner told stopped().
    void turn();
    // Whether a turn is under way, this being one of its event passes.
    bool turning() const { return turning_; }
    // Sends at once what the pace allows of the queue, for an owner that has handed in a
    // request and is about to spend time on something else before the next turn. When the next
    // slot comes within the patience, it is waited for and that request sent too.
    void sendDue(std::chrono::milliseconds patience);
    // Forgets every request of the owner, queued, out or still to be told that it cannot be
    // sent; those out are dropped. Nothing more of them reaches the owner, which may go now.
    void abandon(TrafficListener& owner);
    // Takes back the owner's requests that have not gone out (those waiting for a slot or for
    // their retry), returning their tickets; those out go on.
    std::vector<quint64> withdraw(TrafficListener& owner);

    int inFlight() const { return int(inFlight_.size()); }
    // Whether one more request could go now: nothing is waiting for a slot that has come.
    bool hasRoom() const;
    // The mean time from send to answer so far, in seconds; below 0 before the first answer.
    double meanAnswerSeconds() const;

  private:
    struct Request {
        quint64 ticket = 0;
        TrafficListener* owner = nullptr;
        Settings account;
        QString words;
        QString from;
        QString to;
        int retries = 0;
        PaceClock::time_point notBefore{};
        PaceClock::time_point sent{};
        bool cold = false;  // sent with no connection known to be open
    };

    // Sends the request when the pace gives it a slot; false when the slot has not come.
    bool dispatch(Request& request, PaceClock::time_point now);
    void sendDueAt(PaceClock::time_point now);
    void settle(Request request, const Attempt& attempt, PaceClock::time_point now);
    PaceClock::time_point wakeUp(PaceClock::time_point now) const;
    bool answerStop();
    int connectionsWanted() const;

    // A request that cannot be signed, to be told to its owner.
    struct Unsendable {
        TrafficListener* owner;
        quint64 ticket;
        QString reason;
    };

    HttpTransfers transfers_;
    std::vector<Unsendable> unsendable_;
    std::deque<Request> queue_;
    std::map<HttpTransfers::Id, Request> inFlight_;
    quint64 lastTicket_ = 0;
    double qps_ = 1.0;
    double answerSecondsTotal_ = 0;
    int answers_ = 0;
    // The last answer from each address: a connection to it may still be open.
    std::map<QString, PaceClock::time_point> lastAnswer_;
    bool turning_ = false;
};

// The process's one traffic, over the connections of base_url.
TranslationTraffic& translationTraffic();

}  // namespace quenvaro
