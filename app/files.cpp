#include "app/files.h"

#include <QAction>
#include <QClipboard>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMainWindow>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTextCursor>
#include <QTextEdit>
#include <optional>

#include "app/command.h"
#include "app/marks.h"
#include "app/names.h"
#include "documents/docx.h"
#include "documents/text_file.h"
#include "platform/files.h"
#include "platform/settings.h"
#include "platform/settings_file.h"
#include "store/history.h"

namespace quenvaro {

QAction* openFileAction = nullptr;
QAction* saveResultAction = nullptr;
QAction* copyResultAction = nullptr;

namespace {

const QString kLastFolderKey = QStringLiteral("last_folder");
const QString kTextFilter = QStringLiteral("文本文件 (*.txt)");
const QString kWordFilter = QStringLiteral("Word 文档 (*.docx *.docm *.dotx *.dotm)");

// The file the input view was filled from, and the Word document read from it (none for a
// text file); empty once a text was pasted in its place.
std::optional<Docx> openedDocument;
QString openedPath;

// The file and document of the run whose result the output view shows: 保存结果 saves that
// result under that name, whatever was opened since.
std::optional<Docx> resultDocument;
QString resultPath;

void tell(const QString& title, const QString& text) {
    QMessageBox box(QMessageBox::Warning, title, text, QMessageBox::Ok, MainWindow);
    // File names and reasons come from outside: shown as they are, never as markup.
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

QString settingsPath() { return settingsFilePath(QProcessEnvironment::systemEnvironment()); }

// The folder of the last file opened or saved, kept in the settings file between runs.
QString lastFolder() {
    const QString kept = readSettingsFile(settingsPath()).values.value(kLastFolderKey);
    if (!kept.isEmpty() && QFileInfo(kept).isDir()) return kept;
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}

void rememberFolderOf(const QString& path) {
    // Not being able to keep it costs the user a click next time, nothing more.
    (void)writeSettingsFile(settingsPath(), {{kLastFolderKey, QFileInfo(path).absolutePath()}},
                            false);
}

// The text reader advises the batch companion's --encoding; in the window the user saves the
// file as UTF-8 and opens it again, or turns to the batch companion.
QString windowDecodeAdvice(QString reason) {
    const QString cliAdvice = QStringLiteral("（可用 --encoding 指定编码）");
    if (!reason.endsWith(cliAdvice)) return reason;
    reason.chop(cliAdvice.size());
    return reason + QStringLiteral(
                        "。请在文本编辑器中另存为 UTF-8 后再打开，或用 quenvaro-cli 的 --encoding "
                        "指定编码");
}

// The document with the result's lines in its rewritable paragraphs; the result has one line
// for each of its paragraphs, as the input view had.
Result<QByteArray> resultAsDocument(const Docx& document, const QString& result) {
    const QStringList lines = result.split(QLatin1Char('\n'));
    if (lines.size() != document.paragraphs.size())
        return Result<QByteArray>::failure(
            QStringLiteral(
                "结果有 %1 行，而文档有 %2 段，对不上，无法保存为 Word 文档；可以保存为 .txt")
                .arg(lines.size())
                .arg(document.paragraphs.size()));
    QStringList rewritten;
    for (int i = 0; i < lines.size(); ++i)
        if (document.paragraphs[i].kind == DocxParagraph::Rewritable) rewritten << lines[i];
    return writeDocx(document, rewritten.join(QLatin1Char('\n')));
}

// Opens a file dropped onto the input view, in place of the view's own pasting of its name.
class DropOpener : public QObject {
  public:
    using QObject::QObject;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        const QEvent::Type type = event->type();
        if (type != QEvent::DragEnter && type != QEvent::DragMove && type != QEvent::Drop)
            return QObject::eventFilter(watched, event);
        auto* drop = static_cast<QDropEvent*>(event);
        const QString path = droppedFile(drop->mimeData());
        if (path.isEmpty()) return QObject::eventFilter(watched, event);
        drop->acceptProposedAction();
        if (type == QEvent::Drop) openPath(path);
        return true;
    }

  private:
    static QString droppedFile(const QMimeData* data) {
        if (!data || !data->hasUrls() || data->urls().size() != 1) return QString();
        const QUrl url = data->urls().constFirst();
        return url.isLocalFile() ? url.toLocalFile() : QString();
    }
};

}  // namespace

// Whether the text still holds the document's paragraphs, one per line: those that are kept
// as they were must read as they were read, the rewritten ones may have been edited.
bool holdsDocument(const Docx& document, const QString& text) {
    const QStringList lines = text.split(QLatin1Char('\n'));
    if (lines.size() != document.paragraphs.size()) return false;
    for (int i = 0; i < lines.size(); ++i)
        if (document.paragraphs[i].kind != DocxParagraph::Rewritable &&
            lines[i] != document.paragraphs[i].text)
            return false;
    return true;
}

QStringList rewritableLines(const Docx& document, const QString& text) {
    const QStringList lines = text.split(QLatin1Char('\n'));
    QStringList rewritable;
    for (int i = 0; i < lines.size(); ++i)
        if (document.paragraphs[i].kind == DocxParagraph::Rewritable) rewritable << lines[i];
    return rewritable;
}

// The result shown is of another text now: it goes, with its marks and figure, and so does its
// claim on a file.
void clearShownResult() {
    out->clear();
    clearRepeats();
    resultDocument.reset();
    resultPath.clear();
}

bool openPath(const QString& path) {
    // The run's figure is counted against the text it sent.
    if (runComingOrGoing()) {
        post(QStringLiteral("去重进行中，请先停止再打开文件"));
        return false;
    }
    const auto failed = [&path](const QString& reason) {
        tell(QStringLiteral("无法打开文件"),
             QStringLiteral("无法打开 %1：%2").arg(QDir::toNativeSeparators(path), reason));
        return false;
    };
    if (hasSuffix(path, "doc")) return failed(oldWordFormatReason());
    const Result<QByteArray> bytes = readRegularFile(path);
    if (!bytes) return failed(bytes.error());
    std::optional<Docx> document;
    QString text;
    if (isWordPackageName(path)) {
        Result<Docx> read = readDocx(*bytes);
        if (!read) return failed(read.error());
        text = read->allText();
        document = std::move(*read);
    } else {
        const Result<InputText> decoded = decodeInput(*bytes, QByteArray());
        // The reader's advice names the batch companion's option; the window has its own way.
        if (!decoded) return failed(windowDecodeAdvice(decoded.error()));
        text = decoded->text;
    }
    clearShownResult();
    replaceInputText(text);
    openedDocument = std::move(document);
    openedPath = path;
    rememberFolderOf(path);
    if (openedDocument) {
        const QString counts = docxCountsLine(*openedDocument);
        showRunStatus(counts);
        post(QStringLiteral("已打开 %1：%2").arg(QFileInfo(path).fileName(), counts));
    } else {
        showRunStatus(QString());
    }
    return true;
}

void openFile() {
    const QString path = QFileDialog::getOpenFileName(
        MainWindow, QStringLiteral("打开文件"), lastFolder(),
        QStringLiteral("文本文件和 Word 文档 (*.txt *.docx *.docm *.dotx *.dotm);;") + kTextFilter +
            QStringLiteral(";;") + kWordFilter + QStringLiteral(";;所有文件 (*)"));
    if (!path.isEmpty()) openPath(path);
}

bool saveResultTo(const QString& path) {
    const QString result = out->toPlainText();
    Result<QByteArray> bytes = Result<QByteArray>::success(result.toUtf8());
    if (isWordPackageName(path)) {
        bytes = resultDocument ? resultAsDocument(*resultDocument, result)
                               : Result<QByteArray>::failure(QStringLiteral(
                                     "只有从 Word 文档打开的原文才能保存为 Word 文档"));
    }
    if (!bytes) {
        tell(QStringLiteral("无法保存结果"),
             QStringLiteral("无法保存 %1：%2").arg(QDir::toNativeSeparators(path), bytes.error()));
        return false;
    }
    const Result<QString> written = replaceFile(path, *bytes);
    if (!written) {
        tell(QStringLiteral("无法保存结果"), written.error());
        return false;
    }
    rememberFolderOf(path);
    return true;
}

void saveResult() {
    if (out->toPlainText().isEmpty()) {
        tell(QStringLiteral("保存结果"), QStringLiteral("还没有去重结果可以保存"));
        return;
    }
    // 论文.docx → 论文.去重.docx, beside the document the result came from.
    const QFileInfo source(resultPath);
    const QString folder = resultPath.isEmpty() ? lastFolder() : source.absolutePath();
    const QString base = resultPath.isEmpty() ? QStringLiteral("结果") : source.completeBaseName();
    QString filters = kTextFilter;
    QString chosen = kTextFilter;
    QString suggested = folder + QLatin1Char('/') + base + QStringLiteral(".去重.txt");
    if (resultDocument) {
        filters = kWordFilter + QStringLiteral(";;") + kTextFilter;
        chosen = kWordFilter;
        suggested = folder + QLatin1Char('/') + base + QStringLiteral(".去重.") + source.suffix();
    }
    QString path = QFileDialog::getSaveFileName(MainWindow, QStringLiteral("保存结果"), suggested,
                                                filters, &chosen);
    if (path.isEmpty()) return;
    // A name typed without its extension gets the one of the chosen kind.
    if (QFileInfo(path).suffix().isEmpty())
        path += chosen == kWordFilter ? QStringLiteral(".docx") : QStringLiteral(".txt");
    saveResultTo(path);
}

RunInput inputToRun() {
    RunInput input;
    input.original = edit_text->toPlainText();
    input.sent = input.original;
    // An edit of a paragraph that is kept as it was leaves the document's name, as text.
    input.path = openedPath;
    if (!openedDocument || !holdsDocument(*openedDocument, input.original)) return input;
    input.document = openedDocument;
    input.sent = rewritableLines(*openedDocument, input.original).join(QLatin1Char('\n'));
    return input;
}

QString resultToShow(const RunInput& input, const QString& rewritten) {
    if (!input.document) return rewritten;
    QStringList lines = input.original.split(QLatin1Char('\n'));
    const QStringList results = rewritten.split(QLatin1Char('\n'));
    int next = 0;
    for (int i = 0; i < lines.size(); ++i)
        if (input.document->paragraphs[i].kind == DocxParagraph::Rewritable)
            lines[i] = results.value(next++);
    return lines.join(QLatin1Char('\n'));
}

QVector<int> shownLinesOfSent(const RunInput& input) {
    QVector<int> shownLines;
    if (!input.document) return shownLines;
    const int lines = int(input.original.count(QLatin1Char('\n'))) + 1;
    for (int i = 0; i < lines && i < int(input.document->paragraphs.size()); ++i)
        if (input.document->paragraphs[i].kind == DocxParagraph::Rewritable) shownLines << i;
    return shownLines;
}

void resultShownOf(const RunInput& input) {
    resultDocument = input.document;
    resultPath = input.path;
}

void historyRunShown(const HistoryEntry& entry) {
    resultDocument.reset();
    resultPath.clear();
    openedDocument.reset();
    openedPath.clear();
    // Only the window keeps whole paths; the batch companion's names are of files elsewhere.
    const QFileInfo file(entry.fileName);
    if (entry.fileName.isEmpty() || !file.isAbsolute()) return;
    if (!isWordPackageName(entry.fileName)) {
        if (!file.exists()) return;
        openedPath = resultPath = entry.fileName;
        return;
    }
    const Result<QByteArray> bytes = readRegularFile(entry.fileName);
    if (!bytes) return;
    Result<Docx> document = readDocx(*bytes);
    // A document changed since the run is not the one its result was made of.
    if (!document || !holdsDocument(*document, entry.original)) return;
    openedDocument = resultDocument = std::move(*document);
    openedPath = resultPath = entry.fileName;
}

void replaceInputText(const QString& text) {
    QTextCursor all(edit_text->document());
    all.beginEditBlock();
    all.select(QTextCursor::Document);
    all.insertText(text);
    all.endEditBlock();
    edit_text->moveCursor(QTextCursor::Start);
}

void copyResult() { QGuiApplication::clipboard()->setText(out->toPlainText()); }

void addFileEntries() {
    // A new window has opened nothing and shows no result.
    openedDocument.reset();
    openedPath.clear();
    resultDocument.reset();
    resultPath.clear();
    openFileAction = tool->addAction(QStringLiteral("打开文件…"));
    openFileAction->setShortcut(QKeySequence(QStringLiteral("Ctrl+O")));
    QObject::connect(openFileAction, &QAction::triggered, openFile);
    saveResultAction = tool->addAction(QStringLiteral("保存结果…"));
    saveResultAction->setShortcut(QKeySequence(QStringLiteral("Ctrl+S")));
    QObject::connect(saveResultAction, &QAction::triggered, saveResult);
    copyResultAction = tool->addAction(QStringLiteral("复制结果"));
    copyResultAction->setShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+C")));
    QObject::connect(copyResultAction, &QAction::triggered, copyResult);
    edit_text->viewport()->installEventFilter(new DropOpener(edit_text));
}

}  // namespace quenvaro
