#pragma once

class QAction;
class QString;

namespace quenvaro {

// The first menu's file entries, held for the whole run.
extern QAction* openFileAction;
extern QAction* saveResultAction;
extern QAction* copyResultAction;

// 打开文件…: a .txt or a .docx into the input view, chosen in the desktop's own dialog.
void openFile();
// Puts the file into the input view: a text file read as the batch companion reads one, a Word
// document one paragraph per line. A file that cannot be read is told in a message box with the
// reason; false then, and the input view is as it was.
bool openPath(const QString& path);
// 保存结果…: the output view's text as UTF-8 text, or, when the input came from a Word
// document, as a copy of that document with its paragraphs rewritten.
void saveResult();
// Saves to the path: a name ending in .docx makes a Word document. A failure is told in a
// message box with the reason.
bool saveResultTo(const QString& path);
// 复制结果: the output view's text onto the clipboard, as plain text.
void copyResult();

// Adds the three entries to the first menu, with their shortcuts, and lets a file dropped onto
// the input view open as by 打开文件.
void addFileEntries();

}  // namespace quenvaro
