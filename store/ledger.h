#pragma once

#include <QDateTime>
#include <QString>

namespace quenvaro {

// The characters that this computer sent to the service, and those that the answer store saved,
// by app ID and by calendar month in China time (UTC+8), the month the service bills by. The
// same account used on another computer is not seen here.

// "2027-01" for any moment of January 2027 in China.
QString chinaMonth(const QDateTime& moment);

struct MonthCount {
    qint64 sent = 0;
    qint64 reused = 0;
    // False when this month's count went with a damaged database that was set aside: what the
    // file holds then is only what was sent since.
    bool known = true;
};
// The current month's count of the app ID.
MonthCount monthCount(const QString& appid);
// Notes in a new database that this month's count went with the damaged one before it.
void noteMonthCountLost();

// Counts characters sent by the app ID, and the length of the answer that came for them from
// one language into the other. Written together, with the characters that kept answers saved
// (countReused), by flushLedger() at the end of each run and, during a long one, about once a
// second: a run writes its count once rather than with every answer, and a process killed in
// the middle loses at most that second of it. monthCount() includes what is not yet written.
void countSent(const QString& appid, qint64 characters, const QString& from, const QString& to,
               qint64 answerCharacters);
void countReused(const QString& appid, qint64 characters);
void flushLedger();

// How the placeholders of one form fared from one language into another: how many went out,
// how many a hop lost (dropped, doubled or changed), and how many of those a second try in the
// other form kept.
struct PlaceholderRecord {
    qint64 sent = 0;
    qint64 lost = 0;
    qint64 recovered = 0;
    PlaceholderRecord& operator+=(const PlaceholderRecord& other);
};
// `form` is the number that protection gives each of its placeholder forms.
void notePlaceholders(const QString& from, const QString& to, int form,
                      const PlaceholderRecord& record);
PlaceholderRecord placeholderRecord(const QString& from, const QString& to, int form);
// "受保护内容的占位符：已发送 1,234 个，丢失 12 个，换另一种形式后保住 10 个", over every pair;
// empty before any was sent.
QString placeholderLine();

// How many characters an answer from one language into another has for each character of its
// text: this computer's own past answers for the pair, else the default of the two languages'
// usual lengths next to Chinese.
double lengthRatio(const QString& from, const QString& to);

// What the month's count reads as when it is not known.
inline constexpr char kMonthCountUnknown[] = "本月用量未知（数据库已损坏并另存）";

// "本月本机已提交 42,000 字符（标准版每月免费 50,000）", or that the count is not known
QString monthLine(const QString& appid);
// "12,345"
QString groupedCount(qint64 number);

}  // namespace quenvaro
