#include "store/answers.h"

#include <QCryptographicHash>
#include <QSqlQuery>
#include <QVariant>

#include "platform/settings.h"
#include "store/database.h"
#include "store/ledger.h"

namespace quenvaro {
namespace {

constexpr qint64 kSecondsPerDay = 24 * 60 * 60;

// The index holds a digest rather than the texts, which run to thousands of characters, and
// only of the text's length, beginning and end: a digest of every character of every piece of
// every hop would cost a rerun more than the rest of it. Texts that differ only in their middle
// share a key, so a look-up compares the text itself among the rows of its key. The fields go
// in with their lengths, so that no two keys run together.
constexpr int kDigestedEnds = 256;

QByteArray answerKey(const QString& service, const QString& from, const QString& to,
                     const QString& text) {
    QCryptographicHash hash(QCryptographicHash::Sha1);
    const QString ends = text.size() <= 2 * kDigestedEnds
                             ? text
                             : text.left(kDigestedEnds) + text.right(kDigestedEnds);
    for (const QString* field : {&service, &from, &to, &ends}) {
        hash.addData(QByteArray::number(field->size()) + ':');
        hash.addData(reinterpret_cast<const char*>(field->utf16()), field->size() * 2);
    }
    hash.addData(QByteArray::number(text.size()));
    return hash.result();
}

qint64 oldestUsable() {
    return storeNow().toSecsSinceEpoch() - qint64(settings().store_days) * kSecondsPerDay;
}

}  // namespace

std::optional<QString> keptAnswer(const QString& service, const QString& from, const QString& to,
                                  const QString& text) {
    if (!settings().store) return std::nullopt;
    QSqlQuery* query = statement("SELECT answer, text FROM answers WHERE key = ? AND kept_at >= ?");
    if (!query) return std::nullopt;
    query->addBindValue(answerKey(service, from, to, text));
    query->addBindValue(oldestUsable());
    std::optional<QString> answer;
    if (execute(*query))
        while (!answer && query->next())
            if (query->value(1).toString() == text) answer = query->value(0).toString();
    query->finish();
    return answer;
}

namespace {

// One answer in its row, replacing one kept before for the same text; false when the write
// failed.
bool keepRow(const QString& service, const QString& from, const QString& to, const QString& text,
             const QString& answer) {
    const QByteArray key = answerKey(service, from, to, text);
    QSqlQuery* earlier = statement("DELETE FROM answers WHERE key = ? AND text = ?");
    if (!earlier) return false;
    earlier->addBindValue(key);
    earlier->addBindValue(text);
    if (!execute(*earlier)) return false;
    QSqlQuery* insert = statement(
        "INSERT INTO answers (key, service, source, target, text, answer, kept_at, bytes)"
        " VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
    if (!insert) return false;
    insert->addBindValue(key);
    insert->addBindValue(service);
    insert->addBindValue(from);
    insert->addBindValue(to);
    insert->addBindValue(text);
    insert->addBindValue(answer);
    insert->addBindValue(storeNow().toSecsSinceEpoch());
    // What the row takes on disk, near enough: its texts in UTF-16 and the key.
    insert->addBindValue(
        qint64(2 * (service.size() + text.size() + answer.size()) + key.size() + 32));
    return execute(*insert);
}

}  // namespace

void keepAnswer(const QString& service, const QString& appid, const QString& from,
                const QString& to, const QString& text, const QString& answer,
                qint64 textCharacters, qint64 answerCharacters) {
    countSent(appid, textCharacters, from, to, answerCharacters);
    if (!settings().store) return;
    WriteTransaction write;
    if (!write.began()) return;
    if (keepRow(service, from, to, text, answer)) write.commit();
}

void keepLineAnswers(const QString& service, const QString& from, const QString& to,
                     const QStringList& texts, const QStringList& answers) {
    if (!settings().store || texts.isEmpty() || texts.size() != answers.size()) return;
    WriteTransaction write;
    if (!write.began()) return;
    for (int line = 0; line < texts.size(); ++line)
        if (!keepRow(service, from, to, texts[line], answers[line])) return;
    write.commit();
}

void pruneAnswers() {
    QSqlQuery* expired = statement("DELETE FROM answers WHERE kept_at < ?");
    if (!expired) return;
    expired->addBindValue(oldestUsable());
    execute(*expired);
    QSqlQuery* total = statement("SELECT coalesce(sum(bytes), 0) FROM answers");
    if (!total) return;
    const qint64 limit = qint64(settings().store_mb) * 1000 * 1000;
    const bool over = execute(*total) && total->next() && total->value(0).toLongLong() > limit;
    total->finish();
    if (!over) return;
    QSqlQuery* oldest = statement(
        "DELETE FROM answers WHERE id IN (SELECT id FROM (SELECT id, sum(bytes) OVER"
        " (ORDER BY kept_at DESC, id DESC) AS newer FROM answers) WHERE newer > ?)");
    if (!oldest) return;
    oldest->addBindValue(limit);
    execute(*oldest);
    if (QSqlQuery* vacuum = statement("PRAGMA incremental_vacuum")) {
        execute(*vacuum);
        while (vacuum->next()) {
        }
        vacuum->finish();
    }
}

std::optional<int> clearAnswers() {
    QSqlQuery* clear = statement("DELETE FROM answers");
    if (!clear || !execute(*clear)) return std::nullopt;
    const int removed = clear->numRowsAffected();
    if (QSqlQuery* vacuum = statement("PRAGMA incremental_vacuum")) {
        execute(*vacuum);
        while (vacuum->next()) {
        }
        vacuum->finish();
    }
    return removed;
}

}  // namespace quenvaro
