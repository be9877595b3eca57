#include "app/marks.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QPalette>
#include <QPointer>
#include <QProcessEnvironment>
#include <QScopedValueRollback>
#include <QSyntaxHighlighter>
#include <QTextBlock>
#include <QTextEdit>
#include <QTimer>
#include <algorithm>

#include "app/menu.h"
#include "app/names.h"
#include "app/protection.h"
#include "app/run_units.h"
#include "app/status_bar.h"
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

// The two texts that the figure shown was computed for. Laying the marks out again tells the
// views of a change, which is no edit of their text and must not start the pause again.
struct FiguredTexts {
    QString input;
    QString output;
};
FiguredTexts& figuredTexts() {
    static FiguredTexts texts;
    return texts;
}

// The input that the result shown was made from: the figure is always of the result against
// it, also once the user has begun to change the input for the next run.
QString& resultOriginalText() {
    static QString original;
    return original;
}

// A label of its own beside the run's, which tells what was sent.
QLabel* repeatStatus() { return statusBarLabel("repeatStatus"); }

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

// The output view's marks, applied as each block is laid out: formats of the layout, never of
// the document, so copying, undo and the text that a run reads stay plain, and the marks of a
// new result cost nothing beyond the layout of its text, rather than a look-up of every mark's
// place.
class MarksHighlighter : public QSyntaxHighlighter {
  public:
    // The marks follow the user's edits before the edited blocks are formatted again: told of
    // the change first, they move with the text after it, and a mark that the edit touched goes
    // until the figure is computed again.
    explicit MarksHighlighter(QTextDocument* document)
        : QSyntaxHighlighter(static_cast<QObject*>(document)) {
        setObjectName(QStringLiteral("repeatMarks"));
        connect(document, &QTextDocument::contentsChange, this, &MarksHighlighter::follow);
        setDocument(document);
    }

    // The marks of the text, which the document holds now or is about to be given (textComing):
    // then they are laid out with it, at no cost of their own.
    void show(const QVector<Mark>& marks, const QString& ofText, bool textComing,
              const QTextCharFormat& format) {
        const bool before = marks_.isEmpty();
        marks_ = marks;
        format_ = format;
        text_ = ofText;
        waitingForText_ = textComing;
        if (before && marks.isEmpty()) return;
        if (!waitingForText_) formatAgain();
    }
    void reformat(const QTextCharFormat& format) {
        if (format == format_) return;
        format_ = format;
        if (!marks_.isEmpty()) formatAgain();
    }

  protected:
    void highlightBlock(const QString& text) override {
        if (marks_.isEmpty()) return;
        const int begin = currentBlock().position();
        const int end = begin + text.size();
        // The marks are in order and apart: the first that ends inside or after the block.
        auto mark = std::lower_bound(marks_.cbegin(), marks_.cend(), begin,
                                     [](const Mark& m, int at) { return m.end <= at; });
        for (; mark != marks_.cend() && mark->start < end; ++mark) {
            const int from = std::max(mark->start, begin);
            setFormat(from - begin, std::min(mark->end, end) - from, format_);
        }
    }

  private:
    // Formatting every block again tells the document of a change, which is no edit.
    void formatAgain() {
        const QScopedValueRollback<bool> own(formatting_, true);
        rehighlight();
    }
    void follow(int position, int removed, int added) {
        if (formatting_ || marks_.isEmpty()) return;
        // The text the marks were made for, on its way in (the old one taken out first) or given
        // now, or a change of formats alone (the greyed view's margin for its note): nothing
        // moves.
        QString text = document()->toPlainText();
        if (waitingForText_) {
            waitingForText_ = text != text_;
            return;
        }
        if (text == text_) return;
        text_ = std::move(text);
        QVector<Mark> kept;
        kept.reserve(marks_.size());
        for (Mark mark : marks_) {
            if (mark.start >= position + removed) {
                mark.start += added - removed;
                mark.end += added - removed;
            } else if (mark.end > position) {
                continue;
            }
            kept.append(mark);
        }
        marks_ = kept;
    }

    QVector<Mark> marks_;
    QString text_;  // what the marks are of
    QTextCharFormat format_;
    bool formatting_ = false;
    bool waitingForText_ = false;
};

MarksHighlighter* highlighterOf(QTextEdit* view) {
    auto* highlighter = view->document()->findChild<MarksHighlighter*>(
        QStringLiteral("repeatMarks"), Qt::FindDirectChildrenOnly);
    return highlighter ? highlighter : new MarksHighlighter(view->document());
}

bool& outputGreyed() {
    static bool greyed = false;
    return greyed;
}

// The output's marks are laid out with its text. The input's text stays as the user gave it, laid
// out already, so its few marks are drawn over it: formats of its layout would lay it all out
// again.
void markOutput(const QVector<Mark>& marks, const QString& ofText, bool textComing) {
    highlighterOf(out)->show(marks, ofText, textComing, markFormat(outputGreyed()));
}

