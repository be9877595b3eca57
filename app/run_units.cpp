#include "app/run_units.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QPalette>
#include <QStringList>
#include <QTextCursor>
#include <QToolTip>
#include <optional>
#include <vector>

#include "app/command.h"
#include "app/marks.h"
#include "app/names.h"
#include "app/stop.h"
#include "rewrite/escalate.h"

namespace quenvaro {
namespace {

// Where a unit stands in the output view. The start moves with text typed at it and the end
// does not, so that a take put in place of one unit never grows its neighbour.
struct UnitPlace {
    QTextCursor start;
    QTextCursor end;
    int from() const { return start.position(); }
    int to() const { return end.position(); }
};

struct ShownUnits {
    TextUnits units;
    std::vector<UnitPlace> places;
    QVector<int> unmet;
};

std::optional<ShownUnits>& shown() {
    static std::optional<ShownUnits> units;
    return units;
}

QString takeName(int take) {
    if (take == kSourceTake) return QStringLiteral("原文");
    const QString level = levelShortTitle(take);
    return level.isEmpty() ? QStringLiteral("手改") : level;
}

QString takeLine(int take, const UnitTake& text) {
    return QStringLiteral("%1（重复率 %2）：%3")
        .arg(takeName(take), rateText(text.repeatedCharacters, text.textCharacters),
             text.text.trimmed());
}

QString viewText(const UnitPlace& place) {
    QTextCursor cursor(out->document());
    cursor.setPosition(place.from());
    cursor.setPosition(place.to(), QTextCursor::KeepAnchor);
    // The view's paragraph separators stand for the line feeds of the text.
    return cursor.selectedText().replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
}

// What the view shows of a unit: a take, or the user's own words, which become its 手改.
void noteHandEdit(int unit) {
    ShownUnits& units = *shown();
    TextUnit& changed = units.units.units[unit];
    const QString text = viewText(units.places[size_t(unit)]);
    if (text == changed.shown().text) return;
    setTake(units.units, unit, kHandTake, text, true);
}

// The unit at a position of the view: the one it is inside, or the one it ends.
std::optional<int> unitAt(int position) {
    if (!shown()) return std::nullopt;
    const std::vector<UnitPlace>& places = shown()->places;
    for (size_t unit = 0; unit < places.size(); ++unit)
        if (places[unit].from() <= position && position < places[unit].to()) return int(unit);
    for (size_t unit = 0; unit < places.size(); ++unit)
        if (places[unit].from() < position && position == places[unit].to()) return int(unit);
    return std::nullopt;
}

QString tipOf(const TextUnit& unit, int number) {
    QStringList lines{QStringLiteral("第 %1 句到高级去重仍未达标，可选的说法：").arg(number)};
    for (int take = kSourceTake; take <= kLevels; ++take)
        if (unit.takes[take]) lines << takeLine(take, *unit.takes[take]);
    return lines.join(QLatin1Char('\n'));
}

// Puts a take in place of the unit; the figure and the marks follow at once.
void chooseTake(int unit, int take) {
    ShownUnits& units = *shown();
    TextUnit& chosen = units.units.units[unit];
    UnitPlace& place = units.places[size_t(unit)];
    const QString text = chosen.takes[take]->text;
    const int from = place.from();
    QTextCursor edit(out->document());
    edit.setPosition(from);
    edit.setPosition(place.to(), QTextCursor::KeepAnchor);
    edit.insertText(text);
    place.start.setPosition(from);
    place.end.setPosition(from + text.size());
    chosen.chosen = take;
    (void)showRepeats();
}

void openTakes(int unit);

// Sends the unit's source alone through a level's chain, as a run of its own, and shows the
// take it brings.
void redoUnit(int unit, int level) {
    if (runGoing()) return;
    noteHandEdit(unit);
    const QString source = shown()->units.units[unit].source;
    const QString sent = source.trimmed();
    if (sent.isEmpty()) return;
    const int lead = source.indexOf(sent);
    const RunUnderWay run;
    const InputHeld input;
    post(QStringLiteral("只重做第 %1 句：%2").arg(unit + 1).arg(levelTitle(level)));
    const Result<QString> answer = runLevel(levelNumbered(level), sent, windowSink());
    if (!answer || answer->trimmed().isEmpty() || !shown()) return;
    setTake(shown()->units, unit, level,
            source.left(lead) + answer->trimmed() + source.mid(lead + sent.size()), false);
    chooseTake(unit, level);
}

// The view's own entries, and "只重做这一句…" with the levels to send the unit through.
void openContextMenu(int unit, const QPoint& position, const QPoint& globalPosition) {
    QMenu* menu = out->createStandardContextMenu(position);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->addSeparator();
    QObject::connect(menu->addAction(QStringLiteral("这一句的说法…\tAlt+Down")),
                     &QAction::triggered, [unit] { openTakes(unit); });
    QMenu* redo = menu->addMenu(QStringLiteral("只重做这一句…"));
    redo->setObjectName(QStringLiteral("redoUnit"));
    for (int level = 1; level <= kLevels; ++level)
        QObject::connect(redo->addAction(levelTitle(level)), &QAction::triggered,
                         [unit, level] { redoUnit(unit, level); });
    redo->setEnabled(!runGoing());
    menu->popup(globalPosition);
}

void openTakes(int unit) {
    noteHandEdit(unit);
    const TextUnit& shownUnit = shown()->units.units[unit];
    auto* menu = new QMenu(out);
    menu->setObjectName(QStringLiteral("unitTakes"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setAccessibleName(QStringLiteral("第 %1 句的说法").arg(unit + 1));
    for (int take = kSourceTake; take < kTakeKinds; ++take) {
        if (!shownUnit.takes[take]) {
            if (take >= 1 && take <= kLevels)
                menu->addAction(QStringLiteral("%1：本次未送到这一级").arg(takeName(take)))
                    ->setEnabled(false);
            continue;
        }
        // "&" would be read as a shortcut's mark.
        QAction* action = menu->addAction(
            takeLine(take, *shownUnit.takes[take]).replace(QLatin1Char('&'), QStringLiteral("&&")));
        action->setCheckable(true);
        action->setChecked(take == shownUnit.chosen);
        QObject::connect(action, &QAction::triggered, [unit, take] { chooseTake(unit, take); });
    }
    menu->addSeparator();
    QObject::connect(menu->addAction(QStringLiteral("还原原句")), &QAction::triggered,
                     [unit] { chooseTake(unit, kSourceTake); });
    QTextCursor end(out->document());
    end.setPosition(shown()->places[size_t(unit)].to());
    menu->popup(out->viewport()->mapToGlobal(out->cursorRect(end).bottomLeft()));
}

// The previous or next unit from the cursor on that still shares a run with its source.
void goToRepeating(bool forward) {
    if (!shown()) return;
    const int position = out->textCursor().position();
    const int count = int(shown()->places.size());
    for (int step = 0; step < count; ++step) {
        const int unit = forward ? step : count - 1 - step;
        const UnitPlace& place = shown()->places[size_t(unit)];
        if (place.from() == place.to()) continue;
        if (forward ? place.from() <= position : place.from() >= position) continue;
        noteHandEdit(unit);
        if (!shown()->units.units[unit].shown().repeats()) continue;
        QTextCursor cursor(out->document());
        cursor.setPosition(place.from());
        out->setTextCursor(cursor);
        out->ensureCursorVisible();
        return;
    }
}

// The tips, keys and clicks of the output view.
class UnitsView : public QObject {
  public:
    using QObject::QObject;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
            case QEvent::ToolTip:
                if (tip(static_cast<QHelpEvent*>(event))) return true;
                break;
            case QEvent::ContextMenu: {
                const auto* asked = static_cast<QContextMenuEvent*>(event);
                if (watched != out->viewport()) break;
                const std::optional<int> unit =
                    unitAt(out->cursorForPosition(asked->pos()).position());
                if (!unit) break;
                openContextMenu(*unit, asked->pos(), asked->globalPos());
                return true;
            }
            case QEvent::KeyPress:
                if (watched == out && key(static_cast<QKeyEvent*>(event))) return true;
                break;
            default:
                break;
        }
        return QObject::eventFilter(watched, event);
    }

  private:
    static bool tip(QHelpEvent* help) {
        if (!shown()) return false;
        const int position = out->cursorForPosition(help->pos()).position();
        for (const int unit : shown()->unmet) {
            const UnitPlace& place = shown()->places[size_t(unit)];
            if (place.from() <= position && position < place.to()) {
                QToolTip::showText(help->globalPos(), tipOf(shown()->units.units[unit], unit + 1),
                                   out->viewport());
                return true;
            }
        }
        return false;
    }
    static bool key(QKeyEvent* press) {
        const Qt::KeyboardModifiers modifiers = press->modifiers() & ~Qt::KeypadModifier;
        const bool upOrDown = press->key() == Qt::Key_Up || press->key() == Qt::Key_Down;
        if (!upOrDown) return false;
        if (modifiers == (Qt::ControlModifier | Qt::AltModifier)) {
            goToRepeating(press->key() == Qt::Key_Down);
            return true;
        }
        if (modifiers == Qt::AltModifier && press->key() == Qt::Key_Down) {
            if (const std::optional<int> unit = unitAt(out->textCursor().position()))
                openTakes(*unit);
            return true;
        }
        return false;
    }
};

}  // namespace

InputHeld::InputHeld() {
    edit_text->setReadOnly(true);
    QPalette grey = edit_text->palette();
    grey.setColor(QPalette::Text, grey.color(QPalette::Disabled, QPalette::Text));
    grey.setColor(QPalette::Base, grey.color(QPalette::Disabled, QPalette::Base));
    edit_text->setPalette(grey);
}

InputHeld::~InputHeld() {
    edit_text->setReadOnly(false);
    edit_text->setPalette(QPalette());
}

void showUnits(const Escalation& escalation) {
    shown().reset();
    if (!escalation.done() || !escalation.result()) return;
    ShownUnits units{escalation.units(), {}, escalation.unmet()};
    for (const SentenceSpan& span : unitSpans(units.units)) {
        UnitPlace place{QTextCursor(out->document()), QTextCursor(out->document())};
        place.start.setPosition(span.start);
        place.end.setPosition(span.end);
        place.end.setKeepPositionOnInsert(true);
        units.places.push_back(place);
    }
    shown() = std::move(units);
}

void forgetUnits() { shown().reset(); }

QList<QTextEdit::ExtraSelection> unmetSelections() {
    QList<QTextEdit::ExtraSelection> selections;
    if (!shown()) return selections;
    QTextCharFormat red;
    red.setBackground(QColor(255, 205, 205));
    red.setForeground(QColor(150, 0, 0));
    // A wavy line as well, so that the mark does not rest on colour alone.
    red.setUnderlineStyle(QTextCharFormat::WaveUnderline);
    red.setUnderlineColor(QColor(200, 0, 0));
    for (const int unit : shown()->unmet) {
        const UnitPlace& place = shown()->places[size_t(unit)];
        if (place.from() == place.to()) continue;
        QTextCursor span(out->document());
        span.setPosition(place.from());
        span.setPosition(place.to(), QTextCursor::KeepAnchor);
        selections.append(QTextEdit::ExtraSelection{span, red});
    }
    return selections;
}

void setUpUnitsView() {
    auto* view = new UnitsView(out);
    out->installEventFilter(view);
    out->viewport()->installEventFilter(view);
}

}  // namespace quenvaro
