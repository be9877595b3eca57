// The 重复率 in the window: the figure in the status bar after a run against the stand-in, the
// marks in both views as formatting only, the figure following a hand edit of the output, and
// the menu entry that switches the marks and keeps the choice in the settings file.
#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QTextBlock>
#include <QTextEdit>
#include <QTextLayout>
#include <QTimer>
#include <QtTest>
#include <memory>

#include "app/command.h"
#include "app/marks.h"
#include "app/names.h"
#include "fixture.h"
#include "platform/settings.h"
#include "ui_quenvaroUI.h"

using namespace quenvaro;
using namespace quenvaro::testing;

namespace {

// Fifteen characters on the first line, which the stand-in hands back behind its "[zh] " tag,
// and five on the second, too few for a run.
const QString kInput = QStringLiteral("春眠不觉晓处处闻啼鸟夜来风雨声\n花落知多少");
const QString kResult = QStringLiteral("[zh] 春眠不觉晓处处闻啼鸟夜来风雨声\n[zh] 花落知多少");

QString figureText() {
    const auto* label = ui->statusbar->findChild<QLabel*>(QStringLiteral("repeatStatus"));
    return label ? label->text() : QString();
}

// The formats that the marks lay over the view's blocks, from the layout: the document holds
// none of them.
QVector<QTextLayout::FormatRange> markRanges(const QTextEdit* view,
                                             QVector<int>* starts = nullptr) {
    QVector<QTextLayout::FormatRange> ranges;
    for (QTextBlock block = view->document()->begin(); block.isValid(); block = block.next())
        for (const QTextLayout::FormatRange& range : block.layout()->formats()) {
            ranges.append(range);
            if (starts) starts->append(block.position() + range.start);
        }
    return ranges;
}

// "5-20": where each mark of the view starts and ends; the output's a line at a time, as they
// are laid out with its text, and the input's drawn over it.
QString marked(const QTextEdit* view) {
    QVector<int> starts;
    const QVector<QTextLayout::FormatRange> ranges = markRanges(view, &starts);
    QStringList spans;
    for (int i = 0; i < ranges.size(); ++i)
        spans << QStringLiteral("%1-%2").arg(starts[i]).arg(starts[i] + ranges[i].length);
    for (const QTextEdit::ExtraSelection& selection : view->extraSelections())
        spans << QStringLiteral("%1-%2")
                     .arg(selection.cursor.selectionStart())
                     .arg(selection.cursor.selectionEnd());
    return spans.join(QLatin1Char(' '));
}

QColor markBackground(const QTextEdit* view) {
    const QVector<QTextLayout::FormatRange> ranges = markRanges(view);
    return ranges.isEmpty() ? QColor() : ranges.constFirst().format.background().color();
}

// No character of the document carries a background or an underline: the marks are not text.
bool documentUnformatted(const QTextDocument* document) {
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next())
        for (auto fragment = block.begin(); !fragment.atEnd(); ++fragment) {
            const QTextCharFormat format = fragment.fragment().charFormat();
            if (format.hasProperty(QTextFormat::BackgroundBrush) || format.fontUnderline())
                return false;
        }
    return true;
}

}  // namespace

class MarksTest : public QObject {
    Q_OBJECT

    std::unique_ptr<ScratchSettings> scratch;
    std::unique_ptr<Window> window;
    std::unique_ptr<Service> service;

  private slots:
    void init() {
        scratch = std::make_unique<ScratchSettings>();
        scratch->write("[General]\n; 我的设置\nqps=1000000\n");
        service = std::make_unique<Service>();
        openWindow();
    }

    void cleanup() {
        window.reset();
        service.reset();
        scratch.reset();
        qputenv("QUENVARO_SETTINGS", "/proc/nonexistent/quenvaro.ini");
    }

