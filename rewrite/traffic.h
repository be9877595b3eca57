#pragma once

#include <QString>
#include <chrono>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "platform/http.h"
#include "platform/settings.h"
#include "platform/shared_pace.h"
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
    // The pace changed in a way the user is told of, in this line: slowed after a refusal, or
    // shared with another process sending for the same account.
    virtual void paceChanged(const QString& /*line*/) {}
};

// The translation requests of the process, out together as the account's pace allows, over
// kept connections. Requests go in the order they were handed in, a retry when its wait is
// over; each is signed with a fresh salt for every attempt. The pace counts arrivals at the
// service: a request that must open a connection goes out early by the connection's measured
// cost, or waits for a kept connection when one comes free sooner. The connections that the
// requests due will need, and those their owners expect to have out soon, are opened ahead,
// with a HEAD of the service's server root that the service does not count, so that no request
// waits on its own path for a connection to open and the first request's arrival is known
// before its answer. The pace is shared with every
// other process sending for the same account on this computer, through a small file in the
// data folder.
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
    // The owner's guess of how many of its requests with the account will soon be out at once
    // (the next hop of a chain whose texts grow into more pieces): connections for them are
    // opened ahead while the requests out now are answered, so that no later request waits
    // for its connection to open. A guess too high leaves a connection idle; 0 takes it back.
    void expect(TrafficListener& owner, const Settings& account, int requests);

    int inFlight() const { return int(inFlight_.size()); }
    // Whether another owner's requests could join those under way and keep the pace: fewer wait
    // for their slots than the requests out at once (before the first answer, none). Owners that
    // go along together end together; one that joins when the others are done goes alone at the
    // pace of its answers.
    bool hasRoom() const;
    // The mean time from send to answer of the last answers, in seconds; below 0 before the
    // first answer.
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
        bool newConnection = false;  // sent with no kept connection free
        // Sent on a new connection of a cost not yet measured: only its answer bounds its
        // arrival.
        bool arrivalUnknown = false;
    };

    // The connections to one address, as far as the answers tell them.
    struct Way {
        // Kept connections free, each since its last answer.
        std::vector<PaceClock::time_point> free;
        // The last use of an HTTP/2 connection, which carries every request at once.
        std::optional<PaceClock::time_point> multiplexedUse;
        bool hasKept(PaceClock::time_point now);
        WayTimes times;
        // Warm-ups to the address out now, and whether one has failed: its server answers no
        // HEAD of its root on a connection it keeps, and requests open their own.
        int warming = 0;
        bool warmUpsFail = false;
    };
    // A connection being opened ahead of the requests that wait for it.
    struct WarmUp {
        QString address;  // the account's base_url
        PaceClock::time_point sent{};
    };
    // How a request would go now: its transit, and whether on a kept connection.
    struct Route {
        Transit transit;
        bool kept = false;
        bool measured = true;
    };

    // Sends the request when the pace gives it a slot; false when the slot has not come.
    bool dispatch(Request& request, PaceClock::time_point now);
    // How the request would go now; nothing while it waits for an answer first: for a kept
    // connection that comes free sooner than a new one arrives, or for the arrival of a request
    // still connecting.
    std::optional<Route> route(const Request& request, PaceClock::time_point now);
    // Whether a request out to the address is expected to free its connection from now to then.
    bool keptFreeBy(const QString& address, PaceClock::time_point now,
                    PaceClock::time_point by) const;
    void sendDueAt(PaceClock::time_point now);
    // Opens connections ahead when the requests out and those whose slots come within a new
    // connection's cost outnumber the connections: while the first request opens its
    // connection of a cost not yet measured, when the pieces of a text outgrow the
    // connections (a piece cut in two takes the connection of another piece, which will want
    // one), and when owners expect more requests out than there are connections. Never more
    // connections than those requests, nor than may be out at once. The request that would wait for
    // a connection to open on its own path takes one opened ahead, and the first warm-ups tell the
    // cost of a new connection before any answer.
    void warmAhead(PaceClock::time_point now);
    void settleWarmUp(const WarmUp& warmUp, const HttpOutcome& outcome, PaceClock::time_point now);
    // Once a new connection's cost is told, the requests still out on new connections of the
    // address arrived, or will, by their sends and that cost.
    void boundConnectingArrivals(const QString& address, PaceClock::time_point now);
    void settle(Request request, const HttpOutcome& outcome, PaceClock::time_point now);
    PaceClock::time_point wakeUp(PaceClock::time_point now);
    bool answerStop();
    int connectionsWanted() const;
    // Runs `change` on the process's pace with the account's shared state taken in first and
    // written back after, under the file's lock; tells the owner once when another process
    // shares the account.
    template <typename Change>
    auto withSharedPace(const Request& request, PaceClock::time_point now, Change change);
    SharedPaceFile* sharedPaceFile(const Settings& account);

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
    std::map<HttpTransfers::Id, WarmUp> warming_;
    struct Expected {
        Settings account;
        int requests = 0;
    };
    std::map<TrafficListener*, Expected> expected_;
    quint64 lastTicket_ = 0;
    double qps_ = 1.0;
    static constexpr size_t kAnswersForMean = 16;
    static constexpr size_t kAnswersForWidth = 8;
    std::deque<double> recentAnswerSeconds_;  // empty before the first answer
    std::map<QString, Way> ways_;
    // The shared pace of each account and address by its file, and whether its sharing has been
    // told.
    std::map<QString, std::unique_ptr<SharedPaceFile>> sharedPaces_;
    std::map<QString, bool> sharingTold_;
    bool turning_ = false;
};

// The process's one traffic, over the connections of base_url.
TranslationTraffic& translationTraffic();

}  // namespace quenvaro
