#include "app/command.h"

#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScopedValueRollback>
#include <QTextEdit>
#include <QTextFrame>
#include <optional>

#include "app/account.h"
#include "app/files.h"
#include "app/history.h"
#include "app/marks.h"
#include "app/names.h"
#include "app/protection.h"
#include "app/run_units.h"
#include "app/status_bar.h"
#include "app/stop.h"
#include "app/target.h"
#include "documents/docx.h"
#include "platform/settings.h"
#include "rewrite/escalate.h"
#include "rewrite/levels.h"
#include "rewrite/traffic.h"
#include "store/database.h"
#include "store/ledger.h"
#include "ui_quenvaroUI.h"

namespace quenvaro {
namespace {

// The status bar's one text: where a run is, then what it sent. A label of its own rather than
// a status message, which hovering the menus clears.
QLabel* runStatus() { return statusBarLabel("runStatus", StatusSide::Left); }

// The month's count beside the run's, on the right of the status bar: the first to give way when
// the status bar's texts run longer than the window is wide, as they do at its first size
// (app/status_bar.cpp); the account dialog tells the same.
QLabel* monthStatus() {
    return statusBarLabel(
        "monthStatus", StatusSide::Right,
        QStringLiteral("只计本机提交的字符：同一账户在其他电脑或程序上的用量看不到"));
}

QString stepOf(const RunProgress& where) {
    QString text =
        QStringLiteral("第 %1/%2 步（%3）").arg(where.hop).arg(where.hops).arg(where.hopName);
    if (where.pieces > 1) text += QStringLiteral("第 %1/%2 段").arg(where.piece).arg(where.pieces);
    return text;
}

class WindowSink : public RunSink {
  public:
    void line(const QString& text) override { post(text); }
    void progress(const RunProgress& where) override {
        last_ = where;
        QString text =
            QStringLiteral("第 %1/%2 步 %3").arg(where.hop).arg(where.hops).arg(where.hopName);
        if (where.pieces > 1)
            text += QStringLiteral(" · 第 %1/%2 段").arg(where.piece).arg(where.pieces);
        runStatus()->setText(text);
    }
    void stepReached(const RunProgress& where) override { progress(where); }
    void putBack(const PutBack& where, const QString& text) override {
        post(text);
        protectionPutBack(where, text);
    }
    void protection(int items, int sentencesPutBack) override {
        protectionCounted(items, sentencesPutBack);
    }
    void retrying(const QString& text) override {
        runStatus()->setText(text);
        post(text);
    }
    void finished(qint64 charactersSent, qint64 charactersReused) override {
        sent = charactersSent;
        reused = charactersReused;
        runStatus()->setText(
            (runStopped() ? QStringLiteral("已停止，") : QString()) +
            QStringLiteral("本次提交 %1 字符，复用已保存的 %2 字符")
                .arg(groupedCount(charactersSent), groupedCount(charactersReused)));
        flushLedger();
        monthStatus()->setText(monthLine(settings().appid));
        // A write that failed during the run, after the run's own lines.
        const QString notice = untoldDatabaseNotice();
        if (!notice.isEmpty()) post(notice);
    }

    // Where the run was when it stopped: the hop it was sending, or before the first.
    QString stoppedAt() const {
        if (last_.hop == 0) return QStringLiteral("去重已停止，尚未发出请求");
        return QStringLiteral("去重已在%1停止，本次去重没有完成").arg(stepOf(last_));
    }
    void begin() { last_ = RunProgress(); }

    // The counts of the run that finished last.
    qint64 sent = 0;
    qint64 reused = 0;

