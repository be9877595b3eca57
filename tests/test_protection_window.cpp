// Protection in the window: the input view's dotted marks, the status line, the put-back
// sentence marked and told, and the glossary dialog keeping its terms beside the settings.
#include <QAction>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QTextBlock>
#include <QTextEdit>
#include <QTextLayout>
#include <QTimer>
#include <QToolTip>
#include <QtTest>
#include <memory>

#include "app/command.h"
#include "app/names.h"
#include "app/protection.h"
#include "fixture.h"
#include "platform/settings.h"
#include "ui_quenvaroUI.h"

using namespace quenvaro;
using namespace quenvaro::testing;

namespace {

// "3-6:dots": each stretch of the view's first block drawn with a layout format, and its line.
QStringList drawn(const QTextEdit* view, int blockNumber = 0) {
    QStringList stretches;
    const QTextBlock block = view->document()->findBlockByNumber(blockNumber);
    for (const QTextLayout::FormatRange& range : block.layout()->formats()) {
        const QString style = range.format.underlineStyle() == QTextCharFormat::DotLine
                                  ? QStringLiteral("dots")
                              : range.format.underlineStyle() == QTextCharFormat::DashUnderline
                                  ? QStringLiteral("dashes")
                                  : QStringLiteral("other");
        stretches << QStringLiteral("%1-%2:%3")
                         .arg(range.start)
                         .arg(range.start + range.length)
                         .arg(style);
    }
    return stretches;
}

// "0-7:dashes": each put-back sentence drawn over the output's block; its layout formats are the
// 重复率's marks.
QStringList drawnOverOutput(int blockNumber = 0) {
    QStringList stretches;
    const QTextBlock block = out->document()->findBlockByNumber(blockNumber);
    for (const QTextEdit::ExtraSelection& selection : out->extraSelections()) {
        if (!block.contains(selection.cursor.selectionStart())) continue;
        const QString style = selection.format.underlineStyle() == QTextCharFormat::DashUnderline
                                  ? QStringLiteral("dashes")
                                  : QStringLiteral("other");
        stretches << QStringLiteral("%1-%2:%3")
                         .arg(selection.cursor.selectionStart() - block.position())
                         .arg(selection.cursor.selectionEnd() - block.position())
                         .arg(style);
    }
    return stretches;
}

QString protectionStatus() {
    const auto* label = ui->statusbar->findChild<QLabel*>(QStringLiteral("protectionStatus"));
    return label && label->isVisibleTo(ui->statusbar) ? label->text() : QString();
}

}  // namespace

class ProtectionWindowTest : public QObject {
    Q_OBJECT

    std::unique_ptr<ScratchSettings> scratch;
    std::unique_ptr<Window> window;
    std::unique_ptr<Service> service;

  private slots:
    void init() {
        scratch = std::make_unique<ScratchSettings>();
        scratch->write("[General]\nqps=1000000\n");
        qputenv("QUENVARO_PROTECT", "numbers,citations,formulas,latin,links");
        service = std::make_unique<Service>();
        window = std::make_unique<Window>();
        connectStartButton();
    }

    void cleanup() {
        window.reset();
        service.reset();
        scratch.reset();
        qputenv("QUENVARO_PROTECT", "off");
        qputenv("QUENVARO_SETTINGS", "/proc/nonexistent/quenvaro.ini");
        reloadSettings();
    }

    // The items are underlined with dots as they are typed, in the layout only: the text, and
    // what a run sends, stay plain.
    void marksTheInputsItems() {
        edit_text->setPlainText(QStringLiteral("模型CNN误差3.42%见[12]。"));
        QCOMPARE(drawn(edit_text), (QStringList{"2-5:dots", "7-12:dots", "13-17:dots"}));
        QCOMPARE(edit_text->toPlainText(), QStringLiteral("模型CNN误差3.42%见[12]。"));
        QTRY_COMPARE(edit_text->accessibleDescription(),
                     QStringLiteral("已用虚线标出 3 处受保护的内容"));
        qputenv("QUENVARO_PROTECT", "off");
        reloadSettings();
        edit_text->setPlainText(QStringLiteral("模型CNN误差3.42%见[12]。"));
        QCOMPARE(drawn(edit_text), QStringList());
        QTRY_COMPARE(edit_text->accessibleDescription(), QString());
    }

    void tellsTheCountWhenAllAreKept() {
        startLevel1Run(QStringLiteral("模型CNN误差3.42%见[12]。"));
        QCOMPARE(out->toPlainText(), QStringLiteral("[zh] 模型CNN误差3.42%见[12]。"));
        QCOMPARE(protectionStatus(), QStringLiteral("保护 3 处，全部保留"));
        QCOMPARE(drawnOverOutput(), QStringList());
    }

    // The stand-in answers from English backwards, which no placeholder survives: the line
    // goes back as it was, marked, its tool tip and the log naming what was lost.
    void marksAndTellsAPutBackSentence() {
        standin::Config reversing;
        reversing.reverseFrom = "en";
        service->server.setConfig(reversing);
        startLevel1Run(QStringLiteral("没有术语的一句。\n模型采用CNN"));
        QCOMPARE(out->toPlainText(), QStringLiteral("[zh] 。句一的语术有没\n模型采用CNN"));
        const QString told =
            QStringLiteral("第 2 段第 1 句：第 2 步（英文>>>德语）丢失了受保护的“CNN”，已还原原句");
        QVERIFY2(runLines().contains(told), qPrintable(runLines().join('\n')));
        QCOMPARE(protectionStatus(), QStringLiteral("保护 1 处；1 句因保护内容丢失已还原原句"));
        QCOMPARE(drawnOverOutput(1), QStringList{"0-7:dashes"});
        QCOMPARE(drawnOverOutput(0), QStringList());
        QVERIFY(
            out->accessibleDescription().contains(QStringLiteral("1 句因保护内容丢失已还原原句")));
        // Over the sentence, the tool tip names the item.
        const QTextBlock second = out->document()->findBlockByNumber(1);
        QTextCursor cursor(second);
        cursor.setPosition(second.position() + 3);
        const QPoint over = out->cursorRect(cursor).center();
        QHelpEvent help(QEvent::ToolTip, over, out->viewport()->mapToGlobal(over));
        QCoreApplication::sendEvent(out->viewport(), &help);
        QTRY_VERIFY(QToolTip::isVisible());
        QCOMPARE(QToolTip::text(), told);
        QToolTip::hideText();
        // A hand edit takes the marks away, and the sentence leaves the count.
        out->textCursor().insertText(QStringLiteral("改"));
        QCOMPARE(drawnOverOutput(1), QStringList());
        QCOMPARE(protectionStatus(), QStringLiteral("保护 1 处，全部保留"));
    }

