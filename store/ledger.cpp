#include "store/ledger.h"

#include <QHash>
#include <QLocale>
#include <QSqlQuery>
#include <QVariant>

#include "platform/settings.h"
#include "rewrite/levels.h"
#include "rewrite/pieces.h"
#include "rewrite/protect.h"
#include "store/answers.h"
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

QHash<QString, qint64>& pendingReused() {
    static QHash<QString, qint64> pending;
    return pending;
}

// Adds to the current month's row of the app ID, inside a write under way.
bool addToMonth(const QString& appid, qint64 sent, qint64 reused) {
    QSqlQuery* add = statement(
        "INSERT INTO ledger (appid, month, sent, reused) VALUES (?, ?, ?, ?)"
        " ON CONFLICT (appid, month) DO UPDATE SET sent = sent + excluded.sent,"
        " reused = reused + excluded.reused");
    if (!add) return false;
    add->addBindValue(appid);
    add->addBindValue(chinaMonth(storeNow()));
    add->addBindValue(sent);
    add->addBindValue(reused);
    return execute(*add);
}

}  // namespace

QString chinaMonth(const QDateTime& moment) {
    return moment.toUTC().addSecs(kChinaOffsetSeconds).toString(QStringLiteral("yyyy-MM"));
}

MonthCount monthCount(const QString& appid) {
    MonthCount count;
    QSqlQuery* query = statement("SELECT sent, reused FROM ledger WHERE appid = ? AND month = ?");
    if (!query) return count;
    query->addBindValue(appid);
    query->addBindValue(chinaMonth(storeNow()));
    if (execute(*query) && query->next()) {
        count.sent = query->value(0).toLongLong();
        count.reused = query->value(1).toLongLong();
    }
    query->finish();
    count.reused += pendingReused().value(appid);
    return count;
}

void countSentWithin(const QString& appid, qint64 characters) {
    const qint64 reused = pendingReused().take(appid);
    addToMonth(appid, characters, reused);
}

void countReused(const QString& appid, qint64 characters) { pendingReused()[appid] += characters; }

void flushLedger() {
    if (pendingReused().isEmpty()) return;
    WriteTransaction write;
    for (auto entry = pendingReused().cbegin(); entry != pendingReused().cend(); ++entry)
        addToMonth(entry.key(), 0, entry.value());
    pendingReused().clear();
    write.commit();
}

void noteLengthsWithin(const QString& from, const QString& to, qint64 charactersIn,
                       qint64 charactersOut) {
    QSqlQuery* note = statement(
        "INSERT INTO lengths (source, target, chars_in, chars_out) VALUES (?, ?, ?, ?)"
        " ON CONFLICT (source, target) DO UPDATE SET chars_in = chars_in + excluded.chars_in,"
        " chars_out = chars_out + excluded.chars_out");
    if (!note) return;
    note->addBindValue(from);
    note->addBindValue(to);
    note->addBindValue(charactersIn);
    note->addBindValue(charactersOut);
    execute(*note);
}

PlaceholderRecord& PlaceholderRecord::operator+=(const PlaceholderRecord& other) {
    sent += other.sent;
    lost += other.lost;
    recovered += other.recovered;
    return *this;
}

void notePlaceholders(const QString& from, const QString& to, PlaceholderForm form,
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
    note->addBindValue(int(form));
    note->addBindValue(record.sent);
    note->addBindValue(record.lost);
    note->addBindValue(record.recovered);
    execute(*note);
}

PlaceholderRecord placeholderRecord(const QString& from, const QString& to, PlaceholderForm form) {
    PlaceholderRecord record;
    QSqlQuery* query = statement(
        "SELECT sent, lost, recovered FROM placeholders WHERE source = ? AND target = ? AND form = "
        "?");
    if (!query) return record;
    query->addBindValue(from);
    query->addBindValue(to);
    query->addBindValue(int(form));
    if (execute(*query) && query->next())
        record = PlaceholderRecord{query->value(0).toLongLong(), query->value(1).toLongLong(),
                                   query->value(2).toLongLong()};
    query->finish();
    return record;
}