  private:
    RunProgress last_;
};

// While a run goes, the output view still shows the last result: greyed, with a note over it,
// so that it is not copied for the new one. Its content stays, as after a failure.
class PreviousResultShown {
  public:
    PreviousResultShown() {
        if (out->document()->isEmpty()) return;
        shown_ = true;
        QPalette grey = out->palette();
        grey.setColor(QPalette::Text, grey.color(QPalette::Disabled, QPalette::Text));
        out->setPalette(grey);
        greyOutputMarks(true);
        const int noteHeight = note()->heightForWidth(out->viewport()->width());
        note()->setGeometry(out->frameWidth(), out->frameWidth(), out->viewport()->width(),
                            noteHeight);
        note()->show();
        // The text moves down below the note, so that all of it can still be read.
        QTextFrame* const root = out->document()->rootFrame();
        frameBefore_ = root->frameFormat();
        QTextFrameFormat belowNote = frameBefore_;
        belowNote.setTopMargin(frameBefore_.topMargin() + noteHeight);
        root->setFrameFormat(belowNote);
        out->setAccessibleDescription(note()->text());
    }
    ~PreviousResultShown() {
        if (!shown_) return;
        out->setPalette(QPalette());
        greyOutputMarks(false);
        note()->hide();
        out->document()->rootFrame()->setFrameFormat(frameBefore_);
        out->setAccessibleDescription(QString());
    }
    PreviousResultShown(const PreviousResultShown&) = delete;
    PreviousResultShown& operator=(const PreviousResultShown&) = delete;

  private:
    static QLabel* note() {
        auto* label = out->findChild<QLabel*>(QStringLiteral("previousResultNote"),
                                              Qt::FindDirectChildrenOnly);
        if (!label) {
            label =
                new QLabel(QStringLiteral("以下是上一次的结果；正在去重，完成后替换为新结果"), out);
            label->setObjectName(QStringLiteral("previousResultNote"));
            label->setTextFormat(Qt::PlainText);
            label->setWordWrap(true);
            label->setAutoFillBackground(true);
            label->setBackgroundRole(QPalette::ToolTipBase);
            label->setForegroundRole(QPalette::ToolTipText);
            label->setMargin(2);
        }
        return label;
    }
    bool shown_ = false;
    QTextFrameFormat frameBefore_;
};

// The start button reads "停止" for the length of a run.
class StartButtonStops {
  public:
    StartButtonStops() {
        trans->setText(QStringLiteral("停止"));
        trans->setAccessibleName(QStringLiteral("停止去重"));
    }
    ~StartButtonStops() {
        trans->setText(QStringLiteral("开始去重"));
        trans->setAccessibleName(QString());
    }
    StartButtonStops(const StartButtonStops&) = delete;
    StartButtonStops& operator=(const StartButtonStops&) = delete;
};

int checkedLevelNumber() { return l3->isChecked() ? 3 : l2->isChecked() ? 2 : 1; }

const Level* checkedLevel() {
    if (l1->isChecked()) return &simpleLevel();
    if (l2->isChecked()) return &intermediateLevel();
    if (l3->isChecked()) return &advancedLevel();
    return nullptr;
}

// A run's hold on the settings, from before its secret is looked up to its end; the account
// dialog is told when it begins and when it has ended.
class RunHold {
  public:
    RunHold() : hold_(std::in_place) { accountDialogRunChanged(); }
    ~RunHold() {
        hold_.reset();
        accountDialogRunChanged();
    }

