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
#include <QTextEdit>
#include <optional>

#include "app/names.h"
#include "app/stop.h"
#include "documents/docx.h"
#include "documents/text_file.h"
#include "platform/files.h"
#include "platform/settings.h"
#include "platform/settings_file.h"

namespace quenvaro {

QAction* openFileAction = nullptr;
QAction* saveResultAction = nullptr;
QAction* copyResultAction = nullptr;

namespace {

const QString kLastFolderKey = QStringLiteral("last_folder");
const QString kTextFilter = QStringLiteral("文本文件 (*.txt)");
const QString kWordFilter = QStringLiteral("Word 文档 (*.docx)");

// The Word document whose paragraphs the input view shows, one per line, and its path; none
// once a text file was opened.
std::optional<Docx> openedDocument;
QString openedPath;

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

bool hasSuffix(const QString& path, const char* suffix) {
    return QFileInfo(path).suffix().compare(QLatin1String(suffix), Qt::CaseInsensitive) == 0;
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

bool openPath(const QString& path) {
    // The run's figure is counted against the text it sent.
    if (runGoing()) {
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
    if (hasSuffix(path, "docx")) {
        const Result<Docx> document = readDocx(*bytes);
        if (!document) return failed(document.error());
        edit_text->setPlainText(document->allText());
        openedDocument = *document;
    } else {
        const Result<InputText> text = decodeInput(*bytes, QByteArray());
        if (!text) return failed(text.error());
        edit_text->setPlainText(text->text);
        openedDocument.reset();
    }
    openedPath = path;
    rememberFolderOf(path);
    return true;
}

void openFile() {
    const QString path = QFileDialog::getOpenFileName(
        MainWindow, QStringLiteral("打开文件"), lastFolder(),
        QStringLiteral("文本文件和 Word 文档 (*.txt *.docx);;") + kTextFilter +
            QStringLiteral(";;") + kWordFilter + QStringLiteral(";;所有文件 (*)"));
    if (!path.isEmpty()) openPath(path);
}

bool saveResultTo(const QString& path) {
    const QString result = out->toPlainText();
    Result<QByteArray> bytes = Result<QByteArray>::success(result.toUtf8());
    if (hasSuffix(path, "docx")) {
        bytes = openedDocument ? resultAsDocument(*openedDocument, result)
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
    // 论文.docx → 论文.去重.docx, beside the document it came from.
    const QFileInfo source(openedPath);
    const QString folder = openedPath.isEmpty() ? lastFolder() : source.absolutePath();
    const QString base = openedPath.isEmpty() ? QStringLiteral("结果") : source.completeBaseName();
    QString filters = kTextFilter;
    QString chosen = kTextFilter;
    QString suggested = folder + QLatin1Char('/') + base + QStringLiteral(".去重.txt");
    if (openedDocument) {
        filters = kWordFilter + QStringLiteral(";;") + kTextFilter;
        chosen = kWordFilter;
        suggested = folder + QLatin1Char('/') + base + QStringLiteral(".去重.docx");
    }
    QString path = QFileDialog::getSaveFileName(MainWindow, QStringLiteral("保存结果"), suggested,
                                                filters, &chosen);
    if (path.isEmpty()) return;
    // A name typed without its extension gets the one of the chosen kind.
    if (QFileInfo(path).suffix().isEmpty())
        path += chosen == kWordFilter ? QStringLiteral(".docx") : QStringLiteral(".txt");
    saveResultTo(path);
}

void copyResult() { QGuiApplication::clipboard()->setText(out->toPlainText()); }

void addFileEntries() {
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