    void figureAndMarksAfterARun() {
        QCOMPARE(figureText(), QString());
        startLevel1Run(kInput);
        QCOMPARE(out->toPlainText(), kResult);
        // 15 of 2 + 15 + 2 + 5 text characters.
        QCOMPARE(figureText(),
                 QStringLiteral("重复率 62.5%（连续 13 字以上与原文相同：1 处，共 15 字）"));
        QCOMPARE(marked(out), QStringLiteral("5-20"));
        QCOMPARE(marked(edit_text), QStringLiteral("0-15"));
        // 15 of the first line's 17; the second repeats nothing.
        QCOMPARE(ui->statusbar->findChild<QLabel*>(QStringLiteral("repeatStatus"))->toolTip(),
                 QStringLiteral("重复最多的段落：第 1 段 88.2%\n"
                                "“处”是结果中标出的段数：跨行的一段，每行各算一处。"));
        const QTextCharFormat format = markRanges(out).constFirst().format;
        QVERIFY(format.hasProperty(QTextFormat::BackgroundBrush));
        QCOMPARE(format.underlineStyle(), QTextCharFormat::SingleUnderline);
        QCOMPARE(out->accessibleDescription(), QStringLiteral("已标出 1 处与原文相同之处"));
        QCOMPARE(edit_text->accessibleDescription(), QStringLiteral("已标出 1 处与结果相同之处"));

        // Copying gives the plain text, and the document holds no formatting of the marks.
        QVERIFY(documentUnformatted(out->document()));
        QVERIFY(documentUnformatted(edit_text->document()));
        out->selectAll();
        out->copy();
        QCOMPARE(QGuiApplication::clipboard()->text(), kResult);
        QVERIFY2(!QGuiApplication::clipboard()->mimeData()->html().contains(
                     QStringLiteral("background")),
                 qPrintable(QGuiApplication::clipboard()->mimeData()->html()));
    }

    // The user takes two characters out of the run; after the pause the figure and the marks
    // follow.
    void figureFollowsAHandEdit() {
        startLevel1Run(kInput);
        QVERIFY(!out->isReadOnly());
        out->setFocus();
        QTextCursor cursor(out->document());
        cursor.setPosition(14);  // after 闻啼
        out->setTextCursor(cursor);
        QTest::keyClick(out, Qt::Key_Backspace);
        QTest::keyClick(out, Qt::Key_Backspace);
        QCOMPARE(out->toPlainText(),
                 QStringLiteral("[zh] 春眠不觉晓处处鸟夜来风雨声\n[zh] 花落知多少"));
        QTRY_COMPARE_WITH_TIMEOUT(
            figureText(), QStringLiteral("重复率 0.0%（连续 13 字以上与原文相同：0 处，共 0 字）"),
            10000);
        QCOMPARE(marked(out), QString());
        QCOMPARE(marked(edit_text), QString());
        QCOMPARE(out->accessibleDescription(), QStringLiteral("已标出 0 处与原文相同之处"));

        // Putting them back, the way an input method commits Chinese, brings the run back.
        QInputMethodEvent commit;
        commit.setCommitString(QStringLiteral("闻啼"));
        QCoreApplication::sendEvent(out, &commit);
        QTRY_COMPARE_WITH_TIMEOUT(marked(out), QStringLiteral("5-20"), 10000);
        QCOMPARE(figureText(),
                 QStringLiteral("重复率 62.5%（连续 13 字以上与原文相同：1 处，共 15 字）"));

        // Once the figure has followed, the views rest: marking the text is no edit of it.
        QSignalSpy outputChanges(out, &QTextEdit::textChanged);
        QSignalSpy inputChanges(edit_text, &QTextEdit::textChanged);
        QTest::qWait(1500);
        QCOMPARE(outputChanges.count(), 0);
        QCOMPARE(inputChanges.count(), 0);
    }

    // A run across a line is marked on both lines, and counted as the two places it shows as.
    void placesAreCountedAsShown() {
        startLevel1Run(kInput);
        edit_text->setPlainText(QStringLiteral("春眠不觉晓处处闻啼鸟夜来风雨声花落知多少"));
        out->setPlainText(QStringLiteral("春眠不觉晓处处闻啼鸟\n夜来风雨声花落知多少"));
        showRepeats();
        QCOMPARE(figureText(),
                 QStringLiteral("重复率 100.0%（连续 13 字以上与原文相同：2 处，共 20 字）"));
        QCOMPARE(marked(out), QStringLiteral("0-10 11-21"));
        QCOMPARE(out->accessibleDescription(), QStringLiteral("已标出 2 处与原文相同之处"));
        const QString tip =
            ui->statusbar->findChild<QLabel*>(QStringLiteral("repeatStatus"))->toolTip();
        QVERIFY2(tip.endsWith(QStringLiteral("“处”是结果中标出的段数：跨行的一段，每行各算一处。")),
                 qPrintable(tip));
    }

