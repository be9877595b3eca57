// The window's target and units: the 目标重复率 box and its setting, the escalation after a run,
// the red marks and takes of a unit that met no level, and the input held still during a run.
#include <QApplication>
#include <QContextMenuEvent>
#include <QHelpEvent>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QTimer>
#include <QToolTip>
#include <QtTest>
#include <memory>

#include "app/command.h"
#include "app/files.h"
#include "app/names.h"
#include "fixture.h"
#include "platform/settings.h"
#include "platform/settings_file.h"
#include "similarity/repeat.h"

using namespace quenvaro;
using namespace quenvaro::testing;

namespace {

const QString kPlain = QStringLiteral("研究表明该方法在多个数据集上效果显著。");
const QString kStubborn3 = QStringLiteral("【顽3】实验结果进一步验证了模型的稳定性。");
const QString kStubborn99 = QStringLiteral("【顽99】未来的工作将扩展到更大规模的语料上。");

QString reworded(const QString& sentence) {
    QString body = sentence.chopped(1);
    std::reverse(body.begin(), body.end());
    return body + sentence.right(1);
}

QSpinBox* targetBox() { return MainWindow->findChild<QSpinBox*>(QStringLiteral("targetPercent")); }

void runLevel1(const QString& text) {
    edit_text->setPlainText(text);
    l1->setChecked(true);
    resetLog();
    QTest::mouseClick(trans, Qt::LeftButton);
    QCoreApplication::processEvents();
}

// The tool tip that hovering shows at a position of the output view's text.
QString tipAt(int position) {
    QTextCursor cursor(out->document());
    cursor.setPosition(position);
    const QPoint at = out->cursorRect(cursor).center();
    // The last tip fades out first.
    QToolTip::hideText();
    if (!QTest::qWaitFor([] { return !QToolTip::isVisible(); })) return QStringLiteral("stays");
    QHelpEvent help(QEvent::ToolTip, at, out->viewport()->mapToGlobal(at));
    QCoreApplication::sendEvent(out->viewport(), &help);
    return QToolTip::isVisible() ? QToolTip::text() : QString();
}

}  // namespace

class TestWindowUnits : public QObject {
    Q_OBJECT

    std::unique_ptr<Service> service;
    std::unique_ptr<Window> window;

  private slots:
    void initTestCase() {
        standin::Config rewording;
        rewording.rewordSentences = true;
        service = std::make_unique<Service>(rewording);
    }

    void init() {
        qunsetenv("QUENVARO_TARGET_PERCENT");
        service->server.clear();
        service->configureProgram();
        window = std::make_unique<Window>();
        connectStartButton();
    }

    void cleanup() { window.reset(); }
    void cleanupTestCase() { service.reset(); }

    // "不设目标" first; a choice is kept in the settings file and read back at the next start.
    void targetBoxKeepsItsChoice() {
        const ScratchSettings file;
        QCOMPARE(targetBox()->value(), targetBox()->minimum());
        QCOMPARE(targetBox()->text(), QStringLiteral("不设目标"));
        QCOMPARE(targetBox()->accessibleName(), QStringLiteral("目标重复率"));
        targetBox()->setValue(15);
        QCOMPARE(readSettingsFile(file.path()).values.value(QStringLiteral("target_percent")),
                 QStringLiteral("15"));
        reloadSettings();
        window = std::make_unique<Window>();
        QCOMPARE(targetBox()->value(), 15);
        targetBox()->setValue(targetBox()->minimum());
        QVERIFY(!readSettingsFile(file.path()).values.contains(QStringLiteral("target_percent")));
    }

    // Without a target the run is the level's alone.
    void noTargetRunsOneLevel() {
        runLevel1(kPlain + kStubborn3);
        QCOMPARE(int(translationRequests(service->server).size()), 3);
        QCOMPARE(out->toPlainText(), reworded(kPlain) + kStubborn3);
    }

