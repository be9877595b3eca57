#include "app/command.h"

#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QRadioButton>
#include <QScopedValueRollback>
#include <QStatusBar>
#include <QTextEdit>
#include <optional>

#include "app/account.h"
#include "app/names.h"
#include "platform/settings.h"
#include "rewrite/levels.h"
#include "ui_quenvaroUI.h"

namespace quenvaro {
namespace {

// The status bar's one text: where a run is, then what it sent. A label of its own rather than
// a status message, which hovering the menus clears.
QLabel* runStatus() {
    QStatusBar* const bar = ui->statusbar;
    auto* label = bar->findChild<QLabel*>(QStringLiteral("runStatus"), Qt::FindDirectChildrenOnly);
    if (!label) {
        label = new QLabel(bar);
        label->setObjectName(QStringLiteral("runStatus"));
        label->setTextFormat(Qt::PlainText);
        bar->addWidget(label, 1);
    }
    return label;
}

// "12,345", as the service's console writes the characters it bills.
QString grouped(qint64 number) { return QLocale(QLocale::English).toString(number); }

class WindowSink : public RunSink {
  public:
    void line(const QString& text) override { post(text); }
    void progress(const RunProgress& where) override {
        QString text =
            QStringLiteral("第 %1/%2 步 %3").arg(where.step).arg(where.steps).arg(where.hopName);
        if (where.pieces > 1)
            text += QStringLiteral(" · 第 %1/%2 段").arg(where.piece).arg(where.pieces);
        runStatus()->setText(text);
    }
    void retrying(const QString& text) override {
        runStatus()->setText(text);
        post(text);
    }
    void finished(qint64 charactersSent) override {
        runStatus()->setText(QStringLiteral("本次共提交 %1 字符").arg(grouped(charactersSent)));
    }
};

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

}  // namespace

RunSink& windowSink() {
    static WindowSink sink;
    return sink;
}

void buttonClicked() {
    // The log's pending-event passes let a second click through while a run is between
    // hops; it must not start a run inside the run.
    static bool running = false;
    if (running) return;
    const QScopedValueRollback<bool> busy(running, true);

    postSettingProblemsOnce();
    const QString content0 = edit_text->toPlainText();
    if (content0.isEmpty()) {
        post(QStringLiteral("翻译内容为空！"));
        return;
    }
    const Level* level = checkedLevel();
    if (!level) {
        post(QStringLiteral("请先选择等级！"));
        return;
    }
    QString missing;
    {
        // The account dialog may save while the run waits for the keyring or between its hops;
        // the run goes on with the account it began with.
        const RunHold hold;
        completeSecretFromKeyring();
        missing = missingCredentials(settings());
        if (missing.isEmpty()) {
            post(QString::fromUtf8(level->selectionMessage));
            // As plain text, the view shows exactly what the last hop returned, and that is what
            // the user copies.
            if (const Result<QString> result = runLevel(*level, content0, windowSink()))
                out->setPlainText(*result);
            return;
        }
    }
    post(missing);
    openAccountDialog();
}

void connectStartButton() { QObject::connect(trans, &QPushButton::clicked, buttonClicked); }

}  // namespace quenvaro
