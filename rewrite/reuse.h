#pragma once

#include <QString>
#include <optional>

namespace quenvaro {

struct Settings;
enum class PlaceholderForm;

// A piece goes store → pace → network, in that order: a run asks here before it hands a piece
// to the traffic. A kept answer for the account's address, the codes and the exact text comes
// back without a slot of the pace or anything sent, and its characters count as reused.
// The kept answer for a text as a request sends it, without counting it: the text's own, or,
// for a text of several lines, its lines' own when every line has one. The service translates
// each line of a request on its own and answers line for line, so a line's answer is the same
// whichever lines went with it: a unit that goes on alone, or with other units, finds the hops
// that it went through before.
std::optional<QString> keptAnswerOf(const Settings& account, const QString& from_lang,
                                    const QString& to_lang, const QString& text);

std::optional<QString> reusedAnswer(const Settings& account, const QString& from_lang,
                                    const QString& to_lang, const QString& text);

// Keeps an answer that the service gave, and counts its text as sent this month. An answer with
// as many lines as its text is kept line by line as well, each line that came back with no
// placeholder but its own.
void keepTranslated(const Settings& account, const QString& from_lang, const QString& to_lang,
                    const QString& text, const QString& answer);

// The placeholder form to try first from one language into the other: the one that has lost
// the smaller share of its placeholders on this computer, the bracketed one while either has no
// record.
PlaceholderForm firstPlaceholderForm(const QString& from, const QString& to);

}  // namespace quenvaro