    // With a target, the stubborn sentences go on alone; the one that no level rewords is red,
    // and hovering it offers its takes.
    void targetEscalatesAndMarksTheUnmetUnit() {
        qputenv("QUENVARO_TARGET_PERCENT", "5");
        reloadSettings();
        window = std::make_unique<Window>();
        connectStartButton();
        QCOMPARE(targetBox()->value(), 5);
        runLevel1(kPlain + kStubborn3 + kStubborn99);
        QCOMPARE(int(translationRequests(service->server).size()), 3 + 5 + 9);
        const QString result = reworded(kPlain) + reworded(kStubborn3) + kStubborn99;
        QCOMPARE(out->toPlainText(), result);
        const QStringList lines = runLines();
        QVERIFY2(lines.contains(QStringLiteral("1 句到高级去重仍未达标")),
                 qPrintable(lines.join('\n')));
        QVERIFY2(lines.last().startsWith(QStringLiteral("重复率 ")) &&
                     lines.last().endsWith(QStringLiteral("，仍高于目标 5%")),
                 qPrintable(lines.last()));

        const int start = result.indexOf(kStubborn99);
        bool red = false;
        for (const QTextEdit::ExtraSelection& selection : out->extraSelections())
            red |= selection.format.background().color() == QColor(255, 205, 205) &&
                   selection.cursor.selectionStart() == start &&
                   selection.cursor.selectionEnd() == result.size();
        QVERIFY(red);
        const QString tip = tipAt(start + 3);
        QVERIFY2(tip.startsWith(QStringLiteral("第 3 句到高级去重仍未达标")), qPrintable(tip));
        for (const char* take : {"原文（重复率 100.0%）：", "简单（重复率 100.0%）：",
                                 "中级（重复率 100.0%）：", "高级（重复率 100.0%）："})
            QVERIFY2(tip.contains(QString::fromUtf8(take) + kStubborn99), qPrintable(tip));
        // A unit that passed has no tip of its own.
        QCOMPARE(tipAt(2), QString());
    }

    // The popup of a unit's takes: choosing one puts it in place and the figure follows, a hand
    // edit is the unit's 手改, 还原原句 puts the source back, and Ctrl+Alt+Up/Down go from one
    // unit that still repeats to the next.
    void takesChosenFromThePopup() {
        qputenv("QUENVARO_TARGET_PERCENT", "5");
        reloadSettings();
        window = std::make_unique<Window>();
        connectStartButton();
        runLevel1(kPlain + kStubborn3 + kStubborn99);
        const int second = reworded(kPlain).size();
        const auto putCursor = [](int position) {
            QTextCursor cursor(out->document());
            cursor.setPosition(position);
            out->setTextCursor(cursor);
        };
        const auto openedTakes = [] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            return menu && menu->objectName() == QLatin1String("unitTakes") ? menu : nullptr;
        };
        const auto checkedEntry = [](QMenu* menu) {
            for (QAction* action : menu->actions())
                if (action->isChecked()) return action->text();
            return QString();
        };

        putCursor(second + 2);
        QTest::keyClick(out, Qt::Key_Down, Qt::AltModifier);
        QMenu* menu = openedTakes();
        QVERIFY(menu);
        QCOMPARE(menu->accessibleName(), QStringLiteral("第 2 句的说法"));
        QStringList entries;
        for (QAction* action : menu->actions()) entries << action->text();
        QCOMPARE(entries, (QStringList{"原文（重复率 100.0%）：" + kStubborn3,
                                       "简单（重复率 100.0%）：" + kStubborn3,
                                       "中级（重复率 0.0%）：" + reworded(kStubborn3),
                                       "高级：本次未送到这一级", "", "还原原句"}));
        QCOMPARE(checkedEntry(menu), entries[2]);
        menu->actions()[1]->trigger();
        menu->close();
        QCOMPARE(out->toPlainText(), reworded(kPlain) + kStubborn3 + kStubborn99);
        QCOMPARE(statusText("repeatStatus"),
                 repeatSummary(findRepeats(edit_text->toPlainText(), out->toPlainText(), 13)));

