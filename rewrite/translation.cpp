/*
 * Turns the callback-driven traffic into one blocking call: run() submits the text with this
 * object as the listener, then turns the traffic until a callback or abandon() fills result_,
 * which ends the loop.
 */
#include "rewrite/translation.h"

#include <memory>

namespace quenvaro {
namespace {

QString givenUp() { return QStringLiteral("请求已放弃（已停止）"); }

}  // namespace

// The traffic is held by reference and must outlive this object, whose destructor still calls it;
// the account and the texts are copies.
Translation::Translation(TranslationTraffic& traffic, const Settings& account, const QString& words,
                         const QString& from_lang, const QString& to_lang)
    : traffic_(traffic), account_(account), words_(words), from_(from_lang), to_(to_lang) {}

Translation::~Translation() { traffic_.abandon(*this); }

Result<QString> Translation::run() {
    if (traffic_.turning())
        return Result<QString>::failure(QStringLiteral("上一次翻译尚未结束，不能同时开始新的翻译"));
    traffic_.submit(*this, account_, words_, from_, to_);
    while (!result_) traffic_.turn();
    // result_ stays set after this, so one object serves one run.
    return *result_;
}

void Translation::abandon() {
    traffic_.abandon(*this);
    if (!result_) result_ = Result<QString>::failure(givenUp());
}

void Translation::answered(quint64, const QString& translation) {
    result_ = Result<QString>::success(translation);
}

void Translation::failed(quint64, const QString& reason, const QString& errorCode) {
    result_ = Result<QString>::failure(reason, errorCode);
}

void Translation::retrying(quint64, const AttemptFailure& failure, std::chrono::milliseconds wait,
                           int retry) {
    if (onRetry) onRetry(failure, wait, retry);
}

void Translation::stopped() {
    // An answer or failure that came before the stop is kept, as in abandon(); only an empty
    // result_ becomes the given-up failure.
    if (!result_) result_ = Result<QString>::failure(givenUp());
}

Result<QString> translate(const QString& words, const QString& from_lang, const QString& to_lang) {
    // The turns run event passes, in which the settings may be read anew; the account is a copy.
    Translation translation(translationTraffic(), settings(), words, from_lang, to_lang);
    return translation.run();
}

}  // namespace quenvaro