    // A put-back sentence that still repeats at 高级去重 reads as unmet: the red background of
    // the unit, with the put-back's dashes under it, and it stays counted.
    void aPutBackSentenceThatMetNoLevelIsRed() {
        qputenv("QUENVARO_TARGET_PERCENT", "5");
        reloadSettings();
        window = std::make_unique<Window>();
        connectStartButton();
        qunsetenv("QUENVARO_TARGET_PERCENT");
        standin::Config reversing;
        reversing.reverseFrom = "en";
        service->server.setConfig(reversing);
        const QString sentence = QStringLiteral("该模型采用了CNN作为主要的特征提取网络");
        startLevel1Run(sentence);
        QCOMPARE(out->toPlainText(), sentence);
        QVERIFY2(runLines().contains(QStringLiteral("1 句到高级去重仍未达标")),
                 qPrintable(runLines().join('\n')));
        QCOMPARE(protectionStatus(), QStringLiteral("保护 1 处；1 句因保护内容丢失已还原原句"));
        const QString whole = QStringLiteral("0-%1:").arg(sentence.size());
        QCOMPARE(drawnOverOutput(), (QStringList{whole + "other", whole + "dashes"}));
        // Drawn last, the put-back sentence shows the red.
        const QTextEdit::ExtraSelection last = out->extraSelections().last();
        QCOMPARE(last.format.background().color(), QColor(255, 205, 205));
        QCOMPARE(last.format.underlineStyle(), QTextCharFormat::DashUnderline);
    }

    // Terms added, removed and imported are kept in glossary.txt beside the settings file,
    // which names it, and they are protected from then on.
    void glossaryDialogKeepsTheTerms() {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QString imported = folder.filePath(QStringLiteral("导入.txt"));
        QFile file(imported);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QStringLiteral("注意力机制\n深度学习\n").toUtf8());
        file.close();

        QTimer::singleShot(0, [imported] {
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            QVERIFY(dialog);
            auto* term = dialog->findChild<QLineEdit*>(QStringLiteral("glossaryTerm"));
            auto* terms = dialog->findChild<QListWidget*>(QStringLiteral("glossaryTerms"));
            term->setText(QStringLiteral("深度学习"));
            dialog->findChild<QPushButton*>(QStringLiteral("glossaryAdd"))->click();
            term->setText(QStringLiteral("去掉的词"));
            QTest::keyClick(term, Qt::Key_Return);
            QCOMPARE(terms->count(), 2);
            terms->item(1)->setSelected(true);
            dialog->findChild<QPushButton*>(QStringLiteral("glossaryRemove"))->click();
            // The import opens a file dialog of its own; a term already there comes once.
            QTimer::singleShot(0, [imported] {
                auto* files = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
                QVERIFY(files);
                files->selectFile(imported);
                QMetaObject::invokeMethod(files, "accept");
            });
            dialog->findChild<QPushButton*>(QStringLiteral("glossaryImport"))->click();
            QCOMPARE(terms->count(), 2);
            dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
        });
        glossaryAction->trigger();
        const QString glossary =
            QFileInfo(scratch->path()).dir().filePath(QStringLiteral("glossary.txt"));
        QCOMPARE(QString::fromUtf8(fileContents(glossary)),
                 QStringLiteral("深度学习\n注意力机制\n"));
        QVERIFY(
            QString::fromUtf8(fileContents(scratch->path())).contains(QStringLiteral("glossary=")));
        QCOMPARE(settings().glossary, glossary);
        edit_text->setPlainText(QStringLiteral("基于深度学习的注意力机制"));
        QCOMPARE(drawn(edit_text), (QStringList{"2-6:dots", "7-12:dots"}));
    }

    // The glossary is not edited while a run goes: its dialog would hold the run still, and
    // terms saved in it would not be read back until the run had ended.
    void theGlossaryWaitsForTheRun() {
        standin::Config slow = service->server.config();
        slow.delayMs = 300;
        slow.delayAt = 2;
        service->server.setConfig(slow);
        bool opened = false;
        QTimer closer;
        connect(&closer, &QTimer::timeout, [&opened] {
            if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
                opened = true;
                dialog->reject();
            }
        });
        closer.start(10);
        QTimer::singleShot(100, [] { glossaryAction->trigger(); });
        startLevel1Run(QStringLiteral("模型CNN误差3.42%见[12]。"));
        QVERIFY(!opened);
        QVERIFY2(runLines().contains(QStringLiteral("去重进行中，请先停止再编辑术语表")),
                 qPrintable(runLines().join('\n')));
        QCOMPARE(out->toPlainText(), QStringLiteral("[zh] 模型CNN误差3.42%见[12]。"));
    }
};

QTEST_MAIN(ProtectionWindowTest)
#include "test_protection_window.moc"