PlaceholderForm firstPlaceholderForm(const QString& from, const QString& to) {
    const PlaceholderRecord bracket = placeholderRecord(from, to, PlaceholderForm::Bracket);
    const PlaceholderRecord word = placeholderRecord(from, to, PlaceholderForm::Word);
    // Only a form that was tried is judged: the word form is sent as the first form only once
    // it has done better, as second tries give it a record of its own.
    if (bracket.sent == 0 || word.sent == 0) return PlaceholderForm::Bracket;
    return word.lost * bracket.sent < bracket.lost * word.sent ? PlaceholderForm::Word
                                                               : PlaceholderForm::Bracket;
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
        if (in >= kEnoughForOwnRatio) return double(out) / double(in);
    }
    return usualLength(to) / usualLength(from);
}

CostEstimate& CostEstimate::operator+=(const CostEstimate& other) {
    characters += other.characters;
    reused += other.reused;
    return *this;
}

CostEstimate monthAllowance() {
    CostEstimate estimate;
    estimate.sentThisMonth = monthCount(settings().appid).sent;
    estimate.allowance = settings().free_chars;
    estimate.pricePerMillion = settings().price_per_million;
    return estimate;
}

CostEstimate estimateRun(const std::vector<Hop>& chain, const QString& text) {
    const Settings& configured = settings();
    CostEstimate estimate = monthAllowance();
    // The first hop is given the text as a run sends it, its protected items masked.
    const Masking masking =
        maskText(text, protectedKindsOf(configured.protect, configured.glossary_text),
                 PlaceholderForm::Bracket);
    QString current = masking.count() > 0 ? masking.masked : text;
    bool exact = true;  // current is the text that the hop will be given
    double length = 0;  // else the characters it is expected to have
    for (const Hop& hop : chain) {
        const QString from = QString::fromLatin1(hop.from);
        const QString to = QString::fromLatin1(hop.to);
        if (!exact) {
            estimate.characters += qRound64(length);
            length *= lengthRatio(from, to);
            continue;
        }
        const Pieces pieces = cutIntoPieces(current, configured.max_chars);
        // A hop whose pair keeps the other placeholder form better sends that one.
        const PlaceholderForm form =
            masking.count() > 0 ? firstPlaceholderForm(from, to) : PlaceholderForm::Bracket;
        QStringList answers;
        for (const QString& piece : pieces.texts) {
            const std::optional<QString> kept =
                keptAnswer(configured.base_url, from, to,
                           convertPlaceholders(piece, PlaceholderForm::Bracket, form));
            if (kept) {
                answers << convertPlaceholders(*kept, form, PlaceholderForm::Bracket);
                estimate.reused += codePoints(piece);
            } else {
                estimate.characters += codePoints(piece);
            }
        }
        if (answers.size() == pieces.texts.size()) {
            current = joinAnswers(pieces, answers, to);
            continue;
        }
        exact = false;
        length = double(codePoints(current)) * lengthRatio(from, to);
    }
    return estimate;
}

QString groupedCount(qint64 number) { return QLocale(QLocale::English).toString(number); }

QString monthLine(const QString& appid) {
    const Settings& configured = settings();
    const QString tier = configured.free_chars == tierFreeCharacters(configured.tier)
                             ? tierChineseName(configured.tier)
                             : QString();
    return QStringLiteral("本月本机已提交 %1 字符（%2每月免费 %3）")
        .arg(groupedCount(monthCount(appid).sent), tier, groupedCount(configured.free_chars));
}

QString costText(const CostEstimate& estimate) {
    QString text = QStringLiteral("本次预计提交约 %1 字符").arg(groupedCount(estimate.characters));
    if (estimate.reused > 0)
        text += QStringLiteral("（另有 %1 字符可复用已保存的译文，不再提交）")
                    .arg(groupedCount(estimate.reused));
    text += QStringLiteral("。本月本机已提交 %1 字符，每月免费 %2 字符，还剩 %3 字符")
                .arg(groupedCount(estimate.sentThisMonth), groupedCount(estimate.allowance),
                     groupedCount(estimate.left()));
    if (estimate.beyond() > 0)
        text += QStringLiteral("；超出的约 %1 字符按每百万字符 ¥%2 计，约 ¥%3")
                    .arg(groupedCount(estimate.beyond()))
                    .arg(estimate.pricePerMillion)
                    .arg(QString::number(estimate.price(), 'f', 2));
    text += QStringLiteral("。\n这里只计本机提交的字符：同一账户在其他电脑或程序上的用量看不到。");
    return text;
}

}  // namespace quenvaro