  private:
    std::optional<SettingsHold> hold_;
};

// Settings that were refused are told once, at the first rewrite, where the user looks.
void postSettingProblemsOnce() {
    for (const QString& problem : untoldSettingProblems()) post(problem);
}

// From a command's checks to its run's end. Each command that runs one looks at this first: a
// press of the start button while a unit's take waits for the keyring, or a take asked for while
// the start button's run does, would otherwise be a run inside the run.
bool& runComing() {
    static bool coming = false;
    return coming;
}

WindowSink& theWindowSink() {
    static WindowSink sink;
    return sink;
}

// A text sent alone for one unit: its lines go to the log, its counts to the status bar; the
// sentences that protection put back are places in the unit's text, not in the view's, so
// they are told as lines only.
class UnitSink : public RunSink {
  public:
    void line(const QString& text) override { theWindowSink().line(text); }
    void progress(const RunProgress& where) override { theWindowSink().progress(where); }
    void stepReached(const RunProgress& where) override { theWindowSink().stepReached(where); }
    void retrying(const QString& text) override { theWindowSink().retrying(text); }
    void putBack(const PutBack&, const QString& text) override { post(text); }
    void finished(qint64 charactersSent, qint64 charactersReused) override {
        theWindowSink().finished(charactersSent, charactersReused);
    }
};

}  // namespace

RunSink& windowSink() { return theWindowSink(); }

bool runComingOrGoing() { return runComing() || runGoing(); }

std::optional<QString> runTextAlone(int levelNumber, const QString& text, const QString& told) {
    if (runComingOrGoing()) return std::nullopt;
    const QScopedValueRollback<bool> busy(runComing(), true);
    postSettingProblemsOnce();
    const Level& level = levelNumbered(levelNumber);
    QString missing;
    {
        const InputHeld inputHeld;
        const RunHold hold;
        completeSecretFromKeyring();
        missing = missingCredentials(settings());
        if (missing.isEmpty()) {
            if (!costAccepted(level, text, false)) {
                post(QStringLiteral("已取消，没有发送任何翻译"));
                return std::nullopt;
            }
            const RunUnderWay run;
            const StartButtonStops stopButton;
            theWindowSink().begin();
            post(told);
            UnitSink sink;
            const Result<QString> answer = runLevel(level, text, sink);
            if (answer) return *answer;
            if (runStopped() && !quitAsked()) post(theWindowSink().stoppedAt());
            return std::nullopt;
        }
    }
    post(missing);
    openAccountDialogForFirstRun();
    return std::nullopt;
}

void showRunStatus(const QString& text) { runStatus()->setText(text); }

void buttonClicked() {
    // The log's pending-event passes let a second click through while a run is going: that
    // click is the button's "停止", never a run inside the run. Before the run, while the
    // keyring or the cost question waits, it does nothing.
    if (runGoing()) return stopRun();
    if (runComing()) return;
    const QScopedValueRollback<bool> busy(runComing(), true);

    postSettingProblemsOnce();
    const RunInput input = inputToRun();
    if (input.original.isEmpty()) {
        post(QStringLiteral("翻译内容为空！"));
        return;
    }
    const Level* level = checkedLevel();
    if (!level) {
        post(QStringLiteral("请先选择等级！"));
        return;
    }
    if (input.document && input.sent.trimmed().isEmpty()) {
        post(QStringLiteral("文档中没有可改写的段落（%1）").arg(docxCountsLine(*input.document)));
        return;
    }
    QString missing;
    {
        // The text read above is the one sent: a file opened or a run restored while the keyring
        // is asked would be shown beside a result it was not made from.
        const InputHeld inputHeld;
        // The account dialog may save while the run waits for the keyring or between its hops;
        // the run goes on with the account it began with.
        const RunHold hold;
        completeSecretFromKeyring();
        missing = missingCredentials(settings());
        if (missing.isEmpty()) {
            // Asked before anything is sent, and only when the run would pass the month's
            // allowance.
            if (!costAccepted(*level, input.sent, true)) {
                post(QStringLiteral("已取消，没有发送任何翻译"));
                return;
            }
            const RunUnderWay run;
            const StartButtonStops stopButton;
            const PreviousResultShown previous;
            theWindowSink().begin();
            protectionRunBegun();
            post(QString::fromUtf8(level->selectionMessage));
            // Of a document, only what is put back is sent, as the batch companion does.
            if (input.document) post(docxCountsLine(*input.document));
            // As plain text, the view shows exactly what the last hop returned, and that is what
            // the user copies.
            Escalation escalation(input.sent, checkedLevelNumber(), chosenTarget(), theWindowSink(),
                                  translationTraffic());
            // The target is the document's as shown, its kept paragraphs with it.
            if (input.document)
                escalation.figureWhole(input.original, [&input](const QString& rewritten) {
                    return resultToShow(input, rewritten);
                });
            const Result<QString> result = runEscalation(escalation);
            if (result) {
                const QString shown = resultToShow(input, *result);
                const RepeatFigures figures = showResult(shown);
                resultShownOf(input);
                showUnits(escalation, shownLinesOfSent(input));
                protectionResultShown();
                unitsRecorded(recordWindowRun(*level, input, shown, theWindowSink().sent,
                                              theWindowSink().reused, figures, unitsRecord(),
                                              escalation.level()));
            } else if (runStopped() && !quitAsked()) {
                post(theWindowSink().stoppedAt());
            }
            return;
        }
    }
    post(missing);
    openAccountDialogForFirstRun();
}

void connectStartButton() { QObject::connect(trans, &QPushButton::clicked, buttonClicked); }

}  // namespace quenvaro