        // From the start, the next unit that repeats is now the second, then the third.
        putCursor(0);
        QTest::keyClick(out, Qt::Key_Down, Qt::ControlModifier | Qt::AltModifier);
        QCOMPARE(out->textCursor().position(), second);
        QTest::keyClick(out, Qt::Key_Down, Qt::ControlModifier | Qt::AltModifier);
        QCOMPARE(out->textCursor().position(), second + kStubborn3.size());
        QTest::keyClick(out, Qt::Key_Up, Qt::ControlModifier | Qt::AltModifier);
        QCOMPARE(out->textCursor().position(), second);

        // A hand edit of the first unit is its 手改; 还原原句 puts its source back.
        putCursor(2);
        out->textCursor().insertText(QStringLiteral("改"));
        QTest::keyClick(out, Qt::Key_Down, Qt::AltModifier);
        menu = openedTakes();
        QVERIFY(menu);
        QVERIFY2(checkedEntry(menu).startsWith(QStringLiteral("手改（重复率 0.0%）：")),
                 qPrintable(checkedEntry(menu)));
        menu->actions().last()->trigger();
        menu->close();
        QCOMPARE(out->toPlainText(), kPlain + kStubborn3 + kStubborn99);
    }

    // "只重做这一句…" sends the unit alone through the level chosen, and its take is shown.
    void redoesOneSentence() {
        qputenv("QUENVARO_TARGET_PERCENT", "5");
        reloadSettings();
        window = std::make_unique<Window>();
        connectStartButton();
        runLevel1(kPlain + kStubborn3 + kStubborn99);
        const int requests = int(translationRequests(service->server).size());
        QTextCursor cursor(out->document());
        cursor.setPosition(reworded(kPlain).size() + reworded(kStubborn3).size() + 2);
        const QPoint at = out->cursorRect(cursor).center();
        QContextMenuEvent asked(QContextMenuEvent::Mouse, at, out->viewport()->mapToGlobal(at));
        QCoreApplication::sendEvent(out->viewport(), &asked);
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        QVERIFY(menu);
        auto* redo = menu->findChild<QMenu*>(QStringLiteral("redoUnit"));
        QVERIFY(redo);
        QCOMPARE(redo->title(), QStringLiteral("只重做这一句…"));
        QCOMPARE(redo->actions().size(), 3);
        QAction* advanced = redo->actions()[2];
        QCOMPARE(advanced->text(), QStringLiteral("高级去重"));
        menu->close();
        advanced->trigger();
        const std::vector<standin::SeenRequest> sent = translationRequests(service->server);
        QCOMPARE(int(sent.size()), requests + 9);
        QCOMPARE(queryField(sent.back(), "q"), kStubborn99);
        QVERIFY(runLines().contains(QStringLiteral("只重做第 3 句：高级去重")));
        // Still stubborn: the take is the same words, now kept as its 高级 take.
        QCOMPARE(out->toPlainText(), reworded(kPlain) + reworded(kStubborn3) + kStubborn99);
        QVERIFY(!edit_text->isReadOnly());
    }

    // While a run goes the input is read-only and greyed, and a file opened then is refused.
    void inputHoldsStillDuringARun() {
        standin::Config slow = service->server.config();
        slow.delayMs = 300;
        slow.delayAt = 2;
        service->server.setConfig(slow);
        const QTemporaryDir folder;
        const QString file = folder.filePath(QStringLiteral("新.txt"));
        {
            QFile written(file);
            QVERIFY(written.open(QIODevice::WriteOnly));
            written.write("另一篇文章。");
        }
        bool readOnly = false;
        bool opened = true;
        QTimer::singleShot(100, [&] {
            readOnly = edit_text->isReadOnly();
            opened = openPath(file);
        });
        runLevel1(kPlain);
        QVERIFY(readOnly);
        QVERIFY(!opened);
        QVERIFY2(runLines().contains(QStringLiteral("去重进行中，请先停止再打开文件")),
                 qPrintable(runLines().join('\n')));
        QCOMPARE(edit_text->toPlainText(), kPlain);
        QVERIFY(!edit_text->isReadOnly());
        QCOMPARE(out->toPlainText(), reworded(kPlain));
        service->server.setConfig([] {
            standin::Config rewording;
            rewording.rewordSentences = true;
            return rewording;
        }());
    }
};

QTEST_MAIN(TestWindowUnits)
#include "test_window_units.moc"
