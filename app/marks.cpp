#include "app/marks.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QPalette>
#include <QPointer>
#include <QProcessEnvironment>
#include <QStatusBar>
#include <QTextEdit>
#include <QTimer>
#include <algorithm>

#include "app/menu.h"
#include "app/names.h"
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
// Greyed, it keeps its shape in the greys of the greyed text, so that it reads as the old
// result's.
QTextCharFormat markFormat(bool greyed = false) {
    QTextCharFormat format;
    format.setUnderlineStyle(QTextCharFormat::SingleUnderline);
    if (greyed) {
        format.setBackground(QColor(228, 228, 228));
        format.setForeground(QPalette().color(QPalette::Disabled, QPalette::Text));
        format.setUnderlineColor(QColor(160, 160, 160));
        return format;
    }
    format.setBackground(QColor(255, 221, 120));
    format.setForeground(QColor(Qt::black));
    format.setUnderlineColor(QColor(190, 80, 0));
    return format;
}

// The marked stretches that the view shows: a run across lines is marked on each of them, and
// each line's part is one place to the eye.
int placesShown(const QString& text, const QVector<Mark>& runs) {
    int places = 0;
    for (const Mark& run : runs)
        places += text.midRef(run.start, run.end - run.start)
                      .split(QLatin1Char('\n'), Qt::SkipEmptyParts)
                      .size();
    return places;
}

// Extra selections are drawn over the document and never become part of it: copying, undo and
// the text that a run reads stay plain.
void markView(QTextEdit* view, const QVector<Mark>& marks) {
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
    view->setExtraSelections(selections);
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
    const int places = placesShown(out->toPlainText(), figures.runs);
    label->setText(repeatSummary(figures, places));
    QStringList tip{worstParagraphs(figures)};
    if (places > 0) tip << QStringLiteral("“处”是结果中标出的段数：跨行的一段，每行各算一处。");
    tip.removeAll(QString());
    label->setToolTip(tip.join(QLatin1Char('\n')));
    const bool marked = marksAction && marksAction->isChecked();
    markView(out, marked ? figures.runs : QVector<Mark>());
    markView(edit_text, marked ? figures.originalMarks : QVector<Mark>());
    const int shown = marked ? places : 0;
    out->setAccessibleDescription(QStringLiteral("已标出 %1 处与原文相同之处").arg(shown));
    edit_text->setAccessibleDescription(QStringLiteral("已标出 %1 处与结果相同之处").arg(shown));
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

void greyOutputMarks(bool greyed) {
    QList<QTextEdit::ExtraSelection> selections = out->extraSelections();
    const QTextCharFormat format = markFormat(greyed);
    for (QTextEdit::ExtraSelection& selection : selections) selection.format = format;
    out->setExtraSelections(selections);
}

RepeatFigures showRepeats() {
    resultShown() = true;
    if (editPause()) editPause()->stop();
    return refresh();
}

}  // namespace quenvaro
