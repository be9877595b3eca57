#include "store/ledger.h"

#include <QHash>
#include <QLocale>
#include <QPair>
#include <QSqlQuery>
#include <QVariant>
#include <chrono>

#include "platform/settings.h"
#include "store/database.h"

namespace quenvaro {
namespace {

// The service's month turns at midnight in Beijing, which keeps no summer time.
constexpr int kChinaOffsetSeconds = 8 * 60 * 60;

// Characters of a text in each language for one character of the same text in Chinese, before
// this computer has answers of its own for a pair: what machine translations of news and
// office prose come to, near enough for an estimate.
struct UsualLength {
    const char* code;
    double perChineseCharacter;
};
constexpr UsualLength kUsualLengths[] = {
    {"zh", 1.0}, {"en", 3.0}, {"de", 3.5},  {"jp", 1.4},  {"pt", 3.2},
    {"it", 3.3}, {"pl", 3.2}, {"bul", 3.1}, {"est", 3.0},
};
// Below this many characters of past answers for a pair, the usual lengths are the better guess.
constexpr qint64 kEnoughForOwnRatio = 200;

double usualLength(const QString& code) {
    for (const UsualLength& entry : kUsualLengths)
        if (code == QLatin1String(entry.code)) return entry.perChineseCharacter;
    return 3.0;
}

// The counts not yet written, by app ID and the month they were made in, and the lengths by pair
// of languages.
struct PendingCount {
    qint64 sent = 0;
    qint64 reused = 0;
};
QHash<QPair<QString, QString>, PendingCount>& pendingCounts() {
    static QHash<QPair<QString, QString>, PendingCount> pending;
    return pending;
}
struct PendingLengths {
    qint64 in = 0;
    qint64 out = 0;
};
QHash<QPair<QString, QString>, PendingLengths>& pendingLengths() {
    static QHash<QPair<QString, QString>, PendingLengths> pending;
    return pending;
}

// A process killed in the middle of a run loses at most this much of its count.
constexpr std::chrono::seconds kCountsWrittenEvery{1};

std::chrono::steady_clock::time_point& lastWritten() {
    static std::chrono::steady_clock::time_point written = std::chrono::steady_clock::now();
    return written;
}

bool noteLengthsWithin(const QString& from, const QString& to, qint64 charactersIn,
                       qint64 charactersOut) {
    QSqlQuery* note = statement(
        "INSERT INTO lengths (source, target, chars_in, chars_out) VALUES (?, ?, ?, ?)"
        " ON CONFLICT (source, target) DO UPDATE SET chars_in = chars_in + excluded.chars_in,"
        " chars_out = chars_out + excluded.chars_out");
    if (!note) return false;
    note->addBindValue(from);
    note->addBindValue(to);
    note->addBindValue(charactersIn);
    note->addBindValue(charactersOut);
    return execute(*note);
}

// Adds to the month's row of the app ID, inside a write under way.
bool addToMonth(const QString& appid, const QString& month, qint64 sent, qint64 reused) {
    QSqlQuery* add = statement(
        "INSERT INTO ledger (appid, month, sent, reused) VALUES (?, ?, ?, ?)"
        " ON CONFLICT (appid, month) DO UPDATE SET sent = sent + excluded.sent,"
        " reused = reused + excluded.reused");
    if (!add) return false;
    add->addBindValue(appid);
    add->addBindValue(month);
    add->addBindValue(sent);
    add->addBindValue(reused);
    return execute(*add);
}

}  // namespace

QString chinaMonth(const QDateTime& moment) {
    return moment.toUTC().addSecs(kChinaOffsetSeconds).toString(QStringLiteral("yyyy-MM"));
}

// A month whose count went with a damaged file has a row of no app ID in the new one.
MonthCount monthCount(const QString& appid) {
    MonthCount count;
    QSqlQuery* query =
        statement("SELECT appid, sent, reused FROM ledger WHERE appid IN (?, '') AND month = ?");
    if (!query) return count;
    query->addBindValue(appid);
    query->addBindValue(chinaMonth(storeNow()));
    if (execute(*query))
        while (query->next()) {
            if (query->value(0).toString().isEmpty()) {
                count.known = false;
                continue;
            }
            count.sent = query->value(1).toLongLong();
            count.reused = query->value(2).toLongLong();
        }
    query->finish();
    const PendingCount pending = pendingCounts().value(qMakePair(appid, chinaMonth(storeNow())));
    count.sent += pending.sent;
    count.reused += pending.reused;
    return count;
}

// An empty text, not a null one, which the column refuses.
void noteMonthCountLost() { addToMonth(QStringLiteral(""), chinaMonth(storeNow()), 0, 0); }

void countSent(const QString& appid, qint64 characters, const QString& from, const QString& to,
               qint64 answerCharacters) {
    pendingCounts()[qMakePair(appid, chinaMonth(storeNow()))].sent += characters;
    PendingLengths& lengths = pendingLengths()[qMakePair(from, to)];
    lengths.in += characters;
    lengths.out += answerCharacters;
    if (std::chrono::steady_clock::now() - lastWritten() >= kCountsWrittenEvery) flushLedger();
}

void countReused(const QString& appid, qint64 characters) {
    pendingCounts()[qMakePair(appid, chinaMonth(storeNow()))].reused += characters;
}

void flushLedger() {
    lastWritten() = std::chrono::steady_clock::now();
    if (pendingCounts().isEmpty() && pendingLengths().isEmpty()) return;
    WriteTransaction write;
    if (!write.began()) return;
    bool written = true;
    for (auto entry = pendingCounts().cbegin(); entry != pendingCounts().cend(); ++entry)
        written = addToMonth(entry.key().first, entry.key().second, entry.value().sent,
                             entry.value().reused) &&
                  written;
    for (auto entry = pendingLengths().cbegin(); entry != pendingLengths().cend(); ++entry)
        written = noteLengthsWithin(entry.key().first, entry.key().second, entry.value().in,
                                    entry.value().out) &&
                  written;
    // Kept for the next try when the write failed: the count is what the allowance is told from.
    if (!written || !write.commit()) return;
    pendingCounts().clear();
    pendingLengths().clear();
}

PlaceholderRecord& PlaceholderRecord::operator+=(const PlaceholderRecord& other) {
    sent += other.sent;
    lost += other.lost;
    recovered += other.recovered;
    return *this;
}

void notePlaceholders(const QString& from, const QString& to, int form,
                      const PlaceholderRecord& record) {
    if (record.sent == 0 && record.lost == 0 && record.recovered == 0) return;
    QSqlQuery* note = statement(
        "INSERT INTO placeholders (source, target, form, sent, lost, recovered)"
        " VALUES (?, ?, ?, ?, ?, ?) ON CONFLICT (source, target, form) DO UPDATE SET"
        " sent = sent + excluded.sent, lost = lost + excluded.lost,"
        " recovered = recovered + excluded.recovered");
    if (!note) return;
    note->addBindValue(from);
    note->addBindValue(to);
    note->addBindValue(form);
    note->addBindValue(record.sent);
    note->addBindValue(record.lost);
    note->addBindValue(record.recovered);
    execute(*note);
}

PlaceholderRecord placeholderRecord(const QString& from, const QString& to, int form) {
    PlaceholderRecord record;
    QSqlQuery* query = statement(
        "SELECT sent, lost, recovered FROM placeholders WHERE source = ? AND target = ? AND form = "
        "?");
    if (!query) return record;
    query->addBindValue(from);
    query->addBindValue(to);
    query->addBindValue(form);
    if (execute(*query) && query->next())
        record = PlaceholderRecord{query->value(0).toLongLong(), query->value(1).toLongLong(),
                                   query->value(2).toLongLong()};
    query->finish();
    return record;
}

QString placeholderLine() {
    PlaceholderRecord total;
    if (QSqlQuery* query =
            statement("SELECT sum(sent), sum(lost), sum(recovered) FROM placeholders")) {
        if (execute(*query) && query->next())
            total = PlaceholderRecord{query->value(0).toLongLong(), query->value(1).toLongLong(),
                                      query->value(2).toLongLong()};
        query->finish();
    }
    if (total.sent == 0) return QString();
    return QStringLiteral("受保护内容的占位符：已发送 %1 个，丢失 %2 个，换另一种形式后保住 %3 个")
        .arg(groupedCount(total.sent), groupedCount(total.lost), groupedCount(total.recovered));
}

double lengthRatio(const QString& from, const QString& to) {
    if (QSqlQuery* query =
            statement("SELECT chars_in, chars_out FROM lengths WHERE source = ? AND target = ?")) {
        query->addBindValue(from);
        query->addBindValue(to);
        qint64 in = 0;
        qint64 out = 0;
        if (execute(*query) && query->next()) {
            in = query->value(0).toLongLong();
            out = query->value(1).toLongLong();
        }
        query->finish();
        const PendingLengths pending = pendingLengths().value(qMakePair(from, to));
        in += pending.in;
        out += pending.out;
        if (in >= kEnoughForOwnRatio) return double(out) / double(in);
    }
    return usualLength(to) / usualLength(from);
}

QString groupedCount(qint64 number) { return QLocale(QLocale::English).toString(number); }

QString monthLine(const QString& appid) {
    const MonthCount count = monthCount(appid);
    if (!count.known) return QString::fromUtf8(kMonthCountUnknown);
    const Settings& configured = settings();
    const QString tier = configured.free_chars == tierFreeCharacters(configured.tier)
                             ? tierChineseName(configured.tier)
                             : QString();
    return QStringLiteral("本月本机已提交 %1 字符（%2每月免费 %3）")
        .arg(groupedCount(count.sent), tier, groupedCount(configured.free_chars));
}

}  // namespace quenvaro
