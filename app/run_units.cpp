#include "app/run_units.h"

#include <QHelpEvent>
#include <QPalette>
#include <QStringList>
#include <QTextCursor>
#include <QToolTip>
#include <vector>

#include "app/names.h"
#include "rewrite/escalate.h"

namespace quenvaro {
namespace {

// A unit that met no level: its place in the output view, moved by the edits, and its takes.
struct UnmetUnit {
    QTextCursor span;
    QString tip;
};

std::vector<UnmetUnit>& unmetUnits() {
    static std::vector<UnmetUnit> units;
    return units;
}

QString takeName(int take) {
    switch (take) {
        case kSourceTake:
            return QStringLiteral("原文");
        case 1:
            return QStringLiteral("简单");
        case 2:
            return QStringLiteral("中级");
        case 3:
            return QStringLiteral("高级");
        default:
            return QStringLiteral("手改");
    }
}

QString tipOf(const TextUnit& unit, int number) {
    QStringList lines{QStringLiteral("第 %1 句到高级去重仍未达标，可选的说法：").arg(number)};
    for (int take = kSourceTake; take <= kLevels; ++take) {
        if (!unit.takes[take]) continue;
        const UnitTake& shown = *unit.takes[take];
        lines << QStringLiteral("%1（重复率 %2）：%3")
                     .arg(takeName(take), rateText(shown.repeatedCharacters, shown.textCharacters),
                          shown.text.trimmed());
    }
    return lines.join(QLatin1Char('\n'));
}

// Shows the takes of the unmet unit under the pointer.
class UnmetTips : public QObject {
  public:
    using QObject::QObject;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::ToolTip) return QObject::eventFilter(watched, event);
        auto* help = static_cast<QHelpEvent*>(event);
        const int position = out->cursorForPosition(help->pos()).position();
        for (const UnmetUnit& unit : unmetUnits()) {
            if (unit.span.selectionStart() <= position && position < unit.span.selectionEnd()) {
                QToolTip::showText(help->globalPos(), unit.tip, out->viewport());
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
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

void markUnmetUnits(const Escalation& escalation) {
    std::vector<UnmetUnit>& marked = unmetUnits();
    marked.clear();
    if (!escalation.done() || !escalation.result()) return;
    const TextUnits& units = escalation.units();
    const QVector<SentenceSpan> spans = unitSpans(units);
    for (const int unit : escalation.unmet()) {
        QTextCursor span(out->document());
        span.setPosition(spans[unit].start);
        span.setPosition(spans[unit].end, QTextCursor::KeepAnchor);
        marked.push_back(UnmetUnit{span, tipOf(units.units[unit], unit + 1)});
    }
}

QList<QTextEdit::ExtraSelection> unmetSelections() {
    QList<QTextEdit::ExtraSelection> selections;
    QTextCharFormat red;
    red.setBackground(QColor(255, 205, 205));
    red.setForeground(QColor(150, 0, 0));
    // A wavy line as well, so that the mark does not rest on colour alone.
    red.setUnderlineStyle(QTextCharFormat::WaveUnderline);
    red.setUnderlineColor(QColor(200, 0, 0));
    for (const UnmetUnit& unit : unmetUnits())
        if (unit.span.hasSelection()) selections.append(QTextEdit::ExtraSelection{unit.span, red});
    return selections;
}

void setUpUnmetTips() { out->viewport()->installEventFilter(new UnmetTips(out)); }

}  // namespace quenvaro
