#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace quenvaro {

// The answer store: every translation that the service gave, keyed by the service's address,
// the source and target codes and the exact text sent, so that no text is paid for twice.
// Answers are used for store_days after they were kept; the store holds at most store_mb, the
// oldest going first. With store=off nothing is looked up or kept.

// The kept answer for the text, when there is one young enough.
std::optional<QString> keptAnswer(const QString& service, const QString& from, const QString& to,
                                  const QString& text);

// Keeps an answer that the service gave, and counts the characters billed for its text as sent
// by the app ID this month (countSent: written with the run's count, not with each answer). The
// answer's own characters go into the pair's lengths.
void keepAnswer(const QString& service, const QString& appid, const QString& from,
                const QString& to, const QString& text, const QString& answer,
                qint64 textCharacters, qint64 answerCharacters);

// Keeps answers without counting them as sent: the lines of a text that was paid for as a
// whole, each under its own text, all in one write.
void keepLineAnswers(const QString& service, const QString& from, const QString& to,
                     const QStringList& texts, const QStringList& answers);

// Drops the answers past their age, then the oldest until the rest fit in store_mb.
void pruneAnswers();

// Empties the store; the number of answers that were in it, or nothing when there is no store.
std::optional<int> clearAnswers();

}  // namespace quenvaro
