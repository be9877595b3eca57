#include "app/marks.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QProcessEnvironment>
#include <QStatusBar>
#include <QTextEdit>
#include <QTimer>
#include <algorithm>

#include "app/menu.h"
#include "app/names.h"
#include "app/run_units.h"
#include "platform/settings.h"
#include "platform/settings_file.h"
#include "similarity/repeat.h"
#include "ui_quenvaroUI.h"

namespace quenvaro {

QAction* marksAction = nullptr;

namespace {

// Long enough that typing a word recomputes once, short enough to feel immediate.
constexpr int kEditPauseMs = 400;
// Paragraphs named in the figure's tool tip, the worst first.
constexpr int kWorstParagraphsShown = 5;

// The figure has a meaning only once a run has put a result beside its original.
bool& resultShown() {
    static bool shown = false;
    return shown;
}

QPointer<QTimer>& editPause() {
    static QPointer<QTimer> timer;
    return timer;
}

// A label of its own beside the run's, which tells what was sent.
QLabel* repeatStatus() {
    QStatusBar* const bar = ui->statusbar;
    auto* label =
        bar->findChild<QLabel*>(QStringLiteral("repeatStatus"), Qt::FindDirectChildrenOnly);
    if (!label) {
        label = new QLabel(bar);
        label->setObjectName(QStringLiteral("repeatStatus"));
        label->setTextFormat(Qt::PlainText);
        // Shortened rather than widening the window: the status bar's texts together run
        // longer than the window is wide at its first size.
        label->setMinimumWidth(1);
        bar->addPermanentWidget(label);
    }
    return label;
}

// A background and an underline, so that the mark does not rest on colour alone; the text
// colour is set too, so that a dark theme's light text stays readable on the light background.
QTextCharFormat markFormat() {
    QTextCharFormat format;
    format.setBackground(QColor(255, 221, 120));
    format.setForeground(QColor(Qt::black));
    format.setUnderlineStyle(QTextCharFormat::SingleUnderline);
    format.setUnderlineColor(QColor(190, 80, 0));
    return format;
}

// Extra selections are drawn over the document and never become part of it: copying, undo and
// the text that a run reads stay plain.
void markView(QTextEdit* view, const QVector<Mark>& marks,
              const QList<QTextEdit::ExtraSelection>& over = {}) {
    QList<QTextEdit::ExtraSelection> selections;
    selections.reserve(marks.size());
    const QTextCharFormat format = markFormat();
    for (const Mark& mark : marks) {
        QTextEdit::ExtraSelection selection;
        selection.cursor = QTextCursor(view->document());
        selection.cursor.setPosition(mark.start);
        selection.cursor.setPosition(mark.end, QTextCursor::KeepAnchor);
        selection.format = format;
        selections.append(selection);
    }
    view->setExtraSelections(selections + over);
}

QString worstParagraphs(const RepeatFigures& figures) {
    QVector<ParagraphFigure> repeated;
    for (const ParagraphFigure& paragraph : figures.paragraphs)
        if (paragraph.repeatedCharacters > 0) repeated.append(paragraph);
    if (repeated.isEmpty()) return QString();
    std::stable_sort(repeated.begin(), repeated.end(),
                     [](const ParagraphFigure& a, const ParagraphFigure& b) {
                         return qint64(a.repeatedCharacters) * b.textCharacters >
                                qint64(b.repeatedCharacters) * a.textCharacters;
                     });
    QStringList named;
    for (int i = 0; i < std::min<int>(kWorstParagraphsShown, repeated.size()); ++i)
        named << QStringLiteral("第 %1 段 %2")
                     .arg(repeated[i].line)
                     .arg(rateText(repeated[i].repeatedCharacters, repeated[i].textCharacters));
    return QStringLiteral("重复最多的段落：") + named.join(QStringLiteral("，"));
}

RepeatFigures refresh() {
    if (!resultShown()) return RepeatFigures();
    const RepeatFigures figures =
        findRepeats(edit_text->toPlainText(), out->toPlainText(), settings().match_chars);
    QLabel* const label = repeatStatus();
    label->setText(repeatSummary(figures));
    label->setToolTip(worstParagraphs(figures));
    const bool marked = marksAction && marksAction->isChecked();
    markView(out, marked ? figures.runs : QVector<Mark>(), unmetSelections());
    markView(edit_text, marked ? figures.originalMarks : QVector<Mark>());
    const int runs = marked ? figures.runs.size() : 0;
    out->setAccessibleDescription(QStringLiteral("已标出 %1 处与原文相同之处").arg(runs));
    edit_text->setAccessibleDescription(QStringLiteral("已标出 %1 处与结果相同之处").arg(runs));
    return figures;
}

// The choice is kept in the settings file, changing only its own line.
void keepMarksChoice(bool on) {
    const QString path = settingsFilePath(QProcessEnvironment::systemEnvironment());
    const bool holdsSecret = readSettingsFile(path).values.contains(QStringLiteral("appseceret"));
    const Result<QByteArray> written = writeSettingsFile(
        path,
        {{QStringLiteral("mark_repeats"), on ? QStringLiteral("true") : QStringLiteral("false")}},
        holdsSecret);
    if (!written) post(written.error());
}

void marksToggled(bool on) {
    keepMarksChoice(on);
    (void)refresh();
}

}  // namespace

void setUpRepeatMarks() {
    // People mend the last repeated runs by hand; what they type is never sent anywhere, and
    // the next run replaces it.
    out->setReadOnly(false);
    resultShown() = false;

    marksAction = new QAction(QStringLiteral("标出与原文相同之处"), tool);
    marksAction->setCheckable(true);
    marksAction->setChecked(settings().mark_repeats);
    tool->insertAction(exitAction, marksAction);
    QObject::connect(marksAction, &QAction::toggled, marksToggled);

    auto* pause = new QTimer(out);
    pause->setSingleShot(true);
    pause->setInterval(kEditPauseMs);
    QObject::connect(pause, &QTimer::timeout, [] { refresh(); });
    editPause() = pause;
    for (QTextEdit* view : {out, edit_text})
        QObject::connect(view, &QTextEdit::textChanged, pause, [pause] { pause->start(); });
}

RepeatFigures showRepeats() {
    resultShown() = true;
    if (editPause()) editPause()->stop();
    return refresh();
}

}  // namespace quenvaro
