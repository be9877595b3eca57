#include "rewrite/traffic.h"

#include <QScopedValueRollback>
#include <algorithm>
#include <cmath>
#include <thread>
#include <vector>

#include "platform/events.h"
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
    return answers_ == 0 ? -1.0 : answerSecondsTotal_ / answers_;
}

// Requests out at once, each on a connection of its own over HTTP/1.1: as many as keep the
// account's rate with answers as slow as those measured so far (a second before the first
// answer), and a quarter more for answers slower than that.
int TranslationTraffic::connectionsWanted() const {
    const double answerSeconds = answers_ == 0 ? 1.0 : meanAnswerSeconds();
    const double wanted = std::ceil(qps_ * answerSeconds * 1.25) + 1;
    return int(std::clamp(wanted, 1.0, double(HttpTransfers::kMaxConnections)));
}

bool TranslationTraffic::hasRoom() const {
    const PaceClock::time_point now = PaceClock::now();
    for (const Request& request : queue_)
        if (request.notBefore <= now) return false;
    return inFlight() < connectionsWanted();
}

// The one place where a request meets the pace and the network, in that order: nothing goes out
// without a slot, and every attempt is signed anew.
bool TranslationTraffic::dispatch(Request& request, PaceClock::time_point now) {
    if (now < accountPace().nextSlot(request.account.qps)) return false;
    const Result<SignedRequest> signedOne =
        signedRequest(request.account, request.words, request.from, request.to);
    if (!signedOne) {
        unsendable_.push_back({request.owner, request.ticket, signedOne.error()});
        return true;
    }
    if (!accountPace().takeSlot(request.account.qps, now)) return false;
    request.sent = now;
    // Servers close a connection that has been idle for some seconds; a request after such a
    // pause, like the first, opens the way again (name lookup, handshakes, a proxy connecting
    // onwards). Requests sent while it is out are counted from their sends as any other: each of
    // them counted from its own answer would hold every next step of a long text back by a gap.
    constexpr std::chrono::seconds kKeptConnectionIdle{5};
    const auto answered = lastAnswer_.find(request.account.base_url);
    const bool wayOut = std::any_of(inFlight_.begin(), inFlight_.end(), [&](const auto& entry) {
        return entry.second.account.base_url == request.account.base_url;
    });
    request.cold =
        !wayOut && (answered == lastAnswer_.end() || now - answered->second > kKeptConnectionIdle);
    request.owner->sending(request.ticket);
    const HttpTransfers::Id id = transfers_.start(signedOne->address, signedOne->form,
                                                  request.account.limits, request.account.ca_file);
    inFlight_.emplace(id, std::move(request));
    return true;
}

void TranslationTraffic::settle(Request request, const Attempt& attempt,
                                PaceClock::time_point now) {
    AccountPace& pace = accountPace();
    TrafficListener& owner = *request.owner;
    // A request that opened a connection reached the service after an unknown time (name
    // lookup, handshakes, a proxy connecting onwards): only its answer bounds its arrival, and
    // the next request is counted from there.
    if (request.cold) pace.countFrom(now);
    if (!attempt.translation) lastAnswer_.erase(request.account.base_url);
    if (attempt.translation) {
        lastAnswer_[request.account.base_url] = now;
        pace.answered();
        answerSecondsTotal_ += std::chrono::duration<double>(now - request.sent).count();
        ++answers_;
        owner.answered(request.ticket, *attempt.translation);
        return;
    }
    if (isRateRefusal(attempt.failure)) pace.refused(request.account.qps, now);
    if (request.retries >= kMaxRetries || !isRetried(attempt.failure)) {
        owner.failed(request.ticket, attempt.translation.error(), attempt.translation.errorCode());
        return;
    }
    ++request.retries;
    const std::chrono::milliseconds wait =
        retryWait(attempt.failure, request.retries, drawJitter());
    request.notBefore = now + wait;
    const quint64 ticket = request.ticket;
    const int retry = request.retries;
    // A retry keeps its place ahead of the requests handed in after it.
    const auto later = std::find_if(queue_.begin(), queue_.end(),
                                    [&](const Request& queued) { return queued.ticket > ticket; });
    queue_.insert(later, std::move(request));
    owner.retrying(ticket, attempt.failure, wait, retry);
}

PaceClock::time_point TranslationTraffic::wakeUp(PaceClock::time_point now) const {
    PaceClock::time_point next = now + kEventPassInterval;
    if (inFlight() >= connectionsWanted()) return next;
    for (const Request& request : queue_) {
        const PaceClock::time_point due =
            std::max(request.notBefore, accountPace().nextSlot(request.account.qps));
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
        if (inFlight_.empty())
            std::this_thread::sleep_until(deadline);
        else
            for (auto& [id, outcome] : transfers_.wait(deadline)) {
                const auto found = inFlight_.find(id);
                if (found == inFlight_.end()) continue;
                Request request = std::move(found->second);
                inFlight_.erase(found);
                now = PaceClock::now();
                // An owner told of one answer may abandon its other requests, and an owner told
                // of its last one may be gone before the next: each is looked up when its turn
                // comes.
                settle(std::move(request), readAttempt(outcome), now);
            }
    }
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
    for (auto it = inFlight_.begin(); it != inFlight_.end();) {
        if (it->second.owner == &owner) {
            transfers_.abandon(it->first);
            it = inFlight_.erase(it);
        } else {
            ++it;
        }
    }
}

}  // namespace quenvaro
