#include "app/run_units.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QHelpEvent>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPalette>
#include <QScreen>
#include <QStringList>
#include <QTextCursor>
#include <QTimer>
#include <QToolTip>
#include <optional>
#include <vector>

#include "app/command.h"
#include "app/history.h"
#include "app/marks.h"
#include "app/names.h"
#include "app/stop.h"
#include "rewrite/escalate.h"
#include "rewrite/estimate.h"
#include "store/ledger.h"

namespace quenvaro {
namespace {

// How long typing in the output view pauses before its hand edits are kept in the history.
constexpr int kHandEditPauseMs = 1000;

// Where a unit stands in the output view, followed through the view's changes as a cursor
// would be: the start moves with text typed at it and the end does not, so that a take put in
// place of one unit never grows its neighbour. Positions rather than cursors: a cursor works out
// where it stands on the screen whenever it is moved, which lays out its whole line, and a long
// text has hundreds of units.
struct UnitPlace {
    int start = 0;
    int end = 0;
    int from() const { return start; }
    int to() const { return end; }
};

// A position after `removed` characters at `change` were replaced by `added`. A change of as
// many characters as it removes is a change of their formats (the marks'), which moves nothing.
int movedBy(int position, int change, int removed, int added, bool movesWithInserts) {
    if (position < change || removed == added) return position;
    if (position > change + removed) return position - removed + added;
    return movesWithInserts ? change + added : change;
}

struct ShownUnits {
    TextUnits units;
    std::vector<UnitPlace> places;
    QVector<int> unmet;
    std::optional<qint64> historyId;  // the history's entry of the run, kept up to date
};

std::optional<ShownUnits>& shown() {
    static std::optional<ShownUnits> units;
    return units;
}

// Counts the units shown anew, so that a fetch that ends after another run's units came knows
// that its unit is gone.
int& unitsGeneration() {
    static int generation = 0;
    return generation;
}

void placeUnits(ShownUnits units, const QVector<SentenceSpan>& spans) {
    for (const SentenceSpan& span : spans) units.places.push_back(UnitPlace{span.start, span.end});
    shown() = std::move(units);
    ++unitsGeneration();
}

// The history's entry follows the takes chosen.
void keepChoices() {
    if (!shown() || !shown()->historyId) return;
    updateWindowRun(*shown()->historyId, out->toPlainText(),
                    findRepeats(resultOriginal(), out->toPlainText(), shown()->units.matchChars),
                    unitsRecord());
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
    keepChoices();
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
    place.start = from;
    place.end = from + int(text.size());
    chosen.chosen = take;
    (void)showResultChanged();
    keepChoices();
}

void openTakes(int unit);
void goToRepeating(bool forward);

// What a unit sends when it goes alone: its source without the white space around it, which
// its takes keep. A unit of several lines goes only with the whole text.
QString sentOf(const TextUnit& unit) {
    return unit.source.contains(QLatin1Char('\n')) ? QString() : unit.source.trimmed();
}

// Whether the units that a menu was made for are still the ones shown: a menu stays open while
// a run goes on, and the run replaces them.
bool stillShown(int generation) {
    return shown() && generation == unitsGeneration() && !runComingOrGoing();
}

// Sends the unit's source alone through a level's chain, as a run of its own, and shows the
// take it brings.
void redoUnit(int unit, int level, int generation) {
    if (!stillShown(generation)) return;
    noteHandEdit(unit);
    // Keeping a hand edit may post a line of the database's, whose pass can replace the units.
    if (!stillShown(generation)) return;
    const QString source = shown()->units.units[unit].source;
    const QString sent = sentOf(shown()->units.units[unit]);
    if (sent.isEmpty()) return;
    const std::optional<QString> answer = runTextAlone(
        level, sent, QStringLiteral("只重做第 %1 句：%2").arg(unit + 1).arg(levelTitle(level)));
    if (!answer || answer->trimmed().isEmpty() || !shown() || generation != unitsGeneration())
        return;
    const int lead = source.indexOf(sent);
    setTake(shown()->units, unit, level,
            source.left(lead) + answer->trimmed() + source.mid(lead + sent.size()), false);
    chooseTake(unit, level);
}

// The view's own entries, and "只重做这一句…" with the levels to send the unit through.
void openContextMenu(int unit, const QPoint& position, const QPoint& globalPosition) {
    const int generation = unitsGeneration();
    QMenu* menu = out->createStandardContextMenu(position);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->addSeparator();
    QObject::connect(menu->addAction(QStringLiteral("这一句的说法…\tAlt+Down")),
                     &QAction::triggered, [unit, generation] {
                         if (stillShown(generation)) openTakes(unit);
                     });
    // Desktops that take Ctrl+Alt+Up and Down for their workspaces leave them here, within the
    // reach of the menu key.
    QObject::connect(menu->addAction(QStringLiteral("上一个仍重复的句子\tCtrl+Alt+Up")),
                     &QAction::triggered, [] { goToRepeating(false); });
    QObject::connect(menu->addAction(QStringLiteral("下一个仍重复的句子\tCtrl+Alt+Down")),
                     &QAction::triggered, [] { goToRepeating(true); });
    QMenu* redo = menu->addMenu(QStringLiteral("只重做这一句…"));
    redo->setObjectName(QStringLiteral("redoUnit"));
    for (int level = 1; level <= kLevels; ++level)
        QObject::connect(
            redo->addAction(levelTitle(level)), &QAction::triggered, [unit, level, generation] {
                // Sent once the menu has closed: the run turns the event loop.
                QTimer::singleShot(
                    0, out, [unit, level, generation] { redoUnit(unit, level, generation); });
            });
    redo->setEnabled(!runGoing());
    menu->popup(globalPosition);
}

void openTakes(int unit) {
    // The takes are of the units shown, which a run about to start or under way replaces.
    if (!shown() || runComingOrGoing()) return;
    const int generation = unitsGeneration();
    noteHandEdit(unit);
    if (!stillShown(generation)) return;
    const TextUnit& shownUnit = shown()->units.units[unit];
    const QString sent = sentOf(shownUnit);
    auto* menu = new QMenu(out);
    menu->setObjectName(QStringLiteral("unitTakes"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setAccessibleName(QStringLiteral("第 %1 句的说法").arg(unit + 1));
    menu->setToolTipsVisible(true);
    // The entries' texts take at most three quarters of the screen, the rest is for the
    // menu's own margins and check marks.
    const int widestEntry = out->screen()->availableGeometry().width() * 3 / 4;
    for (int take = kSourceTake; take < kTakeKinds; ++take) {
        if (!shownUnit.takes[take]) {
            if (take < 1 || take > kLevels) continue;
            if (sent.isEmpty() || runGoing()) {
                menu->addAction(QStringLiteral("%1：本次未送到这一级").arg(takeName(take)))
                    ->setEnabled(false);
                continue;
            }
            // Its cost is what the hops that the store does not hold yet would bill.
            const qint64 cost = estimateRun(levelNumbered(take).chain, sent).characters;
            QAction* fetch =
                menu->addAction(QStringLiteral("%1：尚未取得，选择后发送（预计提交约 %2 字符）")
                                    .arg(takeName(take), groupedCount(cost)));
            QObject::connect(fetch, &QAction::triggered, [unit, take, generation] {
                // Sent once the popup has closed: the run turns the event loop.
                QTimer::singleShot(0, out,
                                   [unit, take, generation] { redoUnit(unit, take, generation); });
            });
            continue;
        }
        // A menu's entries do not wrap: a long sentence is cut to what the screen holds, and
        // its whole take is the entry's tip. "&" would be read as a shortcut's mark.
        const QString line = takeLine(take, *shownUnit.takes[take]);
        QAction* action = menu->addAction(menu->fontMetrics()
                                              .elidedText(line, Qt::ElideRight, widestEntry)
                                              .replace(QLatin1Char('&'), QStringLiteral("&&")));
        if (action->text() != line) action->setToolTip(line);
        action->setCheckable(true);
        action->setChecked(take == shownUnit.chosen);
        QObject::connect(action, &QAction::triggered, [unit, take, generation] {
            if (stillShown(generation)) chooseTake(unit, take);
        });
    }
    menu->addSeparator();
    QObject::connect(menu->addAction(QStringLiteral("还原原句")), &QAction::triggered,
                     [unit, generation] {
                         if (stillShown(generation)) chooseTake(unit, kSourceTake);
                     });
    QTextCursor end(out->document());
    end.setPosition(shown()->places[size_t(unit)].to());
    menu->popup(out->viewport()->mapToGlobal(out->cursorRect(end).bottomLeft()));
}

// The previous or next unit from the cursor on that still shares a run with its source.
void goToRepeating(bool forward) {
    if (!shown()) return;
    const int generation = unitsGeneration();
    const int position = out->textCursor().position();
    const int count = int(shown()->places.size());
    for (int step = 0; step < count; ++step) {
        const int unit = forward ? step : count - 1 - step;
        const UnitPlace place = shown()->places[size_t(unit)];
        if (place.from() == place.to()) continue;
        if (forward ? place.from() <= position : place.from() >= position) continue;
        noteHandEdit(unit);
        if (!shown() || generation != unitsGeneration()) return;
        if (!shown()->units.units[unit].shown().repeats()) continue;
        QTextCursor cursor(out->document());
        cursor.setPosition(shown()->places[size_t(unit)].from());
        out->setTextCursor(cursor);
        out->ensureCursorVisible();
        return;
    }
}

// The tips, keys and clicks of the output view.
class UnitsView : public QObject {
  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
            case QEvent::ToolTip:
                if (tip(static_cast<QHelpEvent*>(event))) return true;
                break;
            case QEvent::ContextMenu: {
                const auto* asked = static_cast<QContextMenuEvent*>(event);
                // The mouse asks the viewport, at its place; the menu key and Shift+F10 ask
                // the view itself, whose menu then opens at its text cursor.
                if (watched == out->viewport()) {
                    const std::optional<int> unit =
                        unitAt(out->cursorForPosition(asked->pos()).position());
                    if (!unit) break;
                    openContextMenu(*unit, asked->pos(), asked->globalPos());
                    return true;
                }
                if (watched != out || asked->reason() != QContextMenuEvent::Keyboard) break;
                const std::optional<int> unit = unitAt(out->textCursor().position());
                if (!unit) break;
                const QPoint at = out->cursorRect().bottomLeft();
                openContextMenu(*unit, at, out->viewport()->mapToGlobal(at));
                return true;
            }
            case QEvent::KeyPress:
                // Typing after a click goes on with the text, without the click's popup.
                click_.stop();
                if (watched == out && key(static_cast<QKeyEvent*>(event))) return true;
                break;
            case QEvent::MouseButtonPress:
                if (watched == out->viewport()) pressed(static_cast<QMouseEvent*>(event));
                break;
            case QEvent::MouseButtonRelease:
                if (watched == out->viewport()) released(static_cast<QMouseEvent*>(event));
                break;
            case QEvent::MouseButtonDblClick:
                // A double click selects a word: the first click's popup is not opened.
                click_.stop();
                pressAt_.reset();
                break;
            default:
                break;
        }
        return QObject::eventFilter(watched, event);
    }

  private:
    // A plain click opens the takes of the unit clicked: one whose press and release are at
    // the same place of the text, that selected nothing and is not the first of a double click,
    // which waits the desktop's double-click time to tell. A drag still selects, and a
    // selection is still copied.
    void pressed(const QMouseEvent* press) {
        click_.stop();
        pressAt_.reset();
        if (press->button() != Qt::LeftButton || press->modifiers() != Qt::NoModifier) return;
        pressAt_ = out->cursorForPosition(press->pos()).position();
    }
    void released(const QMouseEvent* release) {
        const std::optional<int> pressAt = pressAt_;
        pressAt_.reset();
        if (!pressAt || release->button() != Qt::LeftButton || runGoing()) return;
        if (out->textCursor().hasSelection()) return;
        const int position = out->cursorForPosition(release->pos()).position();
        if (position != *pressAt || !unitAt(position)) return;
        clickedAt_ = position;
        click_.start();
    }
    void clicked() {
        if (runGoing() || out->textCursor().hasSelection() || QApplication::activePopupWidget())
            return;
        if (const std::optional<int> unit = unitAt(clickedAt_)) openTakes(*unit);
    }

  public:
    explicit UnitsView(QObject* parent) : QObject(parent) {
        click_.setSingleShot(true);
        click_.setInterval(QApplication::doubleClickInterval());
        QObject::connect(&click_, &QTimer::timeout, this, [this] { clicked(); });
    }

  private:
    QTimer click_;
    std::optional<int> pressAt_;
    int clickedAt_ = 0;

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

void showUnits(const Escalation& escalation, const QVector<int>& shownLines) {
    shown().reset();
    ++unitsGeneration();
    if (!escalation.done() || !escalation.result()) return;
    ShownUnits units{escalation.units(), {}, escalation.unmet(), std::nullopt};
    QVector<SentenceSpan> spans = unitSpans(units.units);
    if (!shownLines.isEmpty()) {
        // Each unit moves by as much as its line does between the text sent and the view.
        const QString sentText = units.units.text();
        const QString shownText = out->toPlainText();
        QVector<int> sentStarts{0};
        for (int at = 0; (at = sentText.indexOf(QLatin1Char('\n'), at)) >= 0; ++at)
            sentStarts << at + 1;
        QVector<int> shownStarts{0};
        for (int at = 0; (at = shownText.indexOf(QLatin1Char('\n'), at)) >= 0; ++at)
            shownStarts << at + 1;
        if (sentStarts.size() != shownLines.size()) return;
        for (int unit = 0; unit < spans.size(); ++unit) {
            const TextUnit& placed = units.units.units[unit];
            // A unit that holds line feeds would hold the kept paragraphs between its lines.
            if (placed.source.contains(QLatin1Char('\n')) ||
                placed.shown().text.contains(QLatin1Char('\n')))
                return;
            const int line = placed.line;
            if (line >= shownLines.size() || shownLines[line] >= shownStarts.size()) return;
            const int shift = shownStarts[shownLines[line]] - sentStarts[line];
            spans[unit].start += shift;
            spans[unit].end += shift;
        }
    }
    // Only units that stand where the view shows their takes.
    const QString viewed = out->toPlainText();
    for (int unit = 0; unit < spans.size(); ++unit)
        if (QStringView(viewed).mid(spans[unit].start, spans[unit].end - spans[unit].start) !=
            units.units.units[unit].shown().text)
            return;
    placeUnits(std::move(units), spans);
}

bool unitShowsFirstTakeAt(int position) {
    const std::optional<int> unit = unitAt(position);
    if (!unit) return true;
    const TextUnit& placed = shown()->units.units[*unit];
    for (int level = 1; level <= kLevels; ++level)
        // A later level whose take is the same text put the sentence back again.
        if (placed.takes[level]) return placed.shown().text == placed.takes[level]->text;
    return true;
}

void forgetUnits() {
    shown().reset();
    ++unitsGeneration();
}

// The record: the match length, the lines' first units, the unmet units, and each unit's line,
// source, place in the view, the take it shows and every take's text with its figure.
QString unitsRecord() {
    if (!shown()) return QString();
    const ShownUnits& units = *shown();
    QJsonArray unitsArray;
    for (int unit = 0; unit < units.units.units.size(); ++unit) {
        const TextUnit& kept = units.units.units[unit];
        QJsonArray takes;
        for (const std::optional<UnitTake>& take : kept.takes)
            takes.append(take ? QJsonValue(QJsonObject{{"text", take->text},
                                                       {"characters", take->textCharacters},
                                                       {"repeated", take->repeatedCharacters}})
                              : QJsonValue());
        unitsArray.append(QJsonObject{{"line", kept.line},
                                      {"source", kept.source},
                                      {"chosen", kept.chosen},
                                      {"at", units.places[size_t(unit)].from()},
                                      {"takes", takes}});
    }
    QJsonArray lineFirsts;
    for (const int first : units.units.lineFirsts) lineFirsts.append(first);
    QJsonArray unmet;
    for (const int unit : units.unmet) unmet.append(unit);
    return QString::fromUtf8(QJsonDocument(QJsonObject{{"match_chars", units.units.matchChars},
                                                       {"line_firsts", lineFirsts},
                                                       {"unmet", unmet},
                                                       {"units", unitsArray}})
                                 .toJson(QJsonDocument::Compact));
}

void unitsRecorded(std::optional<qint64> historyId) {
    if (shown()) shown()->historyId = historyId;
}

void restoreUnits(qint64 historyId, const QString& record) {
    forgetUnits();
    const QJsonObject kept = QJsonDocument::fromJson(record.toUtf8()).object();
    if (kept.isEmpty()) return;
    ShownUnits units;
    units.historyId = historyId;
    units.units.matchChars = kept.value("match_chars").toInt();
    for (const QJsonValue first : kept.value("line_firsts").toArray())
        units.units.lineFirsts << first.toInt();
    QVector<SentenceSpan> spans;
    const QString shownText = out->toPlainText();
    int end = 0;
    for (const QJsonValue value : kept.value("units").toArray()) {
        const QJsonObject unitObject = value.toObject();
        TextUnit unit;
        unit.line = unitObject.value("line").toInt();
        unit.source = unitObject.value("source").toString();
        unit.chosen = unitObject.value("chosen").toInt(-1);
        const QJsonArray takes = unitObject.value("takes").toArray();
        if (takes.size() != kTakeKinds || unit.chosen < 0 || unit.chosen >= kTakeKinds) return;
        for (int take = 0; take < kTakeKinds; ++take) {
            if (!takes[take].isObject()) continue;
            const QJsonObject takeObject = takes[take].toObject();
            unit.takes[take] = UnitTake{takeObject.value("text").toString(),
                                        takeObject.value("characters").toInt(),
                                        takeObject.value("repeated").toInt()};
        }
        if (!unit.takes[unit.chosen]) return;
        // The units stand in order, each where its take stands in the text restored.
        const int at = unitObject.value("at").toInt(-1);
        const QString& text = unit.shown().text;
        if (at < end || QStringView(shownText).mid(at, text.size()) != text) return;
        end = at + text.size();
        spans.append(SentenceSpan{at, end});
        units.units.units.append(std::move(unit));
    }
    // The lines' first units go in order, within the units.
    int previous = 0;
    for (const int first : units.units.lineFirsts) {
        if (first < previous || first > units.units.units.size()) return;
        previous = first;
    }
    for (const QJsonValue unit : kept.value("unmet").toArray())
        if (unit.toInt() >= 0 && unit.toInt() < units.units.units.size())
            units.unmet << unit.toInt();
    placeUnits(std::move(units), spans);
}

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
    // Once typing has paused, the units typed over become their 手改 in the history as well.
    auto* pause = new QTimer(view);
    pause->setSingleShot(true);
    pause->setInterval(kHandEditPauseMs);
    QObject::connect(pause, &QTimer::timeout, [] {
        if (!shown() || runGoing()) return;
        ShownUnits& units = *shown();
        bool edited = false;
        for (int unit = 0; unit < units.units.units.size(); ++unit) {
            const QString text = viewText(units.places[size_t(unit)]);
            if (text == units.units.units[unit].shown().text) continue;
            setTake(units.units, unit, kHandTake, text, true);
            edited = true;
        }
        if (edited) keepChoices();
    });
    QObject::connect(out->document(), &QTextDocument::contentsChange, view,
                     [](int change, int removed, int added) {
                         if (!shown()) return;
                         for (UnitPlace& place : shown()->places) {
                             place.start = movedBy(place.start, change, removed, added, true);
                             place.end = movedBy(place.end, change, removed, added, false);
                         }
                     });
    // Only edits of the text: the marks' new formats change the document too, and often.
    QObject::connect(out, &QTextEdit::textChanged, pause, [pause] {
        static QString last;
        QString now = out->toPlainText();
        if (now == last) return;
        last = std::move(now);
        pause->start();
    });
}

}  // namespace quenvaro
