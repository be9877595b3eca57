#pragma once

#include <QString>
#include <optional>

namespace quenvaro {

struct Settings;
enum class PlaceholderForm;

// A piece goes store → pace → network, in that order: a run asks here before it hands a piece
// to the traffic. A kept answer for the account's address, the codes and the exact text comes
// back without a slot of the pace or anything sent, and its characters count as reused.
std::optional<QString> reusedAnswer(const Settings& account, const QString& from_lang,
                                    const QString& to_lang, const QString& text);

// Keeps an answer that the service gave, and counts its text as sent this month.
void keepTranslated(const Settings& account, const QString& from_lang, const QString& to_lang,
                    const QString& text, const QString& answer);

// The placeholder form to try first from one language into the other: the one that has lost
// the smaller share of its placeholders on this computer, the bracketed one while either has no
// record.
PlaceholderForm firstPlaceholderForm(const QString& from, const QString& to);

}  // namespace quenvaro
