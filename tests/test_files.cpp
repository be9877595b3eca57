// Files in the window: the first menu's 打开文件…, 保存结果… and 复制结果 with their shortcuts, a
// file dropped onto the input view, the last folder kept in the settings, and the message box
// that tells a file which cannot be read or written.
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QTextBlock>
#include <QTextCodec>
#include <QTextEdit>
#include <QTextLayout>
#include <QtTest>
#include <functional>
#include <memory>

#ifndef Q_OS_WIN
#include <unistd.h>
#endif

#include "app/account.h"
#include "app/command.h"
#include "app/files.h"
#include "app/history.h"
#include "app/marks.h"
#include "app/menu.h"
#include "app/names.h"
#include "documents/docx.h"
#include "fixture.h"
#include "platform/settings_file.h"
#include "store/history.h"
#include "store_helpers.h"

using namespace quenvaro;
using namespace quenvaro::testing;

namespace {

// Whether the view shows marks: the output's are formats of its layout, the input's are drawn
// over it.
bool showsMarks(const QTextEdit* view) {
    for (QTextBlock block = view->document()->begin(); block.isValid(); block = block.next())
        if (!block.layout()->formats().isEmpty()) return true;
    return !view->extraSelections().isEmpty();
}

QByteArray fixture(const char* name) {
    QFile file(QStringLiteral(QUENVARO_DOCUMENTS_DIR "/") + QString::fromUtf8(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Acts once on the first modal window of the kind that shows up, then stops looking.
template <typename Modal>
class ModalWatcher : public QObject {
  public:
    explicit ModalWatcher(std::function<void(Modal*)> act) : act_(std::move(act)) {
        connect(&poll_, &QTimer::timeout, this, [this] {
            if (auto* modal = qobject_cast<Modal*>(QApplication::activeModalWidget())) {
                poll_.stop();
                seen = true;
                act_(modal);
            }
        });
        poll_.start(5);
    }
    bool seen = false;

  private:
    std::function<void(Modal*)> act_;
    QTimer poll_;
};

// The text of the message box that the call shows, closed as soon as it is seen; empty when
// it shows none.
QString boxShownBy(const std::function<void()>& call, QString* title = nullptr) {
    QString text;
    ModalWatcher<QMessageBox> watcher([&](QMessageBox* box) {
        text = box->text();
        if (title) *title = box->windowTitle();
        QCOMPARE(box->textFormat(), Qt::PlainText);
        box->button(QMessageBox::Ok)->click();
    });
    call();
    return text;
}

// 乙.docx: the fixture's document with other words in each of its rewritten paragraphs.
QByteArray otherDocument() {
    const Result<Docx> thesis = readDocx(fixture("thesis.docx"));
    QStringList lines;
    for (int i = 0; i < thesis->count(DocxParagraph::Rewritable); ++i)
        lines << QStringLiteral("乙的第 %1 段。").arg(i + 1);
    return *writeDocx(*thesis, lines.join(QLatin1Char('\n')));
}

// The lines of a text with the stand-in's tag of a level-1 run.
QString taggedLines(const QString& text) {
    QStringList lines = text.split(QLatin1Char('\n'));
    for (QString& line : lines) line.prepend(QStringLiteral("[zh] "));
    return lines.join(QLatin1Char('\n'));
}

void dropFile(const QString& file) {
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(file)});
    QWidget* target = edit_text->viewport();
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    QVERIFY(drop.isAccepted());
}

// The path that 保存结果… proposes, and the filters it offers; the dialog is accepted, so the
// result is saved there.
struct Proposed {
    QString path;
    QStringList filters;
};
Proposed saveThroughTheMenu() {
    Proposed proposed;
    ModalWatcher<QFileDialog> watcher([&](QFileDialog* dialog) {
        proposed.path = dialog->selectedFiles().value(0);
        proposed.filters = dialog->nameFilters();
        static_cast<QDialog*>(dialog)->accept();
    });
    saveResultAction->trigger();
    return proposed;
}

}  // namespace

class FilesTest : public QObject {
    Q_OBJECT

    std::unique_ptr<Window> window;
    std::unique_ptr<QTemporaryDir> folder;
    std::unique_ptr<ScratchSettings> scratch;

    QString path(const QString& name) const { return folder->filePath(name); }

    static void runLevel1() {
        l1->setChecked(true);
        buttonClicked();
        QVERIFY2(!out->toPlainText().isEmpty(), qPrintable(logLines().join('\n')));
    }