void markInput(const QVector<Mark>& marks) {
    QList<QTextEdit::ExtraSelection> selections;
    selections.reserve(marks.size());
    const QTextCharFormat format = markFormat();
    for (const Mark& mark : marks) {
        QTextEdit::ExtraSelection selection;
        selection.cursor = QTextCursor(edit_text->document());
        selection.cursor.setPosition(mark.start);
        selection.cursor.setPosition(mark.end, QTextCursor::KeepAnchor);
        selection.format = format;
        selections.append(selection);
    }
    edit_text->setExtraSelections(selections);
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

// The figure and the marks of the result against the input; the result is the output's text,
// or the text it is about to be given (resultComing).
RepeatFigures refresh(const QString& result, bool resultComing) {
    if (!resultShown()) return RepeatFigures();
    figuredTexts() = {edit_text->toPlainText(), result};
    const RepeatFigures figures = findRepeats(resultOriginalText(), result, settings().match_chars);
    // Counted against the changed input, the figure would be of no text's result.
    const bool inputChanged = figuredTexts().input != resultOriginalText();
    QLabel* const label = repeatStatus();
    const int places = placesShown(result, figures.runs);
    label->setText(repeatSummary(figures, places) +
                   (inputChanged ? QStringLiteral("（原文已改动，按改动前的原文计）") : QString()));
    QStringList tip{worstParagraphs(figures)};
    if (places > 0) tip << QStringLiteral("“处”是结果中标出的段数：跨行的一段，每行各算一处。");
    tip.removeAll(QString());
    label->setToolTip(tip.join(QLatin1Char('\n')));
    const bool marked = marksAction && marksAction->isChecked();
    markOutput(marked ? figures.runs : QVector<Mark>(), result, resultComing);
    // The input's marks are of the text it held: they would stand in the wrong places.
    markInput(marked && !inputChanged ? figures.originalMarks : QVector<Mark>());
    drawOutputOverlays();
    const int shown = marked ? places : 0;
    out->setAccessibleDescription(QStringLiteral("已标出 %1 处与原文相同之处").arg(shown));
    edit_text->setAccessibleDescription(QStringLiteral("已标出 %1 处与结果相同之处").arg(shown) +
                                        protectedItemsNote());
    return figures;
}

RepeatFigures refresh() { return refresh(out->toPlainText(), false); }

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
        QObject::connect(view, &QTextEdit::textChanged, pause, [pause] {
            const FiguredTexts& figured = figuredTexts();
            if (edit_text->toPlainText() == figured.input && out->toPlainText() == figured.output)
                return;
            pause->start();
        });
}

// A put-back sentence of a unit that met no level reads as unmet: the red background wins, and
// the put-back's dashes stay under it.
void drawOutputOverlays() {
    const QList<QTextEdit::ExtraSelection> unmet = unmetSelections();
    QList<QTextEdit::ExtraSelection> putBack = putBackSelections();
    for (QTextEdit::ExtraSelection& sentence : putBack)
        for (const QTextEdit::ExtraSelection& red : unmet)
            if (sentence.cursor.selectionStart() < red.cursor.selectionEnd() &&
                red.cursor.selectionStart() < sentence.cursor.selectionEnd())
                sentence.format.setBackground(red.format.background());
    out->setExtraSelections(unmet + putBack);
}

void greyOutputMarks(bool greyed) {
    outputGreyed() = greyed;
    highlighterOf(out)->reformat(markFormat(greyed));
}

QString resultOriginal() { return resultOriginalText(); }

RepeatFigures showResult(const QString& result) {
    resultShown() = true;
    resultOriginalText() = edit_text->toPlainText();
    // The new result is not the old one greyed.
    outputGreyed() = false;
    if (editPause()) editPause()->stop();
    const RepeatFigures figures = refresh(result, true);
    out->setPlainText(result);
    // Setting the text is an edit like any other, which would compute it all again.
    if (editPause()) editPause()->stop();
    return figures;
}

RepeatFigures showRepeats() {
    resultOriginalText() = edit_text->toPlainText();
    resultShown() = true;
    if (editPause()) editPause()->stop();
    return refresh();
}

RepeatFigures showResultChanged() {
    if (editPause()) editPause()->stop();
    return refresh();
}

void clearRepeats() {
    resultShown() = false;
    resultOriginalText().clear();
    if (editPause()) editPause()->stop();
    QLabel* const label = repeatStatus();
    label->clear();
    label->setToolTip(QString());
    markOutput(QVector<Mark>(), out->toPlainText(), false);
    markInput(QVector<Mark>());
    out->setAccessibleDescription(QString());
    edit_text->setAccessibleDescription(QString());
}

}  // namespace quenvaro
