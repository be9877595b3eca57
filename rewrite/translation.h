#pragma once

#include <QString>
#include <chrono>
#include <functional>
#include <optional>

#include "platform/result.h"
#include "platform/settings.h"
#include "rewrite/traffic.h"

namespace quenvaro {

// One text translated through the traffic, as a run's pieces are: the same pace, retries and
// stop. The account dialog's test sends what the user typed this way.
class Translation : public TrafficListener {
  public:
    Translation(TranslationTraffic& traffic, const Settings& account, const QString& words,
                const QString& from_lang, const QString& to_lang);
    ~Translation() override;
    Translation(const Translation&) = delete;
    Translation& operator=(const Translation&) = delete;

    // Told before the wait of each retry: why the attempt failed, the wait and the retry's number.
    std::function<void(const AttemptFailure&, std::chrono::milliseconds wait, int retry)> onRetry;

    // Hands the text to the traffic and turns it until the answer, a failure, a stop or
    // abandon(). Asked for from an event pass of a turn under way, it fails at once: the turn
    // that would carry it is the one below on the stack.
    Result<QString> run();
    // Gives the translation up at once, in whatever wait it is: run() returns within the pass.
    void abandon();

    void answered(quint64 ticket, const QString& translation) override;
    void failed(quint64 ticket, const QString& reason, const QString& errorCode) override;
    void retrying(quint64 ticket, const AttemptFailure& failure, std::chrono::milliseconds wait,
                  int retry) override;
    void stopped() override;

  private:
    TranslationTraffic& traffic_;
    const Settings account_;
    const QString words_;
    const QString from_;
    const QString to_;
    std::optional<Result<QString>> result_;
};

// Translates one text with the configured account, as Translation does.
Result<QString> translate(const QString& words, const QString& from_lang, const QString& to_lang);

}  // namespace quenvaro
