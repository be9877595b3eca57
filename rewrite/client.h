#pragma once

#include <QByteArray>
#include <QString>
#include <chrono>
#include <optional>

#include "platform/http.h"
#include "platform/result.h"
#include "rewrite/pace.h"

namespace quenvaro {

struct Settings;

// Percent-encoding of UTF-8 bytes: A-Z a-z 0-9 _ . - ~ stay, the space becomes "+",
// every other byte becomes %XX in upper-case hexadecimal.
QByteArray formEncode(const QByteArray& utf8);

// MD5 of the bytes, as 32 lower-case hexadecimal digits.
QByteArray md5Hex(const QByteArray& bytes);

// A fresh salt, uniform over 32768..65536, both ends included.
int drawSalt();

// The six fields of a signed request for one translation, form-encoded in their fixed order:
// the query of a GET, or the body of a POST. The sign covers exactly the UTF-8 bytes that go,
// encoded, into q.
QByteArray requestFields(const QString& appid, const QString& appseceret, const QString& words,
                         const QString& from_lang, const QString& to_lang, int salt);

// The signed request address for one translation: base_url, "?" and the fields.
QByteArray requestUrl(const QString& base_url, const QString& appid, const QString& appseceret,
                      const QString& words, const QString& from_lang, const QString& to_lang,
                      int salt);

// The translated text of one answer: every trans_result[].dst, joined by line feeds.
Result<QString> readTranslationAnswer(const QString& answerText);

// The longest request address that goes as a GET; a longer request goes as a POST.
constexpr int kMaxGetAddressBytes = 4096;

// One signed request, ready for the network: a GET of the address, or with a form a POST of
// its fields to it.
struct SignedRequest {
    QByteArray address;
    std::optional<QByteArray> form;
};

// The request for one translation with a fresh salt: a GET while its address takes at most
// kMaxGetAddressBytes and a POST of the same fields beyond that; a failure for a text that
// cannot be sent at all.
Result<SignedRequest> signedRequest(const Settings& configured, const QString& words,
                                    const QString& from_lang, const QString& to_lang);

// One attempt's answer read: its translation, or the reason and what may mend it.
struct Attempt {
    Result<QString> translation;
    AttemptFailure failure;
};
Attempt readAttempt(const HttpOutcome& outcome);

// Uniform over 0..1, for spreading the waits before retries.
double drawJitter();

// Fetches one request address and reads its answer, whatever the status code.
Result<QString> parse(const QByteArray& url);

}  // namespace quenvaro