    void writeFile(const QString& name, const QByteArray& bytes) const {
        QFile file(path(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(bytes), qint64(bytes.size()));
    }

  private slots:
    void init() {
        scratch = std::make_unique<ScratchSettings>();
        window = std::make_unique<Window>();
        folder = std::make_unique<QTemporaryDir>();
        QVERIFY(folder->isValid());
    }

    void cleanup() {
        window.reset();
        scratch.reset();
        qputenv("QUENVARO_SETTINGS", "/proc/nonexistent/quenvaro.ini");
    }

    void entriesComeBeforeTheAccountEntry() {
        const QList<QAction*> entries = firstMenuEntries();
        QCOMPARE(tool->actions(), entries);
        QCOMPARE(openFileAction->text(), QStringLiteral("打开文件…"));
        QCOMPARE(saveResultAction->text(), QStringLiteral("保存结果…"));
        QCOMPARE(copyResultAction->text(), QStringLiteral("复制结果"));
        QCOMPARE(openFileAction->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_O));
        QCOMPARE(saveResultAction->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_S));
        QCOMPARE(copyResultAction->shortcut(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C));
    }

    // Read as the batch companion reads them; a Word document one paragraph per line.
    void openPuts_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("UTF-8") << "a.txt" << QByteArray("第一段。\n第二段。\n")
                               << "第一段。\n第二段。";
        QTest::newRow("GB18030, CR LF")
            << "b.txt" << QTextCodec::codecForName("GB18030")->fromUnicode("第一段。\r\n第二段。")
            << "第一段。\n第二段。";
        QTest::newRow("Word document")
            << "论文.docx" << fixture("thesis.docx") << readDocx(fixture("thesis.docx"))->allText();
    }

    void openPuts() {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, text);
        writeFile(name, bytes);
        // Through the menu entry and the file dialog, which opens in the last folder.
        writeSettingsFile(scratch->path(), {{"last_folder", folder->path()}}, false);
        QString shownFolder;
        ModalWatcher<QFileDialog> watcher([&](QFileDialog* dialog) {
            shownFolder = dialog->directory().absolutePath();
            dialog->selectFile(path(name));
            static_cast<QDialog*>(dialog)->accept();
        });
        openFileAction->trigger();
        QVERIFY(watcher.seen);
        QCOMPARE(shownFolder, QDir(folder->path()).absolutePath());
        QCOMPARE(edit_text->toPlainText(), text);
    }

    void lastFolderIsKept() {
        QTemporaryDir other;
        QFile file(other.filePath(QStringLiteral("a.txt")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("你好\n");
        file.close();
        QVERIFY(openPath(file.fileName()));
        QCOMPARE(readSettingsFile(scratch->path()).values.value(QStringLiteral("last_folder")),
                 QDir(other.path()).absolutePath());
    }

    // Told in a box with the reason; the input view keeps what it had.
    void unreadableFilesAreTold_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("reason");
        QTest::newRow("missing") << "无.txt" << QByteArray() << "文件不存在";
        // Named what the window can do, and the batch companion's option as the batch
        // companion's.
        QTest::newRow("not text")
            << "坏.txt" << QByteArray("\x80\xFF\x00", 3)
            << "既不是有效的 UTF-8 文本，也不是有效的 GB18030 文本。请在文本编辑器中另存为 UTF-8 "
               "后再打开，或用 quenvaro-cli 的 --encoding 指定编码";
        QTest::newRow("old .doc") << "旧.doc" << fixture("old.doc") << oldWordFormatReason();
        QTest::newRow("not a zip")
            << "假.docx" << QByteArray("abc") << "不是 .docx 文档（不是 zip 文件）";
    }

    void unreadableFilesAreTold() {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, reason);
        if (!bytes.isEmpty()) writeFile(name, bytes);
        edit_text->setPlainText(QStringLiteral("原来的"));
        QString title;
        const QString text = boxShownBy([&] { QVERIFY(!openPath(path(name))); }, &title);
        QCOMPARE(title, QStringLiteral("无法打开文件"));
        QCOMPARE(
            text,
            QStringLiteral("无法打开 %1：%2").arg(QDir::toNativeSeparators(path(name)), reason));
        QCOMPARE(edit_text->toPlainText(), QStringLiteral("原来的"));
    }

    void dropOpensTheFile() {
        writeFile(QStringLiteral("拖.txt"), "拖进来的文字。\n");
        dropFile(path(QStringLiteral("拖.txt")));
        QCOMPARE(edit_text->toPlainText(), QStringLiteral("拖进来的文字。"));
    }

    // What the user had in the input view is one Ctrl+Z away, and Ctrl+Shift+Z brings the file
    // back.
    void openingIsOneUndoableEdit_data() {
        QTest::addColumn<bool>("dropped");
        QTest::newRow("opened") << false;
        QTest::newRow("dropped") << true;
    }
    void openingIsOneUndoableEdit() {
        QFETCH(bool, dropped);
        writeFile(QStringLiteral("拖.txt"), "第一段。\n第二段。\n");
        edit_text->setPlainText(QStringLiteral("我自己写的"));
        edit_text->setFocus();
        edit_text->moveCursor(QTextCursor::End);
        edit_text->insertPlainText(QStringLiteral("一句"));
        if (dropped)
            dropFile(path(QStringLiteral("拖.txt")));
        else
            QVERIFY(openPath(path(QStringLiteral("拖.txt"))));
        QCOMPARE(edit_text->toPlainText(), QStringLiteral("第一段。\n第二段。"));
        QTest::keyClick(edit_text, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(edit_text->toPlainText(), QStringLiteral("我自己写的一句"));
        QTest::keyClick(edit_text, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(edit_text->toPlainText(), QStringLiteral("第一段。\n第二段。"));
    }

    // Open 甲 and run it, then open or drop 乙: 甲's result leaves the output view with its marks
    // and figure, so nothing of it can be saved under 乙's name; 乙's own run saves as 乙.
    void resultStaysWithItsDocument_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("dropped");
        QTest::newRow("Word document") << "乙.docx" << otherDocument() << false;
        QTest::newRow("Word document dropped") << "乙.docx" << otherDocument() << true;
        QTest::newRow("text file") << "乙.txt" << QByteArray("乙的正文。\n") << false;
    }
    void resultStaysWithItsDocument() {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(bool, dropped);
        Service service;
        writeFile(QStringLiteral("甲.docx"), fixture("thesis.docx"));
        QVERIFY(openPath(path(QStringLiteral("甲.docx"))));
        runLevel1();
        QVERIFY(!statusText("repeatStatus").isEmpty());
        QVERIFY(showsMarks(out));

        writeFile(name, bytes);
        if (dropped)
            dropFile(path(name));
        else
            QVERIFY(openPath(path(name)));
        QCOMPARE(out->toPlainText(), QString());
        QCOMPARE(statusText("repeatStatus"), QString());
        QVERIFY(!showsMarks(out));
        QVERIFY(!showsMarks(edit_text));
        QCOMPARE(boxShownBy([] { saveResultAction->trigger(); }),
                 QStringLiteral("还没有去重结果可以保存"));

        const QString opened = edit_text->toPlainText();
        runLevel1();
        const Proposed proposed = saveThroughTheMenu();
        const QFileInfo source(path(name));
        QCOMPARE(proposed.path,
                 path(source.completeBaseName() + QStringLiteral(".去重.") + source.suffix()));
        const QByteArray saved = readFile(proposed.path);
        QVERIFY(!saved.contains(QStringLiteral("绪论").toUtf8()));
        if (source.suffix() == QLatin1String("docx")) {
            const Result<Docx> document = readDocx(saved);
            QVERIFY2(document.ok(), qPrintable(document.error()));
            QCOMPARE(document->rewritableText(), taggedLines(readDocx(bytes)->rewritableText()));
        } else {
            QCOMPARE(QString::fromUtf8(saved), taggedLines(opened));
        }
    }

    // Paragraphs kept as they were (a footnote mark, a field, an empty one) are neither sent
    // nor billed: the result shows them as they were, and the log and the status bar tell how
    // many there are and why, in the batch companion's words.
    void documentSendsOnlyWhatComesBack() {
        Service service;
        writeFile(QStringLiteral("论文.docx"), fixture("thesis.docx"));
        const Result<Docx> document = readDocx(fixture("thesis.docx"));
        resetLog();
        QVERIFY(openPath(path(QStringLiteral("论文.docx"))));
        QCOMPARE(statusText(), docxCountsLine(*document));
        QVERIFY2(statusText().contains(QStringLiteral("未改动 8 段")), qPrintable(statusText()));
        QCOMPARE(runLines(),
                 QStringList{QStringLiteral("已打开 论文.docx：") + docxCountsLine(*document)});
        resetLog();
        runLevel1();
        QVERIFY(runLines().contains(docxCountsLine(*document)));
        const std::vector<standin::SeenRequest> requests = translationRequests(service.server);
        QVERIFY(!requests.empty());
        QCOMPARE(queryField(requests.front(), "q"), document->rewritableText());
        const QStringList shown = out->toPlainText().split(QLatin1Char('\n'));
        QCOMPARE(shown.size(), document->paragraphs.size());
        for (int i = 0; i < shown.size(); ++i)
            if (document->paragraphs[i].kind != DocxParagraph::Rewritable)
                QCOMPARE(shown[i], document->paragraphs[i].text);
    }

    // A paragraph that is kept as it was, edited in the input view, cannot go back into the
    // document: the text runs as a pasted one, whole, and its result saves as text only.
    void editedKeptParagraphLeavesTheDocument() {
        Service service;
        writeFile(QStringLiteral("论文.docx"), fixture("thesis.docx"));
        QVERIFY(openPath(path(QStringLiteral("论文.docx"))));
        const Result<Docx> document = readDocx(fixture("thesis.docx"));
        QStringList lines = edit_text->toPlainText().split(QLatin1Char('\n'));
        QCOMPARE(document->paragraphs[4].kind, DocxParagraph::Untouched);
        lines[4] = QStringLiteral("改过的脚注段落。");
        edit_text->setPlainText(lines.join(QLatin1Char('\n')));
        runLevel1();
        const QString sent = queryField(translationRequests(service.server).front(), "q");
        QVERIFY2(sent.contains(lines[4]) && sent.contains(document->paragraphs[5].text),
                 qPrintable(sent));
        const QString target = path(QStringLiteral("论文.去重.docx"));
        QVERIFY(boxShownBy([&] {
                    QVERIFY(!saveResultTo(target));
                }).contains(QStringLiteral("只有从 Word 文档打开的原文才能保存为 Word 文档")));
        QVERIFY(!QFile::exists(target));
        QCOMPARE(QFileInfo(saveThroughTheMenu().path).fileName(), QStringLiteral("论文.去重.txt"));
    }

    // A run from the history saves into its document only when the history names the document
    // and it is still the one the run read; a pasted text's run saves as text.
    void restoredRunSavesIntoItsOwnDocumentOnly_data() {
        QTest::addColumn<QByteArray>("since");
        QTest::newRow("document as it was") << fixture("thesis.docx");
        QTest::newRow("document gone") << QByteArray();
        QTest::newRow("no longer a document") << QByteArray("abc");
    }
    void restoredRunSavesIntoItsOwnDocumentOnly() {
        QFETCH(QByteArray, since);
        const bool changedSince = since != fixture("thesis.docx");
        ScratchData data;
        Service service;
        edit_text->setPlainText(QStringLiteral("粘贴的文字。"));
        runLevel1();
        writeFile(QStringLiteral("甲.docx"), fixture("thesis.docx"));
        QVERIFY(openPath(path(QStringLiteral("甲.docx"))));
        runLevel1();
        const QString first = out->toPlainText();
        writeFile(QStringLiteral("乙.docx"), otherDocument());
        QVERIFY(openPath(path(QStringLiteral("乙.docx"))));
        QVERIFY(QFile::remove(path(QStringLiteral("甲.docx"))));
        if (!since.isEmpty()) writeFile(QStringLiteral("甲.docx"), since);

        const std::vector<HistoryEntry> runs = historyList(QString());
        QCOMPARE(int(runs.size()), 2);
        QCOMPARE(runs[0].fileName, path(QStringLiteral("甲.docx")));
        QCOMPARE(runs[1].fileName, QString());
        {
            const HistoryDialog dialog;
            const auto* list = dialog.findChild<QTableWidget*>(QStringLiteral("historyList"));
            QCOMPARE(list->item(0, 2)->text(), QStringLiteral("甲.docx"));
            QCOMPARE(list->item(0, 2)->toolTip(),
                     QDir::toNativeSeparators(path(QStringLiteral("甲.docx"))));
            QCOMPARE(list->item(1, 2)->text(), QString());
        }
        historyRunShown(*historyEntry(runs[0].id));
        out->setPlainText(first);
        const QString target = path(QStringLiteral("甲.去重.docx"));
        if (changedSince) {
            QVERIFY(!boxShownBy([&] { QVERIFY(!saveResultTo(target)); }).isEmpty());
        } else {
            QCOMPARE(saveThroughTheMenu().path, target);
            QCOMPARE(readDocx(readFile(target))->rewritableText(),
                     taggedLines(readDocx(fixture("thesis.docx"))->rewritableText()));
        }

        historyRunShown(*historyEntry(runs[1].id));
        const Proposed pasted = saveThroughTheMenu();
        QCOMPARE(QFileInfo(pasted.path).fileName(), QStringLiteral("结果.去重.txt"));
        QCOMPARE(pasted.filters, QStringList{QStringLiteral("文本文件 (*.txt)")});
    }

    void copyPutsPlainText() {
        out->setPlainText(QStringLiteral("结果<b>一</b>\n第二行"));
        copyResultAction->trigger();
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("结果<b>一</b>\n第二行"));
        QVERIFY(!QGuiApplication::clipboard()->mimeData()->hasHtml());
    }

    // Through the menu and the save dialog, which names the output after the input.
    void saveAsText() {
        Service service;
        writeFile(QStringLiteral("文章.txt"), "原文。\n第二行。\n");
        QVERIFY(openPath(path(QStringLiteral("文章.txt"))));
        runLevel1();
        QString suggested;
        ModalWatcher<QFileDialog> watcher([&](QFileDialog* dialog) {
            suggested = dialog->selectedFiles().value(0);
            static_cast<QDialog*>(dialog)->accept();
        });
        saveResultAction->trigger();
        QVERIFY(watcher.seen);
        QCOMPARE(suggested, path(QStringLiteral("文章.去重.txt")));
        QCOMPARE(readFile(path(QStringLiteral("文章.去重.txt"))),
                 QStringLiteral("[zh] 原文。\n[zh] 第二行。").toUtf8());
    }

    // A Word document opened, rewritten by a run of the window against the stand-in, saved as a
    // Word document by the rules of the batch companion.
    void wordDocumentRoundTrip() {
        Service service;
        writeFile(QStringLiteral("论文.docx"), fixture("thesis.docx"));
        QVERIFY(openPath(path(QStringLiteral("论文.docx"))));
        l1->setChecked(true);
        buttonClicked();
        QVERIFY2(!out->toPlainText().isEmpty(), qPrintable(logLines().join('\n')));
        QVERIFY(saveResultTo(path(QStringLiteral("论文.去重.docx"))));
        const Result<Docx> input = readDocx(fixture("thesis.docx"));
        const Result<Docx> saved = readDocx(readFile(path(QStringLiteral("论文.去重.docx"))));
        QVERIFY2(saved.ok(), qPrintable(saved.error()));
        QCOMPARE(saved->paragraphs.size(), input->paragraphs.size());
        QStringList expected = input->rewritableText().split(QLatin1Char('\n'));
        for (QString& line : expected) line.prepend(QStringLiteral("[zh] "));
        QCOMPARE(saved->rewritableText(), expected.join(QLatin1Char('\n')));
        for (int i = 0; i < input->paragraphs.size(); ++i)
            if (input->paragraphs[i].kind != DocxParagraph::Rewritable)
                QCOMPARE(saved->paragraphs[i].text, input->paragraphs[i].text);
        QVERIFY(saveResultTo(path(QStringLiteral("论文.去重.txt"))));
        QCOMPARE(QString::fromUtf8(readFile(path(QStringLiteral("论文.去重.txt")))),
                 out->toPlainText());
    }

    void unwritableSavesAreTold_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("reason");
        QTest::newRow("Word document from a text")
            << "docx"
            << "只有从 Word 文档打开的原文才能保存为 Word 文档";
        QTest::newRow("no such folder") << "folder" << QString();