    // While a run goes, the old result is greyed, its marks with it; they come back with the
    // new result.
    void marksAreGreyedWithTheOldResult() {
        startLevel1Run(kInput);
        const QColor bright = markBackground(out);
        standin::Config slow;
        slow.delayMs = 300;
        service->server.setConfig(slow);
        QColor duringRun;
        QTimer::singleShot(100, [&] { duringRun = markBackground(out); });
        startLevel1Run(kInput);
        service->server.setConfig(standin::Config{});
        QVERIFY(duringRun.isValid());
        QVERIFY(duringRun != bright);
        QCOMPARE(duringRun.saturation(), 0);
        QCOMPARE(markBackground(out), bright);
        QCOMPARE(marked(out), QStringLiteral("5-20"));
    }

    // Before the first run there is no result to compare, whatever the user types.
    void noFigureBeforeARun() {
        edit_text->setPlainText(kInput);
        out->setPlainText(kInput);
        QTest::qWait(600);
        QCOMPARE(figureText(), QString());
        QCOMPARE(marked(out), QString());
    }

    void menuEntrySwitchesMarksAndKeepsTheChoice() {
        QVERIFY(marksAction->isCheckable());
        QVERIFY(marksAction->isChecked());
        startLevel1Run(kInput);
        QCOMPARE(marked(out), QStringLiteral("5-20"));

        marksAction->trigger();
        QVERIFY(!marksAction->isChecked());
        QCOMPARE(marked(out), QString());
        QCOMPARE(marked(edit_text), QString());
        QCOMPARE(out->accessibleDescription(), QStringLiteral("已标出 0 处与原文相同之处"));
        // The figure stays: only the marks are switched.
        QCOMPARE(figureText(),
                 QStringLiteral("重复率 62.5%（连续 13 字以上与原文相同：1 处，共 15 字）"));
        QCOMPARE(fileContents(scratch->path()),
                 QByteArray("[General]\n; 我的设置\nqps=1000000\nmark_repeats=false\n"));

        // A window opened later starts with the marks off, and a run marks nothing.
        reloadSettings();
        openWindow();
        QVERIFY(!marksAction->isChecked());
        startLevel1Run(kInput);
        QCOMPARE(marked(out), QString());
        QCOMPARE(figureText(),
                 QStringLiteral("重复率 62.5%（连续 13 字以上与原文相同：1 处，共 15 字）"));

        marksAction->trigger();
        QCOMPARE(marked(out), QStringLiteral("5-20"));
        QCOMPARE(fileContents(scratch->path()),
                 QByteArray("[General]\n; 我的设置\nqps=1000000\nmark_repeats=true\n"));
    }

    // match_chars from the settings: 5 + 15 characters against a threshold of 16 find nothing.
    void thresholdFromTheSettings() {
        qputenv("QUENVARO_MATCH_CHARS", "16");
        reloadSettings();
        startLevel1Run(kInput);
        qunsetenv("QUENVARO_MATCH_CHARS");
        QCOMPARE(figureText(),
                 QStringLiteral("重复率 0.0%（连续 16 字以上与原文相同：0 处，共 0 字）"));
    }

    void outputTakesPlainTextEdits() {
        out->setPlainText(QStringLiteral("去重结果"));
        auto* mime = new QMimeData;
        mime->setHtml(QStringLiteral("<b>加粗</b>"));
        mime->setText(QStringLiteral("加粗"));
        QGuiApplication::clipboard()->setMimeData(mime);
        out->setFocus();
        out->moveCursor(QTextCursor::End);
        out->paste();
        QCOMPARE(out->toPlainText(), QStringLiteral("去重结果加粗"));
        QVERIFY(documentUnformatted(out->document()));
        QVERIFY(out->document()->begin().begin().fragment().charFormat().fontWeight() <=
                QFont::Normal);
    }

  private:
    // The fixture builds the window up to its menu entries; start-up connects the button after.
    void openWindow() {
        window.reset();
        window = std::make_unique<Window>();
        connectStartButton();
    }
};

QTEST_MAIN(MarksTest)
#include "test_marks.moc"
