// The window's target and units: the 目标重复率 box and its setting, the escalation after a run,
// the red marks and takes of a unit that met no level, and the input held still during a run.
#include <QApplication>
#include <QContextMenuEvent>
#include <QHelpEvent>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSpinBox>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QThread>
#include <QTimer>
#include <QToolTip>
#include <QtTest>
#include <functional>
#include <memory>

#include "app/command.h"
#include "app/files.h"
#include "app/history.h"
#include "app/names.h"
#include "app/stop.h"
#include "fixture.h"
#include "platform/settings.h"
#include "platform/settings_file.h"
#include "rewrite/escalate.h"
#include "rewrite/estimate.h"
#include "scoped_variable.h"
#include "similarity/repeat.h"
#include "store/history.h"
#include "store/ledger.h"
#include "store_helpers.h"
#include "stubborn_sentences.h"

using namespace quenvaro;
using namespace quenvaro::testing;

namespace {

QSpinBox* targetBox() { return MainWindow->findChild<QSpinBox*>(QStringLiteral("targetPercent")); }

void runLevel1(const QString& text) {
    startLevel1Run(text);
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

// The popup entry of a take that the unit has not been sent to yet, with its cost.
QString notFetched(int level, const QString& sentence) {
    return QStringLiteral("%1：尚未取得，选择后发送（预计提交约 %2 字符）")
        .arg(levelShortTitle(level),
             groupedCount(estimateRun(levelNumbered(level).chain, sentence).characters));
}

QMenu* openedTakes() {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    return menu && menu->objectName() == QLatin1String("unitTakes") ? menu : nullptr;
}

QStringList entriesOf(QMenu* menu) {
    QStringList entries;
    for (QAction* action : menu->actions()) entries << action->text();
    return entries;
}

QString checkedEntry(QMenu* menu) {
    for (QAction* action : menu->actions())
        if (action->isChecked()) return action->text();
    return QString();
}

void putCursor(int position) {
    QTextCursor cursor(out->document());
    cursor.setPosition(position);
    out->setTextCursor(cursor);
}

// The takes of the unit at a position of the output view, opened as Alt+Down opens them.
QMenu* takesAt(int position) {
    putCursor(position);
    QTest::keyClick(out, Qt::Key_Down, Qt::AltModifier);
    return openedTakes();
}

QPoint pointAt(int position) {
    QTextCursor cursor(out->document());
    cursor.setPosition(position);
    return out->cursorRect(cursor).center();
}

void mouse(QEvent::Type type, const QPoint& at, Qt::MouseButtons held) {
    QMouseEvent event(type, at, out->viewport()->mapToGlobal(at), Qt::LeftButton, held,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(out->viewport(), &event);
}

// A level's entry of "只重做这一句…" in the view's context menu, opened with the mouse at a
// position of its text; the menu is closed again, as choosing the entry closes it.
QAction* redoEntryAt(int position, int level) {
    const QPoint at = pointAt(position);
    QContextMenuEvent asked(QContextMenuEvent::Mouse, at, out->viewport()->mapToGlobal(at));
    QCoreApplication::sendEvent(out->viewport(), &asked);
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (!menu) return nullptr;
    auto* redo = menu->findChild<QMenu*>(QStringLiteral("redoUnit"));
    menu->close();
    return redo && level <= redo->actions().size() ? redo->actions()[level - 1] : nullptr;
}

// Answers the next message box with the button of the given text.
class BoxAnswer : public QObject {
  public:
    explicit BoxAnswer(const QString& button) {
        connect(&poll_, &QTimer::timeout, this, [this, button] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box) return;
            ++asked;
            defaultButton = box->defaultButton() ? box->defaultButton()->text() : QString();
            for (QAbstractButton* choice : box->buttons())
                if (choice->text() == button) {
                    poll_.stop();
                    choice->click();
                    return;
                }
        });
        poll_.start(10);
    }
    int asked = 0;
    QString defaultButton;

  private:
    QTimer poll_;
};

// The account's secret in a settings file of the case's own rather than in the environment: a
// run then asks the keyring for it first (none answers in the tests), and that wait turns the
// event loop before the run is under way.
class SecretInSettingsFile {
  public:
    explicit SecretInSettingsFile(const QString& secret) {
        file_.write("appseceret=" + secret.toUtf8() + "\n");
        // Readable by its owner only, or the first run tells that it is not.
        QFile(file_.path()).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        reloadSettings();
    }

