#pragma once

#include <QByteArray>
#include <QString>

#include "platform/result.h"

namespace quenvaro {

class HttpClient;
struct Settings;

// Percent-encoding of UTF-8 bytes: A-Z a-z 0-9 _ . - ~ stay, the space becomes "+",
// every other byte becomes %XX in upper-case hexadecimal.
QByteArray formEncode(const QByteArray& utf8);

// MD5 of the bytes, as 32 lower-case hexadecimal digits.
QByteArray md5Hex(const QByteArray& bytes);

// A fresh salt, uniform over 32768..65536, both ends included.
int drawSalt();

// The signed request address for one translation. The sign covers exactly the UTF-8 bytes
// that go, encoded, into q.
QByteArray requestUrl(const QString& base_url, const QString& appid, const QString& appseceret,
                      const QString& words, const QString& from_lang, const QString& to_lang,
                      int salt);

// The translated text of one answer: every trans_result[].dst, joined by line feeds.
Result<QString> readTranslationAnswer(const QString& answerText);

// Fetches one request address and reads its answer, whatever the status code.
Result<QString> parse(const QByteArray& url);

// Translates one text with the configured account: one paced, signed GET.
Result<QString> translate(const QString& words, const QString& from_lang, const QString& to_lang);

// The same with the given account and addresses, through the given connection; paced with every
// other request of the program. The account dialog's test sends what the user typed this way,
// on a connection of its own.
Result<QString> translateWith(const Settings& configured, HttpClient& connection,
                              const QString& words, const QString& from_lang,
                              const QString& to_lang);

}  // namespace quenvaro
