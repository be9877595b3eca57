/*
 * Finds or makes the status bar's labels by object name and divides the bar's width among them
 * with two event filters. The filter on the bar puts the second filter on each label as it is
 * polished, so arrangeStatusTexts has to run before the labels are first polished for them to be
 * drawn shortened. A layout request or a resize queues one pass that shows or hides "monthStatus"
 * and sets the tool tip of "runStatus". No label pointers are stored; each pass looks the labels
 * up again and copes with one not made yet.
 */
#include "app/status_bar.h"

#include <QEvent>
#include <QFontMetrics>
#include <QHelpEvent>
#include <QLabel>
#include <QPainter>
#include <QStatusBar>
#include <QStyle>
#include <QToolTip>

#include "app/names.h"
#include "ui_quenvaroUI.h"

namespace quenvaro {
namespace {

// What the status bar's own layout puts around and between its texts, and the size grip: kept
// free when the texts' room is worked out.
constexpr int kSpacingAndGrip = 48;

QLabel* statusLabel(const char* name) {
    return ui->statusbar->findChild<QLabel*>(QString::fromLatin1(name), Qt::FindDirectChildrenOnly);
}

int wholeWidth(const QLabel* label) {
    // A label not made yet, or one without text, takes no room. The size hint gives the width the
    // whole text wants, even while the label is squeezed or hidden.
    if (!label || label->text().isEmpty()) return 0;
    return label->sizeHint().width();
}

// Draws a label's text shortened when its room is too small for the whole of it.
class ShortenedText : public QObject {
  public:
    using QObject::QObject;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* label = qobject_cast<QLabel*>(watched);
        if (!label || (event->type() != QEvent::Paint && event->type() != QEvent::ToolTip))
            return QObject::eventFilter(watched, event);
        const QRect room = label->contentsRect().adjusted(label->margin(), 0, -label->margin(), 0);
        const QFontMetrics metrics(label->font());
        const QString text = label->text();
        // A text that fits is left to the label, for its painting as for its tool tip.
        if (metrics.horizontalAdvance(text) <= room.width())
            return QObject::eventFilter(watched, event);
        if (event->type() == QEvent::ToolTip) {
            const QString own = label->toolTip();
            QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(),
                               own.isEmpty() ? text : text + QLatin1Char('\n') + own, label);
            return true;
        }
        QPainter painter(label);
        label->style()->drawItemText(
            &painter, room,
            int(QStyle::visualAlignment(label->layoutDirection(), label->alignment())),
            label->palette(), label->isEnabled(),
            metrics.elidedText(text, Qt::ElideRight, room.width()), label->foregroundRole());
        // Ends the paint event here; the label would otherwise draw its full text over the
        // shortened one.
        return true;
    }
};

// Watches the bar: a text set anew asks it for a new layout, as does a new width.
class StatusRoom : public QObject {
  public:
    explicit StatusRoom(QStatusBar* bar) : QObject(bar), shortened_(new ShortenedText(this)) {
        setObjectName(QStringLiteral("statusRoom"));
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
            case QEvent::ChildPolished:
                // The label is fully built once polished; when it is merely added as a child, its
                // constructor is still running and this cast would fail.
                if (auto* label = qobject_cast<QLabel*>(static_cast<QChildEvent*>(event)->child()))
                    label->installEventFilter(shortened_);
                break;
            case QEvent::LayoutRequest:
            case QEvent::Resize:
                // After the event: a label being shown asks for a layout in the middle of its
                // showing, which would undo a hide done now.
                if (!fitPending_) {
                    fitPending_ = true;
                    QMetaObject::invokeMethod(
                        this,
                        [this] {
                            // Cleared first, so that a layout request raised by fitMonth can queue
                            // another pass.
                            fitPending_ = false;
                            fitMonth();
                        },
                        Qt::QueuedConnection);
                }
                break;
            default:
                break;
        }
        return QObject::eventFilter(watched, event);
    }

  private:
    static void fitMonth() {
        QLabel* const month = statusLabel("monthStatus");
        QLabel* const run = statusLabel("runStatus");
        if (!month) return;
        // With texts of 400, 120 and 150 pixels the sum is 718: a bar 718 wide shows the month's
        // label, one of 717 hides it.
        const int needed = wholeWidth(run) + wholeWidth(statusLabel("repeatStatus")) +
                           wholeWidth(month) + kSpacingAndGrip;
        const bool fits = !month->text().isEmpty() && needed <= ui->statusbar->width();
        month->setVisible(fits);
        if (!run) return;
        const QString where =
            fits || month->text().isEmpty()
                ? QString()
                : QStringLiteral("%1（窗口更宽时显示在状态栏右侧，账户设置中也有）")
                      .arg(month->text());
        // Replaces whatever tip the run's label had, also with an empty one once the month's text
        // shows.
        if (run->toolTip() != where) run->setToolTip(where);
    }

    ShortenedText* shortened_;
    bool fitPending_ = false;
};

}  // namespace

QLabel* statusBarLabel(const char* name, StatusSide side, const QString& toolTip) {
    // For a label already made, the side and tool tip passed now are ignored.
    if (QLabel* made = statusLabel(name)) return made;
    QStatusBar* const bar = ui->statusbar;
    auto* label = new QLabel(bar);
    label->setObjectName(QString::fromLatin1(name));
    label->setTextFormat(Qt::PlainText);
    // An explicit minimum overrides the one from the text, so the layout may squeeze the label; 0
    // would count as unset.
    label->setMinimumWidth(1);
    if (!toolTip.isEmpty()) label->setToolTip(toolTip);
    if (side == StatusSide::Left)
        bar->addWidget(label, 1);
    else
        bar->addPermanentWidget(label);
    return label;
}

void arrangeStatusTexts() {
    QStatusBar* const bar = ui->statusbar;
    // The filter's name on the bar is the mark, so a bar built anew gets its own filter.
    if (bar->findChild<QObject*>(QStringLiteral("statusRoom"), Qt::FindDirectChildrenOnly)) return;
    bar->installEventFilter(new StatusRoom(bar));
}

}  // namespace quenvaro