  private:
    ScopedVariable settingsPath_{"QUENVARO_SETTINGS"};
    ScratchSettings file_;
    ScopedVariable secret_{"QUENVARO_SECRET", std::nullopt};
};

// Does something once, in the first event pass of the keyring's wait: the event loop of its own
// that a run turns before it is under way, with no box open.
class OnceAskingTheKeyring : public QObject {
  public:
    explicit OnceAskingTheKeyring(std::function<void()> act) {
        connect(&poll_, &QTimer::timeout, this, [this, act] {
            if (runGoing() || QThread::currentThread()->loopLevel() == 0 ||
                QApplication::activeModalWidget())
                return;
            poll_.stop();
            done = true;
            act();
        });
        poll_.start(0);
    }
    bool done = false;

  private:
    QTimer poll_;
};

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

    // A window opened with a target of 5 % kept in its settings.
    void openWithTarget5() {
        qputenv("QUENVARO_TARGET_PERCENT", "5");
        reloadSettings();
        window = std::make_unique<Window>();
        connectStartButton();
    }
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
        runLevel1(kPlain1 + kStubborn3);
        QCOMPARE(int(translationRequests(service->server).size()), 3);
        QCOMPARE(out->toPlainText(), reworded(kPlain1) + kStubborn3);
    }

    // Once the input is changed for the next run, the figure shown stays the last result's
    // against the text it was made from, marked so, and the input's marks go; the input given
    // back, the figure reads as before.
    void theFigureStaysOfTheTextTheResultWasMadeFrom() {
        runLevel1(kPlain1 + kStubborn3);
        const QString figure =
            repeatSummary(findRepeats(edit_text->toPlainText(), out->toPlainText(), 13));
        QCOMPARE(statusText("repeatStatus"), figure);
        const QString original = edit_text->toPlainText();
        edit_text->setPlainText(kStubborn3 + kPlain1);
        QTRY_COMPARE(statusText("repeatStatus"),
                     figure + QStringLiteral("（原文已改动，按改动前的原文计）"));
        QCOMPARE(edit_text->extraSelections().size(), 0);
        edit_text->setPlainText(original);
        QTRY_COMPARE(statusText("repeatStatus"), figure);
        QVERIFY(!edit_text->extraSelections().isEmpty());
    }

    // With a target, the stubborn sentences go on alone; the one that no level rewords is red,
    // and hovering it offers its takes.
    void targetEscalatesAndMarksTheUnmetUnit() {
        openWithTarget5();
        QCOMPARE(targetBox()->value(), 5);
        runLevel1(kPlain1 + kStubborn3 + kStubborn99);
        QCOMPARE(int(translationRequests(service->server).size()), 3 + 5 + 9);
        const QString result = reworded(kPlain1) + reworded(kStubborn3) + kStubborn99;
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
        openWithTarget5();
        runLevel1(kPlain1 + kStubborn3 + kStubborn99);
        const int second = reworded(kPlain1).size();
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
                                       notFetched(3, kStubborn3), "", "还原原句"}));
        QCOMPARE(checkedEntry(menu), entries[2]);
        menu->actions()[1]->trigger();
        menu->close();
        QCOMPARE(out->toPlainText(), reworded(kPlain1) + kStubborn3 + kStubborn99);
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
        QCOMPARE(out->toPlainText(), kPlain1 + kStubborn3 + kStubborn99);
    }

    // A popup left open while a run replaces the units chooses nothing of theirs, and none opens
    // while a run goes: its entries would name units that are gone.
    void aPopupOfUnitsReplacedChoosesNothing() {
        openWithTarget5();
        runLevel1(kPlain1 + kStubborn3 + kStubborn99);
        QTextCursor cursor(out->document());
        cursor.setPosition(reworded(kPlain1).size() + 2);
        out->setTextCursor(cursor);
        QTest::keyClick(out, Qt::Key_Down, Qt::AltModifier);
        const QPointer<QMenu> menu = openedTakes();
        QVERIFY(menu);
        standin::Config slow = service->server.config();
        slow.delayMs = 300;
        service->server.setConfig(slow);
        bool openedDuringTheRun = false;
        QTimer::singleShot(100, [&] {
            out->setTextCursor(QTextCursor(out->document()));
            QKeyEvent altDown(QEvent::KeyPress, Qt::Key_Down, Qt::AltModifier);
            QCoreApplication::sendEvent(out, &altDown);
            openedDuringTheRun = openedTakes() != menu.data();
        });
        const QString shorter = QStringLiteral("短的一句话。");
        runLevel1(shorter);
        QVERIFY(!openedDuringTheRun);
        QVERIFY(menu);
        QCOMPARE(out->toPlainText(), reworded(shorter));
        for (QAction* entry : menu->actions()) entry->trigger();
        QCOMPARE(out->toPlainText(), reworded(shorter));
        menu->close();
        service->server.setConfig([] {
            standin::Config rewording;
            rewording.rewordSentences = true;
            return rewording;
        }());
    }

    // A sentence longer than the screen is wide: its takes are cut to fit, each whole in its
    // entry's tip, and the popup stays on the screen.
    void aLongSentencesTakesFitTheScreen() {
        openWithTarget5();
        QString longSentence = QStringLiteral("【顽99】");
        while (longSentence.size() < 400)
            longSentence += QStringLiteral("长句子里的每一个字都要送去翻译");
        longSentence += QStringLiteral("。");
        runLevel1(kPlain1 + longSentence);
        const int second = reworded(kPlain1).size();
        QMenu* menu = takesAt(second + 2);
        QVERIFY(menu);
        const QRect screen = menu->screen()->availableGeometry();
        QVERIFY2(menu->sizeHint().width() <= screen.width(),
                 qPrintable(QString::number(menu->sizeHint().width())));
        QVERIFY(screen.contains(menu->geometry()));
        const QList<QAction*> entries = menu->actions();
        QVERIFY(entries[0]->text().endsWith(QStringLiteral("…")));
        QCOMPARE(entries[0]->toolTip(), "原文（重复率 100.0%）：" + longSentence);
        QCOMPARE(entries[3]->toolTip(), "高级（重复率 100.0%）：" + longSentence);
        QVERIFY(menu->toolTipsVisible());
        entries[0]->trigger();
        menu->close();
        QCOMPARE(out->toPlainText(), reworded(kPlain1) + longSentence);
    }

    // A plain click on a unit opens its takes, once the time of a double click has passed; a
    // double click and a drag select as they always did, and open nothing.
    void plainClickOpensTheTakes_data() {
        QTest::addColumn<QString>("gesture");
        QTest::addColumn<bool>("opens");
        QTest::newRow("click") << "click" << true;
        QTest::newRow("double click") << "double click" << false;
        QTest::newRow("drag") << "drag" << false;
    }

    void plainClickOpensTheTakes() {
        QFETCH(QString, gesture);
        QFETCH(bool, opens);
        runLevel1(kPlain1 + kStubborn3);
        const int second = reworded(kPlain1).size();
        const QPoint at = pointAt(second + 3);
        if (gesture == QLatin1String("click")) {
            QTest::mouseClick(out->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        } else if (gesture == QLatin1String("double click")) {
            QTest::mouseClick(out->viewport(), Qt::LeftButton, Qt::NoModifier, at);
            mouse(QEvent::MouseButtonPress, at, Qt::LeftButton);
            mouse(QEvent::MouseButtonDblClick, at, Qt::LeftButton);
            mouse(QEvent::MouseButtonRelease, at, Qt::NoButton);
        } else {
            const QPoint to = pointAt(second + 9);
            mouse(QEvent::MouseButtonPress, at, Qt::LeftButton);
            mouse(QEvent::MouseMove, to, Qt::LeftButton);
            mouse(QEvent::MouseButtonRelease, to, Qt::NoButton);
            QCOMPARE(out->textCursor().selectedText(), out->toPlainText().mid(second + 3, 6));
        }
        if (opens) {
            QVERIFY(QTest::qWaitFor([] { return openedTakes() != nullptr; }));
            QCOMPARE(openedTakes()->accessibleName(), QStringLiteral("第 2 句的说法"));
            openedTakes()->close();
            return;
        }
        QTest::qWait(QApplication::doubleClickInterval() + 200);
        QVERIFY(!openedTakes());
        QVERIFY(out->textCursor().hasSelection());
    }

    // A take that the unit was not sent to shows what fetching it would bill; choosing it sends
    // the unit alone through that level, or first asks, as a run does, when that passes what
    // is left of the month, and a refusal sends nothing.
    void aTakeNotFetchedIsFetchedWhenChosen_data() {
        QTest::addColumn<QByteArray>("freeCharacters");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("fetched");
        QTest::newRow("within the allowance") << QByteArray("1000000000") << QString() << true;
        QTest::newRow("over it, 继续") << QByteArray("20") << QStringLiteral("继续") << true;
        QTest::newRow("over it, 取消") << QByteArray("20") << QStringLiteral("取消") << false;
    }

    void aTakeNotFetchedIsFetchedWhenChosen() {
        QFETCH(QByteArray, freeCharacters);
        QFETCH(QString, answer);
        QFETCH(bool, fetched);
        openWithTarget5();
        runLevel1(kPlain1 + kStubborn3 + kStubborn99);
        const QString result = reworded(kPlain1) + reworded(kStubborn3) + kStubborn99;
        const int second = reworded(kPlain1).size();
        const int requests = int(translationRequests(service->server).size());
        const ScopedVariable allowance("QUENVARO_FREE_CHARS", freeCharacters);
        reloadSettings();
        resetLog();

        QMenu* menu = takesAt(second + 2);
        QVERIFY(menu);
        QAction* advanced = menu->actions()[3];
        QCOMPARE(advanced->text(), notFetched(3, kStubborn3));
        QVERIFY(advanced->isEnabled());
        std::unique_ptr<BoxAnswer> box;
        if (!answer.isEmpty()) box = std::make_unique<BoxAnswer>(answer);
        advanced->trigger();
        menu->close();
        if (fetched) {
            QVERIFY(QTest::qWaitFor([&] {
                return int(translationRequests(service->server).size()) == requests + 9 &&
                       !runGoing();
            }));
            const std::vector<standin::SeenRequest> sent = translationRequests(service->server);
            QCOMPARE(queryField(sent[size_t(requests)], "q"), kStubborn3);
            QVERIFY2(runLines().contains(QStringLiteral("只重做第 2 句：高级去重")),
                     qPrintable(runLines().join('\n')));
            menu = takesAt(second + 2);
            QVERIFY(menu);
            QCOMPARE(checkedEntry(menu), "高级（重复率 0.0%）：" + reworded(kStubborn3));
            menu->close();
        } else {
            QVERIFY(QTest::qWaitFor([&] { return box->asked > 0; }));
            QTest::qWait(100);
            QCOMPARE(box->defaultButton, QStringLiteral("取消"));
            QCOMPARE(int(translationRequests(service->server).size()), requests);
            QVERIFY2(runLines().contains(QStringLiteral("已取消，没有发送任何翻译")),
                     qPrintable(runLines().join('\n')));
        }
        if (box) QCOMPARE(box->asked, 1);
        QCOMPARE(out->toPlainText(), result);
        QCOMPARE(statusText("repeatStatus"),
                 repeatSummary(findRepeats(edit_text->toPlainText(), out->toPlainText(), 13)));
        reloadSettings();
    }

    // A run restored from the history shows the takes that were chosen, a hand edit's 手改
    // with its words, the same figure and the same red marks.
    void theHistoryKeepsTheChosenTakes() {
        const ScratchData data;
        openWithTarget5();
        runLevel1(kPlain1 + kStubborn3 + kStubborn99);
        const int second = reworded(kPlain1).size();
        QMenu* menu = takesAt(second + 2);
        QVERIFY(menu);
        menu->actions()[1]->trigger();  // 简单
        menu->close();
        putCursor(2);
        out->textCursor().insertText(QStringLiteral("改"));
        // Kept once typing pauses, without the popup.
        QVERIFY(QTest::qWaitFor([] { return historyList(QStringLiteral("改")).size() == 1; }));
        menu = takesAt(2);
        QVERIFY(menu);
        const QString handEdit = checkedEntry(menu);
        QVERIFY2(handEdit.startsWith(QStringLiteral("手改")), qPrintable(handEdit));
        menu->close();
        const QString chosen = out->toPlainText();
        const QString figure =
            repeatSummary(findRepeats(edit_text->toPlainText(), out->toPlainText(), 13));
        const auto redSpans = [] {
            QList<QPair<int, int>> spans;
            for (const QTextEdit::ExtraSelection& selection : out->extraSelections())
                if (selection.format.background().color() == QColor(255, 205, 205))
                    spans << qMakePair(selection.cursor.selectionStart(),
                                       selection.cursor.selectionEnd());
            return spans;
        };
        const QList<QPair<int, int>> red = redSpans();
        QCOMPARE(red.size(), 1);

        // Another run shows other units; the first one restored shows its own again.
        qunsetenv("QUENVARO_TARGET_PERCENT");
        reloadSettings();
        runLevel1(kPlain1);
        QVERIFY(statusText().startsWith(QStringLiteral("本次提交")));
        openHistory();
        HistoryDialog* dialog = openedHistory();
        QVERIFY(dialog);
        auto* list = dialog->findChild<QTableWidget*>();
        QVERIFY(list);
        QCOMPARE(list->rowCount(), 2);
        // The escalated run tells the levels it reached; the later one, its level alone.
        QCOMPARE(list->item(0, 1)->text(), QStringLiteral("简单"));
        QCOMPARE(list->item(1, 1)->text(), QStringLiteral("简单→高级"));
        list->selectRow(1);
        QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("historyRestore")),
                          Qt::LeftButton);
        dialog->close();
        QCOMPARE(out->toPlainText(), chosen);
        QCOMPARE(statusText("repeatStatus"), figure);
        // The last run's cost is not the restored run's.
        QCOMPARE(statusText(), QString());
        QCOMPARE(redSpans(), red);
        menu = takesAt(second + 3);
        QVERIFY(menu);
        QCOMPARE(checkedEntry(menu), "简单（重复率 100.0%）：" + kStubborn3);
        QCOMPARE(entriesOf(menu)[2], "中级（重复率 0.0%）：" + reworded(kStubborn3));
        menu->close();
        menu = takesAt(2);
        QVERIFY(menu);
        QCOMPARE(checkedEntry(menu), handEdit);
        menu->close();
    }

    // A document's kept paragraphs are shown but not sent: the units of the paragraphs sent
    // stand in their own lines, with their takes.
    void aDocumentWithKeptParagraphsHasUnits() {
        QVERIFY(openPath(QStringLiteral(QUENVARO_DOCUMENTS_DIR "/thesis.docx")));
        const QString original = edit_text->toPlainText();
        // A sentence sent with kept paragraphs before it: its line is not where it stands in
        // the text sent.
        const QStringList sentLines = inputToRun().sent.split('\n');
        const QStringList originalLines = original.split('\n');
        QString sentence;
        int line = -1;
        for (int sent = 0; sent < sentLines.size() && line < 0; ++sent)
            if (sentLines[sent].endsWith(QStringLiteral("。")) &&
                originalLines.indexOf(sentLines[sent]) > sent) {
                sentence = sentLines[sent];
                line = int(originalLines.indexOf(sentence));
            }
        QVERIFY(line > 0);
        l1->setChecked(true);
        QTest::mouseClick(trans, Qt::LeftButton);
        const QStringList lines = out->toPlainText().split('\n');
        QCOMPARE(lines[line], reworded(sentence));
        const int start = int(out->toPlainText().indexOf(reworded(sentence)));
        QMenu* menu = takesAt(start + 2);
        QVERIFY(menu);
        QCOMPARE(entriesOf(menu)[0], "原文（重复率 0.0%）：" + sentence);
        menu->actions().last()->trigger();  // 还原原句
        menu->close();
        QStringList restored = lines;
        restored[line] = sentence;
        QCOMPARE(out->toPlainText(), restored.join('\n'));
    }

    // Of a document with kept paragraphs, the target is judged by the figure the window
    // shows, kept paragraphs and all, and the log's last line tells that figure.
    void aDocumentsTargetIsItsWholeFigure() {
        openWithTarget5();
        QVERIFY(openPath(QStringLiteral(QUENVARO_DOCUMENTS_DIR "/thesis.docx")));
        l1->setChecked(true);
        resetLog();
        QTest::mouseClick(trans, Qt::LeftButton);
        const RepeatFigures shown =
            findRepeats(edit_text->toPlainText(), out->toPlainText(), settings().match_chars);
        // The kept paragraphs repeat: the rewritten ones alone would meet the target.
        QVERIFY(!meetsTarget(shown, 5.0));
        QCOMPARE(runLines().last(),
                 QStringLiteral("重复率 %1，仍高于目标 5%").arg(rateText(shown)));
        QVERIFY(statusText("repeatStatus").startsWith("重复率 " + rateText(shown)));
    }

    // The view's context menu opened from the keyboard, at the text cursor, has the unit's
    // entries too, and the moves to the previous and next unit that still repeats.
    void theKeyboardsContextMenuHasTheUnitsEntries() {
        runLevel1(kPlain1 + kStubborn3);
        putCursor(reworded(kPlain1).size() + 2);
        const QPoint at = out->cursorRect().center();
        QContextMenuEvent asked(QContextMenuEvent::Keyboard, at, out->mapToGlobal(at));
        QCoreApplication::sendEvent(out, &asked);
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        QVERIFY(menu);
        QVERIFY(menu->findChild<QMenu*>(QStringLiteral("redoUnit")));
        QAction* takes = nullptr;
        for (QAction* action : menu->actions())
            if (action->text().startsWith(QStringLiteral("这一句的说法…"))) takes = action;
        QVERIFY(takes);
        // The moves between the units that still repeat, for desktops that take their keys:
        // back to the start of the unit the cursor is in.
        QStringList moves;
        QAction* previous = nullptr;
        for (QAction* action : menu->actions())
            if (action->text().contains(QStringLiteral("仍重复的句子"))) {
                moves << action->text();
                previous = previous ? previous : action;
            }
        QCOMPARE(moves, (QStringList{"上一个仍重复的句子\tCtrl+Alt+Up",
                                     "下一个仍重复的句子\tCtrl+Alt+Down"}));
        previous->trigger();
        QCOMPARE(out->textCursor().position(), reworded(kPlain1).size());
        menu->close();
        takes->trigger();
        QVERIFY(openedTakes());
        QCOMPARE(openedTakes()->accessibleName(), QStringLiteral("第 2 句的说法"));
        openedTakes()->close();
    }

    // "只重做这一句…" sends the unit alone through the level chosen, and its take is shown.
    void redoesOneSentence() {
        openWithTarget5();
        runLevel1(kPlain1 + kStubborn3 + kStubborn99);
        const int requests = int(translationRequests(service->server).size());
        QAction* advanced =
            redoEntryAt(reworded(kPlain1).size() + reworded(kStubborn3).size() + 2, 3);
        QVERIFY(advanced);
        const auto* redo = qobject_cast<QMenu*>(advanced->parent());
        QCOMPARE(redo->title(), QStringLiteral("只重做这一句…"));
        QCOMPARE(redo->actions().size(), 3);
        QCOMPARE(advanced->text(), QStringLiteral("高级去重"));
        advanced->trigger();
        QVERIFY(QTest::qWaitFor([&] {
            return int(translationRequests(service->server).size()) == requests + 9 && !runGoing();
        }));
        const std::vector<standin::SeenRequest> sent = translationRequests(service->server);
        QCOMPARE(queryField(sent.back(), "q"), kStubborn99);
        QVERIFY(runLines().contains(QStringLiteral("只重做第 3 句：高级去重")));
        // Still stubborn: the take is the same words, now kept as its 高级 take.
        QCOMPARE(out->toPlainText(), reworded(kPlain1) + reworded(kStubborn3) + kStubborn99);
        QVERIFY(!edit_text->isReadOnly());
    }

    // While a run goes the input is read-only and greyed, and a file opened or a run of the
    // history restored then is refused; so from before the run, while it asks the keyring.
    void inputHoldsStillDuringARun_data() {
        QTest::addColumn<bool>("askingTheKeyring");
        QTest::newRow("sending") << false;
        QTest::newRow("asking the keyring") << true;
    }

    void inputHoldsStillDuringARun() {
        QFETCH(bool, askingTheKeyring);
        // A run of the history restored during the run is refused as well.
        const ScratchData data;
        runLevel1(QStringLiteral("历史里的另一篇文章。"));
        const QTemporaryDir folder;
        const QString file = folder.filePath(QStringLiteral("新.txt"));
        {
            QFile written(file);
            QVERIFY(written.open(QIODevice::WriteOnly));
            written.write("另一篇文章。");
        }
        bool tried = false;
        bool readOnly = false;
        bool opened = true;
        QString restored;
        const auto changeTheInput = [&] {
            tried = true;
            readOnly = edit_text->isReadOnly();
            opened = openPath(file);
            openHistory();
            HistoryDialog* dialog = openedHistory();
            auto* list = dialog ? dialog->findChild<QTableWidget*>() : nullptr;
            if (!list || list->rowCount() != 1) return;
            list->selectRow(0);
            QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("historyRestore")),
                              Qt::LeftButton);
            dialog->close();
            restored = edit_text->toPlainText();
        };
        std::unique_ptr<SecretInSettingsFile> secret;
        std::unique_ptr<OnceAskingTheKeyring> whileAsking;
        if (askingTheKeyring) {
            secret = std::make_unique<SecretInSettingsFile>(service->secret());
            whileAsking = std::make_unique<OnceAskingTheKeyring>(changeTheInput);
        } else {
            standin::Config slow = service->server.config();
            slow.delayMs = 300;
            slow.delayAt = 2;
            service->server.setConfig(slow);
            QTimer::singleShot(100, changeTheInput);
        }
        runLevel1(kPlain1);
        QVERIFY(tried);
        QVERIFY(readOnly);
        QVERIFY(!opened);
        QCOMPARE(restored, kPlain1);
        QVERIFY2(runLines().contains(QStringLiteral("去重进行中，请先停止再打开文件")),
                 qPrintable(runLines().join('\n')));
        QVERIFY2(runLines().contains(QStringLiteral("去重进行中，请先停止再恢复历史记录")),
                 qPrintable(runLines().join('\n')));
        QCOMPARE(edit_text->toPlainText(), kPlain1);
        QVERIFY(!edit_text->isReadOnly());
        QCOMPARE(out->toPlainText(), reworded(kPlain1));
        // The figure is the result's against the text it was made from.
        QCOMPARE(statusText("repeatStatus"),
                 repeatSummary(findRepeats(kPlain1, reworded(kPlain1), settings().match_chars)));
        service->server.setConfig([] {
            standin::Config rewording;
            rewording.rewordSentences = true;
            return rewording;
        }());
    }

    // A press of 开始去重 while a unit sent alone waits for the keyring starts no run inside
    // that one: the unit's take alone is fetched and put in place.
    void noRunStartsWhileAUnitAsksTheKeyring() {
        openWithTarget5();
        runLevel1(kPlain1 + kStubborn3 + kStubborn99);
        const int requests = int(translationRequests(service->server).size());
        const SecretInSettingsFile secret(service->secret());
        resetLog();
        const OnceAskingTheKeyring press([] { QTest::mouseClick(trans, Qt::LeftButton); });
        QAction* advanced =
            redoEntryAt(reworded(kPlain1).size() + reworded(kStubborn3).size() + 2, 3);
        QVERIFY(advanced);
        advanced->trigger();
        QVERIFY(QTest::qWaitFor([&] {
            return press.done && !runGoing() &&
                   runLines().contains(QStringLiteral("只重做第 3 句：高级去重"));
        }));
        QTest::qWait(50);
        QCOMPARE(int(translationRequests(service->server).size()), requests + 9);
        QVERIFY2(!runLines().contains(QString::fromUtf8(simpleLevel().selectionMessage)),
                 qPrintable(runLines().join('\n')));
        QCOMPARE(out->toPlainText(), reworded(kPlain1) + reworded(kStubborn3) + kStubborn99);
        QMenu* takes = takesAt(reworded(kPlain1).size() + reworded(kStubborn3).size() + 2);
        QVERIFY(takes);
        QCOMPARE(checkedEntry(takes), "高级（重复率 100.0%）：" + kStubborn99);
        takes->close();
    }
};

QTEST_MAIN(TestWindowUnits)
#include "test_window_units.moc"
