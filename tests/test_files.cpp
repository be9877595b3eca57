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
#include <QTextCodec>
#include <QTextEdit>
#include <QtTest>
#include <functional>
#include <memory>

#ifndef Q_OS_WIN
#include <unistd.h>
#endif

#include "app/account.h"
#include "app/command.h"
#include "app/files.h"
#include "app/marks.h"
#include "app/menu.h"
#include "app/names.h"
#include "documents/docx.h"
#include "fixture.h"
#include "platform/settings_file.h"

using namespace quenvaro;
using namespace quenvaro::testing;

namespace {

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

}  // namespace

class FilesTest : public QObject {
    Q_OBJECT

    std::unique_ptr<Window> window;
    std::unique_ptr<QTemporaryDir> folder;
    std::unique_ptr<ScratchSettings> scratch;

    QString path(const QString& name) const { return folder->filePath(name); }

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
        QTest::newRow("not text") << "坏.txt" << QByteArray("\x80\xFF\x00", 3)
                                  << "既不是有效的 UTF-8 文本，也不是有效的 GB18030 文本（可用 "
                                     "--encoding 指定编码）";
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
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(path(QStringLiteral("拖.txt")))});
        QWidget* target = edit_text->viewport();
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &enter);
        QVERIFY(enter.isAccepted());
        QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &drop);
        QVERIFY(drop.isAccepted());
        QCOMPARE(edit_text->toPlainText(), QStringLiteral("拖进来的文字。"));
    }

    void copyPutsPlainText() {
        out->setPlainText(QStringLiteral("结果<b>一</b>\n第二行"));
        copyResultAction->trigger();
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("结果<b>一</b>\n第二行"));
        QVERIFY(!QGuiApplication::clipboard()->mimeData()->hasHtml());
    }

    // Through the menu and the save dialog, which names the output after the input.
    void saveAsText() {
        writeFile(QStringLiteral("文章.txt"), "原文。\n");
        QVERIFY(openPath(path(QStringLiteral("文章.txt"))));
        out->setPlainText(QStringLiteral("结果。\n第二行。"));
        QString suggested;
        ModalWatcher<QFileDialog> watcher([&](QFileDialog* dialog) {
            suggested = dialog->selectedFiles().value(0);
            static_cast<QDialog*>(dialog)->accept();
        });
        saveResultAction->trigger();
        QVERIFY(watcher.seen);
        QCOMPARE(suggested, path(QStringLiteral("文章.去重.txt")));
        QCOMPARE(readFile(path(QStringLiteral("文章.去重.txt"))),
                 QStringLiteral("结果。\n第二行。").toUtf8());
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
