#include "rewrite/traffic.h"

#include <QDir>
#include <QFileInfo>
#include <QScopedValueRollback>
#include <QUrl>
#include <algorithm>
#include <cmath>
#include <numeric>
#include <thread>
#include <vector>

#include "platform/events.h"
#include "platform/system.h"
#include "rewrite/client.h"

namespace quenvaro {

TranslationTraffic::TranslationTraffic() : transfers_({"QUENVARO_BASE_URL", "base_url"}) {}

TranslationTraffic& translationTraffic() {
    static TranslationTraffic traffic;
    return traffic;
}

quint64 TranslationTraffic::submit(TrafficListener& owner, const Settings& account,
                                   const QString& words, const QString& from_lang,
                                   const QString& to_lang) {
    Request request;
    request.ticket = ++lastTicket_;
    request.owner = &owner;
    request.account = account;
    request.words = words;
    request.from = from_lang;
    request.to = to_lang;
    qps_ = account.qps;
    queue_.push_back(std::move(request));
    return lastTicket_;
}

double TranslationTraffic::meanAnswerSeconds() const {
    if (recentAnswerSeconds_.empty()) return -1.0;
    return std::accumulate(recentAnswerSeconds_.begin(), recentAnswerSeconds_.end(), 0.0) /
           double(recentAnswerSeconds_.size());
}

// Requests out at once, each on a connection of its own over HTTP/1.1: as many as keep the
// account's rate with answers as slow as the slowest of the last few (a second before the
// first answer), and a quarter more for answers slower than that. The last few, not all: after
// many quick answers (a short text, a fast service) a slow one must widen the way at once.
int TranslationTraffic::connectionsWanted() const {
    const size_t lastFew = std::min<size_t>(recentAnswerSeconds_.size(), kAnswersForWidth);
    const double answerSeconds =
        lastFew == 0 ? 1.0
                     : *std::max_element(recentAnswerSeconds_.end() - std::ptrdiff_t(lastFew),
                                         recentAnswerSeconds_.end());
    const double wanted = std::ceil(qps_ * answerSeconds * 1.25) + 1;
    return int(std::clamp(wanted, 1.0, double(HttpTransfers::kMaxConnections)));
}

bool TranslationTraffic::hasRoom() const {
    const PaceClock::time_point now = PaceClock::now();
    const int wanted = connectionsWanted();
    // A request waiting for the connection that a warm-up opens for it waits for no slot; a
    // warm-up opened for requests still to come leaves none waiting.
    const auto due = std::max<std::ptrdiff_t>(
        0, std::count_if(queue_.begin(), queue_.end(), [&](const Request& request) {
               return request.notBefore <= now;
           }) - std::ptrdiff_t(warming_.size()));
    // Before the first answer has told that the account works, one more joins only when none
    // waits: a refusal that every request would meet is then met by few.
    if (recentAnswerSeconds_.empty()) return due == 0 && inFlight() < wanted;
    return due < wanted && inFlight() < wanted;
}

namespace {

// Servers close a connection that has been idle for some seconds; a request after such a pause
// opens the way again.
constexpr std::chrono::seconds kKeptConnectionIdle{5};

// The account's file in the data folder, one for each app ID and service address.
QString sharedPaceFilePath(const Settings& account) {
    const QString folder = account.data_dir.isEmpty()
                               ? userDataFolder() + QStringLiteral("/quenvaro")
                               : account.data_dir;
    return sharedPacePath(folder, account.appid, account.base_url);
}

// The address that a warm-up asks for: the root of the service's server, with a HEAD that no
// service counts as a request. None when the service itself lies at the root.
std::optional<QByteArray> warmUpAddress(const QString& baseUrl) {
    QUrl root(baseUrl);
    if (!root.isValid() || root.path().isEmpty() || root.path() == QLatin1String("/"))
        return std::nullopt;
    root.setPath(QStringLiteral("/"));
    root.setQuery(QString());
    root.setFragment(QString());
    return root.toEncoded();
}

}  // namespace

bool TranslationTraffic::Way::hasKept(PaceClock::time_point now) {
    free.erase(std::remove_if(
                   free.begin(), free.end(),
                   [&](PaceClock::time_point since) { return now - since > kKeptConnectionIdle; }),
               free.end());
    if (multiplexedUse && now - *multiplexedUse > kKeptConnectionIdle) multiplexedUse.reset();
    return multiplexedUse || !free.empty();
}

SharedPaceFile* TranslationTraffic::sharedPaceFile(const Settings& account) {
    const QString path = sharedPaceFilePath(account);
    auto found = sharedPaces_.find(path);
    if (found == sharedPaces_.end()) {
        QDir().mkpath(QFileInfo(path).path());
        // One object for each file: closing any descriptor of a file lets go of every lock of
        // the process on it.
        found = sharedPaces_.emplace(path, std::make_unique<SharedPaceFile>(path)).first;
    }
    return found->second->isOpen() ? found->second.get() : nullptr;
}

template <typename Change>
auto TranslationTraffic::withSharedPace(const Request& request, PaceClock::time_point now,
                                        Change change) {
    AccountPace& pace = accountPace();
    SharedPaceFile* const file = sharedPaceFile(request.account);
    if (!file) return change(pace);
    file->setSending(true);
    decltype(change(pace)) outcome{};
    bool changed = false;
    bool others = false;
    const bool shared = file->update(
        [&](SharedPaceRecord& record) {
            pace.adopt(record, now, file->presence());
            outcome = change(pace);
            changed = true;
            record = pace.record();
        },
        &others);
    if (!shared && !changed) return change(pace);
    bool& told = sharingTold_[sharedPaceFilePath(request.account)];
    if (others && !told)
        request.owner->paceChanged(sharingLine(pace.pacedQps(request.account.qps)));
    // A later sharing is told again.
    told = others;
    return outcome;
}

bool TranslationTraffic::keptFreeBy(const QString& address, PaceClock::time_point now,
                                    PaceClock::time_point by) const {
    const auto found = ways_.find(address);
    if (found == ways_.end()) return false;
    const std::optional<PaceClock::duration> trip = found->second.times.keptRoundTripTypical();
    if (!trip) return false;
    const std::optional<Transit> opening = found->second.times.newConnectionTransit();
    return std::any_of(inFlight_.begin(), inFlight_.end(), [&](const auto& entry) {
        const Request& out = entry.second;
        if (out.account.base_url != address) return false;
        const PaceClock::duration extra =
            out.newConnection && opening ? opening->latest : PaceClock::duration::zero();
        // One whose answer is overdue tells nothing of when it comes.
        const PaceClock::time_point expected = out.sent + *trip + extra;
        return expected >= now && expected <= by;
    });
}

std::optional<TranslationTraffic::Route> TranslationTraffic::route(const Request& request,
                                                                   PaceClock::time_point now) {
    const QString& address = request.account.base_url;
    const bool connecting = std::any_of(inFlight_.begin(), inFlight_.end(), [&](const auto& e) {
        return e.second.arrivalUnknown && e.second.account.base_url == address;
    });
    Way& connections = ways_[address];
    accountPace().setSpread(connections.times.spread());
    Route way;
    way.kept = connections.hasKept(now);
    if (way.kept) {
        // Its arrival could fall next to that of a request whose connection is still opening.
        if (connecting) return std::nullopt;
        return way;
    }
    const std::optional<Transit> opening = connections.times.newConnectionTransit();
    // A connection opened ahead comes free sooner than one opened now would: its opening began
    // before. One that takes longer than twice the cost, or than the first request's answer
    // before the cost is known, tells nothing of when it comes, and is not waited for.
    const bool warmUpComing = std::any_of(warming_.begin(), warming_.end(), [&](const auto& e) {
        return e.second.address == address &&
               (opening ? now - e.second.sent < 2 * opening->latest : connecting);
    });
    if (warmUpComing) return std::nullopt;
    if (!opening) {
        // A cost not yet measured: the first request opens its connection at once, and those
        // due beside it wait for connections opened ahead by warm-ups, which tell the cost,
        // and so the first one's arrival, long before its answer. Where no warm-up can be made,
        // new connections go a gap apart from their sends, each costing about as much as the
        // one before, and the requests on kept connections wait until the answers tell when
        // those arrived.
        if (connecting && !connections.warmUpsFail && warmUpAddress(address)) return std::nullopt;
        way.measured = false;
        return way;
    }
    way.transit = *opening;
    // A kept connection that comes free before the new one's request would arrive is sooner.
    const PaceClock::time_point arrival =
        std::max(now + opening->earliest, accountPace().nextSend(request.account.qps));
    if (keptFreeBy(address, now, arrival)) return std::nullopt;
    return way;
}

// The one place where a request meets the pace and the network, in that order: nothing goes out
// without a slot, and every attempt is signed anew.
bool TranslationTraffic::dispatch(Request& request, PaceClock::time_point now) {
    const std::optional<Route> way = route(request, now);
    if (!way || now < accountPace().nextSend(request.account.qps, way->transit)) return false;
    const Result<SignedRequest> signedOne =
        signedRequest(request.account, request.words, request.from, request.to);
    if (!signedOne) {
        unsendable_.push_back({request.owner, request.ticket, signedOne.error()});
        return true;
    }
    const bool taken = withSharedPace(request, now, [&](AccountPace& pace) {
        return pace.takeSlot(request.account.qps, now, way->transit, way->kept || way->measured);
    });
    if (!taken) return false;
    request.sent = now;
    request.newConnection = !way->kept;
    request.arrivalUnknown = !way->kept && !way->measured;
    Way& connections = ways_[request.account.base_url];
    if (connections.multiplexedUse)
        connections.multiplexedUse = now;
    else if (way->kept)
        connections.free.pop_back();
    request.owner->sending(request.ticket);
    const HttpTransfers::Id id = transfers_.start(signedOne->address, signedOne->form,
                                                  request.account.limits, request.account.ca_file);
    inFlight_.emplace(id, std::move(request));
    return true;
}

void TranslationTraffic::settle(Request request, const HttpOutcome& outcome,
                                PaceClock::time_point now) {
    AccountPace& pace = accountPace();
    TrafficListener& owner = *request.owner;
    const Attempt attempt = readAttempt(outcome);
    const double qps = request.account.qps;
    // A request on a connection of unmeasured cost arrived by its answer, and each one sent
    // after it on such a connection by as much later as it was sent.
    if (request.arrivalUnknown) {
        std::vector<PaceClock::time_point> arrivals{now};
        for (auto& entry : inFlight_) {
            Request& out = entry.second;
            if (!out.arrivalUnknown || out.account.base_url != request.account.base_url) continue;
            arrivals.push_back(now +
                               std::max(PaceClock::duration::zero(), out.sent - request.sent));
            out.arrivalUnknown = false;
        }
        withSharedPace(request, now, [&](AccountPace& shared) {
            shared.countArrivals(arrivals);
            return true;
        });
    }
    // An answer leaves its connection open for the next request, unless the server said it
    // closes it; a failure of the transfer closes it.
    Way& connections = ways_[request.account.base_url];
    pace.setSpread(connections.times.spread());
    if (outcome.failure == TransportFailure::None && !outcome.closing) {
        if (outcome.multiplexed)
            connections.multiplexedUse = now;
        else
            connections.free.push_back(now);
    }
    if (attempt.translation) {
        const PaceClock::duration trip = now - request.sent;
        if (request.newConnection)
            connections.times.newConnectionRoundTrip(trip);
        else
            connections.times.keptRoundTrip(trip, outcome.readAsItCame);
        boundConnectingArrivals(request.account.base_url, now);
        // Only a widened pace has anything to narrow; the record is not read for nothing.
        if (pace.widened())
            withSharedPace(request, now, [](AccountPace& shared) { return shared.answered(); });
        recentAnswerSeconds_.push_back(std::chrono::duration<double>(trip).count());
        if (recentAnswerSeconds_.size() > kAnswersForMean) recentAnswerSeconds_.pop_front();
        owner.answered(request.ticket, *attempt.translation);
        return;
    }
    if (isRateRefusal(attempt.failure)) {
        const bool slowed = withSharedPace(
            request, now, [&](AccountPace& shared) { return shared.refused(qps, now); });
        if (slowed) owner.paceChanged(slowedLine(pace.pacedQps(qps)));
    }
    if (request.retries >= kMaxRetries || !isRetried(attempt.failure)) {
        owner.failed(request.ticket, attempt.translation.error(), attempt.translation.errorCode());
        return;
    }
    ++request.retries;
    const std::chrono::milliseconds wait =
        retryWait(attempt.failure, request.retries, drawJitter(), pace.gap(qps));
    request.notBefore = now + wait;
    const quint64 ticket = request.ticket;
    const int retry = request.retries;
    // A retry keeps its place ahead of the requests handed in after it.
    const auto later = std::find_if(queue_.begin(), queue_.end(),
                                    [&](const Request& queued) { return queued.ticket > ticket; });
    queue_.insert(later, std::move(request));
    owner.retrying(ticket, attempt.failure, wait, retry);
}

void TranslationTraffic::boundConnectingArrivals(const QString& address,
                                                 PaceClock::time_point now) {
    const std::optional<Transit> opening = ways_[address].times.newConnectionTransit();
    if (!opening) return;
    std::vector<PaceClock::time_point> arrivals;
    const Request* told = nullptr;
    for (auto& entry : inFlight_) {
        Request& out = entry.second;
        if (!out.arrivalUnknown || out.account.base_url != address) continue;
        arrivals.push_back(out.sent + opening->latest);
        out.arrivalUnknown = false;
        told = &out;
    }
    if (told)
        withSharedPace(*told, now, [&](AccountPace& shared) {
            shared.countArrivals(arrivals);
            return true;
        });
}

void TranslationTraffic::warmAhead(PaceClock::time_point now) {
    // Per address: the requests out and those due whose slots come within a new connection's
    // cost, against the connections out, kept free and being opened.
    std::map<QString, int> wanted;
    std::map<QString, int> open;
    for (const auto& entry : inFlight_) {
        ++wanted[entry.second.account.base_url];
        ++open[entry.second.account.base_url];
    }
    for (const Request& request : queue_) {
        if (request.notBefore > now) continue;
        const QString& address = request.account.base_url;
        const std::optional<Transit> opening = ways_[address].times.newConnectionTransit();
        // Before the cost is known, every due request will want its connection.
        if (!opening || accountPace().nextSend(request.account.qps) <= now + opening->latest)
            ++wanted[address];
    }
    // What owners expect to have out soon: the connections are wanted before the requests.
    std::map<QString, const Settings*> accounts;
    std::map<QString, int> expected;
    for (const auto& [owner, guess] : expected_) {
        // Only while the owner's answers are out: a guess made before a failure must not open
        // connections for a request waiting to be tried again, which opens its own.
        const TrafficListener* const guessing = owner;
        if (std::none_of(inFlight_.begin(), inFlight_.end(),
                         [guessing](const auto& entry) { return entry.second.owner == guessing; }))
            continue;
        expected[guess.account.base_url] += guess.requests;
        accounts.emplace(guess.account.base_url, &guess.account);
    }
    for (const auto& [address, requests] : expected)
        wanted[address] = std::max(wanted[address], requests);
    for (const Request& request : queue_)
        accounts.emplace(request.account.base_url, &request.account);
    int total = 0;
    for (auto& [address, connections] : ways_) {
        connections.hasKept(now);
        const int idle = int(connections.free.size());
        open[address] += idle + connections.warming;
        // Idle connections to a service nothing is asked of any more take no room: the library
        // closes the oldest idle one when it needs another.
        total += open[address] - (wanted.count(address) ? 0 : idle);
    }
    int room = connectionsWanted() - total;
    for (const auto& [address, due] : wanted) {
        Way& connections = ways_[address];
        const std::optional<QByteArray> root = warmUpAddress(address);
        // One HTTP/2 connection carries every request.
        if (!root || connections.warmUpsFail || connections.multiplexedUse) continue;
        const auto account = accounts.find(address);
        if (account == accounts.end()) continue;
        for (int more = due - open[address]; more > 0 && room > 0; --more, --room) {
            const HttpTransfers::Id id =
                transfers_.warmUp(*root, account->second->limits, account->second->ca_file);
            warming_.emplace(id, WarmUp{address, now});
            ++connections.warming;
        }
    }
}

void TranslationTraffic::settleWarmUp(const WarmUp& warmUp, const HttpOutcome& outcome,
                                      PaceClock::time_point now) {
    Way& connections = ways_[warmUp.address];
    --connections.warming;
    // Any answer of the server's, whatever its status, opened the connection.
    if (!outcome.response || outcome.closing) {
        connections.warmUpsFail = true;
        return;
    }
    connections.times.warmUpRoundTrip(now - warmUp.sent);
    if (outcome.multiplexed)
        connections.multiplexedUse = now;
    else
        connections.free.push_back(now);
    boundConnectingArrivals(warmUp.address, now);
}

PaceClock::time_point TranslationTraffic::wakeUp(PaceClock::time_point now) {
    PaceClock::time_point next = now + kEventPassInterval;
    if (inFlight() >= connectionsWanted()) return next;
    for (const Request& request : queue_) {
        if (request.notBefore > now) {
            next = std::min(next, request.notBefore);
            continue;
        }
        // A request waiting for an answer is woken by it.
        const std::optional<Route> way = route(request, now);
        if (!way) continue;
        const PaceClock::time_point due = accountPace().nextSend(request.account.qps, way->transit);
        next = std::min(next, std::max(due, now));
    }
    return next;
}

void TranslationTraffic::sendDue(std::chrono::milliseconds patience) {
    sendDueAt(PaceClock::now());
    if (patience <= std::chrono::milliseconds::zero() || queue_.empty()) return;
    const PaceClock::time_point now = PaceClock::now();
    const PaceClock::time_point due = wakeUp(now);
    if (due - now > patience) return;
    std::this_thread::sleep_until(due);
    sendDueAt(PaceClock::now());
}

void TranslationTraffic::sendDueAt(PaceClock::time_point now) {
    // Stopped: nothing goes out, and the next turn tells the owners.
    if (waitsStopped()) return;
    // Sends in order: a request whose retry wait is not over lets the later ones go first.
    for (auto it = queue_.begin(); it != queue_.end() && inFlight() < connectionsWanted();) {
        if (it->notBefore > now) {
            ++it;
            continue;
        }
        Request request = std::move(*it);
        it = queue_.erase(it);
        if (!dispatch(request, now)) {
            it = queue_.insert(it, std::move(request));
            break;
        }
    }
    warmAhead(now);
}

// Drops every request, queued, out or unsendable, and tells each owner once; false when no
// stop has been asked for.
bool TranslationTraffic::answerStop() {
    if (!waitsStopped()) return false;
    std::vector<TrafficListener*> owners;
    const auto note = [&owners](TrafficListener* owner) {
        if (std::find(owners.begin(), owners.end(), owner) == owners.end()) owners.push_back(owner);
    };
    for (const Request& request : queue_) note(request.owner);
    for (const auto& [id, request] : inFlight_) note(request.owner);
    for (const Unsendable& request : unsendable_) note(request.owner);
    for (TrafficListener* owner : owners) abandon(*owner);
    // Nothing waits for the connections being opened.
    for (const auto& [id, warmUp] : warming_) {
        transfers_.abandon(id);
        --ways_[warmUp.address].warming;
    }
    warming_.clear();
    for (TrafficListener* owner : owners) owner->stopped();
    return true;
}

void TranslationTraffic::turn() {
    if (turning_) return;
    const QScopedValueRollback<bool> busy(turning_, true);
    if (answerStop()) {
        // Nothing to wait for; the pass lets what stopped the run be carried out.
        keepEventsTurning();
        return;
    }
    sendDueAt(PaceClock::now());
    PaceClock::time_point now = PaceClock::now();
    // Told after the queue has been gone through, one at a time from the list itself: an owner
    // told of a failure may abandon its other requests, these among them, and then be gone.
    while (!unsendable_.empty()) {
        const Unsendable request = unsendable_.front();
        unsendable_.erase(unsendable_.begin());
        request.owner->failed(request.ticket, request.reason, QString());
    }
    if (!inFlight_.empty() || !queue_.empty()) {
        const PaceClock::time_point deadline = wakeUp(now);
        if (inFlight_.empty() && warming_.empty())
            std::this_thread::sleep_until(deadline);
        else
            for (auto& [id, outcome] : transfers_.wait(deadline)) {
                if (const auto warm = warming_.find(id); warm != warming_.end()) {
                    const WarmUp warmUp = warm->second;
                    warming_.erase(warm);
                    settleWarmUp(warmUp, outcome, PaceClock::now());
                    continue;
                }
                const auto found = inFlight_.find(id);
                if (found == inFlight_.end()) continue;
                Request request = std::move(found->second);
                inFlight_.erase(found);
                now = PaceClock::now();
                // An owner told of one answer may abandon its other requests, and an owner told
                // of its last one may be gone before the next: each is looked up when its turn
                // comes.
                settle(std::move(request), outcome, now);
            }
    }
    // A process with nothing to send holds no part of the shared pace.
    if (inFlight_.empty() && queue_.empty())
        for (auto& entry : sharedPaces_) entry.second->setSending(false);
    const PaceClock::time_point before = PaceClock::now();
    keepEventsTurning();
    transfers_.spentInEventPasses(PaceClock::now() - before);
    // A stop pressed in the pass is answered before the caller looks again.
    answerStop();
}

std::vector<quint64> TranslationTraffic::withdraw(TrafficListener& owner) {
    std::vector<quint64> tickets;
    for (auto it = queue_.begin(); it != queue_.end();) {
        if (it->owner == &owner) {
            tickets.push_back(it->ticket);
            it = queue_.erase(it);
        } else {
            ++it;
        }
    }
    return tickets;
}

void TranslationTraffic::abandon(TrafficListener& owner) {
    queue_.erase(std::remove_if(queue_.begin(), queue_.end(),
                                [&](const Request& request) { return request.owner == &owner; }),
                 queue_.end());
    // An owner may go right after this: nothing of its own may be told to it later.
    unsendable_.erase(
        std::remove_if(unsendable_.begin(), unsendable_.end(),
                       [&](const Unsendable& entry) { return entry.owner == &owner; }),
        unsendable_.end());
    expected_.erase(&owner);
    for (auto it = inFlight_.begin(); it != inFlight_.end();) {
        if (it->second.owner == &owner) {
            transfers_.abandon(it->first);
            it = inFlight_.erase(it);
        } else {
            ++it;
        }
    }
}

void TranslationTraffic::expect(TrafficListener& owner, const Settings& account, int requests) {
    if (requests <= 0) {
        expected_.erase(&owner);
        return;
    }
    expected_[&owner] = Expected{account, requests};
}

}  // namespace quenvaro
