#pragma once

#include <QList>
#include <QString>
#include <QTextEdit>

class QAction;

namespace quenvaro {

struct PutBack;

// The menu entry "术语表…", held for the whole run.
extern QAction* glossaryAction;

// Protection as the window shows it: the protected items of the input view underlined with
// dots as the user types, the entry that edits the glossary, and the output view's marks of
// the sentences put back, each with a tool tip naming what was lost. Runs once, with the menu
// entries.
void setUpProtection();

// A run tells its protection: it begins (the last run's count and marks go), a sentence is put
// back, and the count at its end.
void protectionRunBegun();
void protectionPutBack(const PutBack& where, const QString& line);
void protectionCounted(int items, int sentencesPutBack);
// The result is in the output view: its put-back sentences are marked.
void protectionResultShown();
// The put-back sentences of the result shown, to be drawn over the output view.
QList<QTextEdit::ExtraSelection> putBackSelections();

// "；已用虚线标出 3 处受保护的内容", which the input view's accessible description ends with;
// empty when it holds none.
QString protectedItemsNote();

// The glossary's terms, one a line, kept in the settings' glossary file, or in glossary.txt
// beside the settings file when none is named. A failure is the line that tells why.
QString saveGlossary(const QStringList& terms);

}  // namespace quenvaro
