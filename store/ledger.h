#pragma once

#include <QDateTime>
#include <QString>
#include <vector>

namespace quenvaro {

struct Hop;
enum class PlaceholderForm;

// The characters that this computer sent to the service, and those that the answer store saved,
// by app ID and by calendar month in China time (UTC+8), the month the service bills by. The
// same account used on another computer is not seen here.

// "2027-01" for any moment of January 2027 in China.
QString chinaMonth(const QDateTime& moment);

struct MonthCount {
    qint64 sent = 0;
    qint64 reused = 0;
};
// The current month's count of the app ID.
MonthCount monthCount(const QString& appid);

// Counts characters sent, as part of a write that is already under way.
void countSentWithin(const QString& appid, qint64 characters);
// Counts characters that a kept answer saved; written with the next answer kept or by
// flushLedger(), whichever comes first, so that a rerun from the store writes once.
void countReused(const QString& appid, qint64 characters);
void flushLedger();
// Notes, as part of a write under way, how long a hop's answer came out for its text.
void noteLengthsWithin(const QString& from, const QString& to, qint64 charactersIn,
                       qint64 charactersOut);

// How the placeholders of one form fared from one language into another: how many went out,
// how many a hop lost (dropped, doubled or changed), and how many of those a second try in the
// other form kept.
struct PlaceholderRecord {
    qint64 sent = 0;
    qint64 lost = 0;
    qint64 recovered = 0;
    PlaceholderRecord& operator+=(const PlaceholderRecord& other);
};
void notePlaceholders(const QString& from, const QString& to, PlaceholderForm form,
                      const PlaceholderRecord& record);
PlaceholderRecord placeholderRecord(const QString& from, const QString& to, PlaceholderForm form);
// The form to try first on the pair: the one that has lost the smaller share, the bracketed one
// while neither has a record.
PlaceholderForm firstPlaceholderForm(const QString& from, const QString& to);
// "受保护内容的占位符：已发送 1,234 个，丢失 12 个，换另一种形式后保住 10 个", over every pair;
// empty before any was sent.
QString placeholderLine();

// How many characters an answer from one language into another has for each character of its
// text: this computer's own past answers for the pair, else the default of the two languages'
// usual lengths next to Chinese.
double lengthRatio(const QString& from, const QString& to);

// What a run would cost, measured before anything is sent.
struct CostEstimate {
    qint64 characters = 0;  // to be sent: every piece of every hop not already in the store
    qint64 reused = 0;      // of pieces whose answers are kept (the hops known exactly)
    qint64 sentThisMonth = 0;
    qint64 allowance = 0;  // the month's free characters (free_chars, by tier)
    double pricePerMillion = 0;
    qint64 left() const { return allowance > sentThisMonth ? allowance - sentThisMonth : 0; }
    qint64 beyond() const { return characters > left() ? characters - left() : 0; }
    double price() const { return double(beyond()) * pricePerMillion / 1e6; }
    bool passesAllowance() const { return characters > left(); }
    CostEstimate& operator+=(const CostEstimate& other);
};

// The month's figures of the current app ID, with nothing to send yet.
CostEstimate monthAllowance();

// The estimate for running the chain on the text with the current settings: the hops whose
// pieces are all kept are followed exactly, the first one that is not and every hop after it
// counted at the length that lengthRatio() gives.
CostEstimate estimateRun(const std::vector<Hop>& chain, const QString& text);

// "本月本机已提交 42,000 字符（标准版每月免费 50,000）"
QString monthLine(const QString& appid);
// The estimate, what is left and the price of the rest, as the question before a run and the
// batch companion's refusal tell them, with the note that only this computer is counted.
QString costText(const CostEstimate& estimate);

// "12,345"
QString groupedCount(qint64 number);

}  // namespace quenvaro
