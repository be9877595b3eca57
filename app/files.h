#pragma once

#include <QString>
#include <QVector>
#include <optional>

#include "documents/docx.h"

class QAction;

namespace quenvaro {

struct HistoryEntry;

// The first menu's file entries, held for the whole run.
extern QAction* openFileAction;
extern QAction* saveResultAction;
extern QAction* copyResultAction;

// 打开文件…: a .txt or a .docx into the input view, chosen in the desktop's own dialog.
void openFile();
// Puts the file into the input view, as one edit that Ctrl+Z takes back: a text file read as
// the batch companion reads one, a Word document one paragraph per line. The result shown of
// another text goes, with its marks and its figure; the history still holds it. A file that
// cannot be read is told in a message box with the reason; false then, and both views are as
// they were.
bool openPath(const QString& path);
// 保存结果…: the output view's text as UTF-8 text, or, when its run came from a Word document,
// as a copy of that document with its paragraphs rewritten, named after the document.
void saveResult();
// Saves to the path: a name ending in .docx makes a Word document, of the document the result
// came from. A failure is told in a message box with the reason.
bool saveResultTo(const QString& path);
// 复制结果: the output view's text onto the clipboard, as plain text.
void copyResult();

// What a run takes from the input view.
struct RunInput {
    QString original;  // the input view's text, as the history keeps it
    QString sent;      // what goes to the service: of a document, only what it puts back
    QString path;      // the file the text came from; empty for a pasted text
    // The Word document whose paragraphs the input view holds, one per line: its paragraphs
    // that are not rewritten are never sent, and come back as they were.
    std::optional<Docx> document;
};
// The input view as a run takes it. A document's lines count only while its paragraphs that
// are kept as they were still stand as they were read; an edit of those leaves a pasted text.
RunInput inputToRun();
// The result as the output view shows it: of a document, every paragraph in its line, the
// rewritten ones from the run's result.
QString resultToShow(const RunInput& input, const QString& rewritten);
// For each line of the text sent, the line of the result shown that holds it; empty when the
// two are the same text.
QVector<int> shownLinesOfSent(const RunInput& input);
// A finished run's result is shown: 保存结果 saves it as a result of the run's input.
void resultShownOf(const RunInput& input);
// A run from the history is shown: it belongs to the document its entry names, when that is
// still the document the entry's original was read from; else it has none.
void historyRunShown(const HistoryEntry& entry);
// Replaces the input view's text as one edit that Ctrl+Z takes back.
void replaceInputText(const QString& text);

// Adds the three entries to the first menu, with their shortcuts, and lets a file dropped onto
// the input view open as by 打开文件.
void addFileEntries();

}  // namespace quenvaro