#ifndef Q_OS_WIN
        QTest::newRow("a link") << "link"
                                << "是符号链接";
#endif
    }

    void unwritableSavesAreTold() {
        QFETCH(QString, kind);
        QFETCH(QString, reason);
        writeFile(QStringLiteral("文章.txt"), "原文。\n");
        QVERIFY(openPath(path(QStringLiteral("文章.txt"))));
        out->setPlainText(QStringLiteral("结果。"));
        QString target = path(QStringLiteral("结果.txt"));
        if (kind == QLatin1String("docx")) target = path(QStringLiteral("结果.docx"));
        if (kind == QLatin1String("folder")) target = path(QStringLiteral("没有/结果.txt"));
#ifndef Q_OS_WIN
        if (kind == QLatin1String("link"))
            QCOMPARE(::symlink("文章.txt", QFile::encodeName(target).constData()), 0);
#endif
        const QString text = boxShownBy([&] { QVERIFY(!saveResultTo(target)); });
        QVERIFY2(text.contains(QDir::toNativeSeparators(target)) && text.contains(reason),
                 qPrintable(text));
        QCOMPARE(readFile(path(QStringLiteral("文章.txt"))), QByteArray("原文。\n"));
    }

    void nothingToSaveIsTold() {
        out->clear();
        QCOMPARE(boxShownBy([] { saveResultAction->trigger(); }),
                 QStringLiteral("还没有去重结果可以保存"));
    }
};

QTEST_MAIN(FilesTest)
#include "test_files.moc"
