// Any text the user can paste, as UTF-16 code units (lone surrogates and NUL included), turned
// into a request address: six fields in their order, and a sign over exactly the bytes in q.
#include <QByteArray>
#include <QCryptographicHash>
#include <QList>
#include <QRegularExpression>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "fuzz_check.h"
#include "rewrite/client.h"

namespace {

const QByteArray kBaseUrl("http://127.0.0.1:8/api/trans/vip/translate");
const QByteArray kAppid("20261218000000001");
const QByteArray kSecret("StandinSecretKey0000");
const QByteArray kFrom("zh");
const QByteArray kTo("en");
constexpr int kSalt = 40000;
const char* const kFieldNames[] = {"q", "from", "to", "appid", "salt", "sign"};

// Only unreserved characters, "+" and %XX with upper-case digits may appear in q.
bool isFormEncoded(const QByteArray& field) {
    static const QRegularExpression formEncoded(
        QStringLiteral("\\A(?:[A-Za-z0-9_.~+-]|%[0-9A-F]{2})*\\z"));
    return formEncoded.match(QString::fromLatin1(field)).hasMatch();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using quenvaro::fuzz::require;
    QString words(int(size / 2), Qt::Uninitialized);
    std::memcpy(words.data(), data, size_t(words.size()) * sizeof(QChar));

    const QByteArray url = quenvaro::requestUrl(
        QString::fromLatin1(kBaseUrl), QString::fromLatin1(kAppid), QString::fromLatin1(kSecret),
        words, QString::fromLatin1(kFrom), QString::fromLatin1(kTo), kSalt);

    const QByteArray prefix = kBaseUrl + '?';
    require(url.startsWith(prefix), "the address is the base address and a query");
    const QList<QByteArray> fields = url.mid(prefix.size()).split('&');
    require(fields.size() == 6, "the query has exactly six fields");
    QList<QByteArray> values;
    for (int i = 0; i < fields.size(); ++i) {
        const QByteArray& field = fields[i];
        const int equals = field.indexOf('=');
        require(equals >= 0 && field.left(equals) == kFieldNames[i],
                "the fields come as q, from, to, appid, salt, sign");
        require(field.indexOf('=', equals + 1) < 0, "no field value holds an \"=\"");
        values << field.mid(equals + 1);
    }
    require(values[1] == kFrom && values[2] == kTo && values[3] == kAppid &&
                values[4] == QByteArray::number(kSalt),
            "from, to, appid and salt go out as given");
    require(isFormEncoded(values[0]), "q holds only unreserved characters, \"+\" and %XX");

    QByteArray q = values[0];
    const QByteArray sentBytes = QByteArray::fromPercentEncoding(q.replace('+', ' '));
    require(sentBytes == words.toUtf8(), "q carries the text's UTF-8 bytes");
    // Computed here on its own, so a fault in the program's MD5 helper shows too.
    const QByteArray expectedSign =
        QCryptographicHash::hash(kAppid + sentBytes + QByteArray::number(kSalt) + kSecret,
                                 QCryptographicHash::Md5)
            .toHex();
    require(values[5] == expectedSign, "the sign covers exactly the bytes in q");
    return 0;
}
