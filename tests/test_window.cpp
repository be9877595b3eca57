// The main window as the user meets it: the form's objects, places and texts, the menus, the
// level choice and what each text view accepts.
#include <QAccessible>
#include <QClipboard>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QStatusBar>
#include <QTextBlock>
#include <QToolTip>
#include <QtTest>
#include <memory>

#include "app/command.h"
#include "app/display.h"
#include "app/marks.h"
#include "app/names.h"
#include "app/window_place.h"
#include "fixture.h"
#include "platform/settings_file.h"
#include "rewrite/levels.h"

using namespace quenvaro;
using quenvaro::testing::logLines;
using quenvaro::testing::ScratchSettings;
using quenvaro::testing::Window;

namespace {

// The least width the layout allows: the target box beside the levels, with 不设目标 whole,
// sets it.
constexpr int kSmallestWidth = 500;

struct Placed {
    const char* name;
    QRect geometry;
    QString text;  // empty for the text views
};

// Written out here rather than read from the form, so that an edit of the form shows up.
const QList<Placed>& centralWidgets() {
    static const QList<Placed> placed = {
        // The views keep a right margin as wide as the left one.
        {"textBrowser", QRect(40, 340, 695, 181), QString()},
        {"textEdit", QRect(40, 90, 278, 191), QString()},
        {"textEdit_2", QRect(407, 90, 328, 191), QString()},
        {"label", QRect(40, 320, 54, 12), QStringLiteral("实时日志")},
        {"label_2", QRect(40, 70, 54, 12), QStringLiteral("原文")},
        {"label_3", QRect(407, 70, 71, 16), QStringLiteral("智能去重后")},
        {"easy", QRect(40, 10, 101, 31), QStringLiteral("简单去重")},
        {"radioButton", QRect(340, 20, 89, 16), QStringLiteral("中级去重")},
        {"radioButton_2", QRect(670, 20, 89, 16), QStringLiteral("高级去重")},
        {"pushButton", QRect(327, 160, 61, 41), QStringLiteral("开始去重")},
    };
    return placed;
}

// Pixels a widget may be off from the place it had before the form had layouts.
constexpr int kPlaceTolerance = 4;

bool near(const QRect& actual, const QRect& expected) {
    return qAbs(actual.x() - expected.x()) <= kPlaceTolerance &&
           qAbs(actual.y() - expected.y()) <= kPlaceTolerance &&
           qAbs(actual.width() - expected.width()) <= kPlaceTolerance &&
           qAbs(actual.height() - expected.height()) <= kPlaceTolerance;
}

QString describe(const QRect& rect) {
    return QStringLiteral("%1, %2, %3 x %4")
        .arg(rect.x())
        .arg(rect.y())
        .arg(rect.width())
        .arg(rect.height());
}

QString textOf(QWidget* widget) {
    if (auto* label = qobject_cast<QLabel*>(widget)) return label->text();
    if (auto* button = qobject_cast<QAbstractButton*>(widget)) return button->text();
    return QString();
}

// The named widgets below root, depth first in child order, which is the order they were
// created in. Every object of the form is a widget; Qt's own helper widgets are named qt_*, and
// the main window's layout is not a widget.
void collectNamed(QObject* root, QList<QPair<QString, QString>>& named) {
    for (QObject* child : root->children()) {
        const QString name = child->objectName();
        if (child->isWidgetType() && !name.isEmpty() && !name.startsWith(QLatin1String("qt_")))
            named.append({name, QString::fromLatin1(child->metaObject()->className())});
        collectNamed(child, named);
    }
}

// True when no character of the document carries formatting that only rich text could bring.
bool isPlainDocument(const QTextDocument* document) {
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        for (auto fragment = block.begin(); !fragment.atEnd(); ++fragment) {
            const QTextCharFormat format = fragment.fragment().charFormat();
            if (format.isAnchor() || format.fontWeight() > QFont::Normal || format.fontItalic() ||
                format.fontUnderline() || format.hasProperty(QTextFormat::ForegroundBrush) ||
                format.hasProperty(QTextFormat::FontPointSize))
                return false;
        }
    }
    return true;
}

// What a copy from a web page offers: formatted HTML with its plain text alongside.
void offerRichText(QMimeData& mime) {
    mime.setHtml(QStringLiteral(
        "<p><b>加粗</b><i>斜体</i><span style='color:#ff0000;font-size:30pt'>红色</span>"
        "<a href='http://127.0.0.1/x'>链接</a></p>"));
    mime.setText(QStringLiteral("加粗斜体红色链接"));
}

}  // namespace

class TestWindow : public QObject {
    Q_OBJECT

    std::unique_ptr<Window> shown;

    // On the desktop, a window of the default 775 x 566 has a central area of 775 x 521 below
    // its menu bar; the offscreen platform draws a taller menu bar, so the window is made that
    // much taller here.
    void giveCentralAreaItsDesktopSize() {
        QWidget* const area = shown->window.centralWidget();
        shown->window.resize(775, 566 + 521 - area->height());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCOMPARE(area->size(), QSize(775, 521));
    }

  private slots:
    void init() { shown = std::make_unique<Window>(); }
    void cleanup() { shown.reset(); }

    void objectsInCreationOrder() {
        QList<QPair<QString, QString>> named = {
            {shown->window.objectName(),
             QString::fromLatin1(shown->window.metaObject()->className())}};
        collectNamed(&shown->window, named);
        const QList<QPair<QString, QString>> expected = {
            {"MainWindow", "QMainWindow"},
            {"centralwidget", "QWidget"},
            {"textBrowser", "QTextBrowser"},
            {"textEdit", "QTextEdit"},
            {"textEdit_2", "QTextEdit"},
            {"label", "QLabel"},
            {"label_2", "QLabel"},
            {"label_3", "QLabel"},
            {"easy", "QRadioButton"},
            {"radioButton", "QRadioButton"},
            {"radioButton_2", "QRadioButton"},
            {"pushButton", "QPushButton"},
            {"targetPercent", "QSpinBox"},
            {"menubar", "QMenuBar"},
            {"tools", "QMenu"},
            {"notes", "QMenu"},
            {"about", "QMenu"},
            {"statusbar", "QStatusBar"},
        };
        QCOMPARE(named, expected);
    }

    void centralWidgetsPlacedAndLabelled_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QRect>("geometry");
        QTest::addColumn<QString>("text");
        for (const Placed& placed : centralWidgets())
            QTest::newRow(placed.name)
                << QString::fromLatin1(placed.name) << placed.geometry << placed.text;
    }
    void centralWidgetsPlacedAndLabelled() {
        QFETCH(QString, name);
        QFETCH(QRect, geometry);
        QFETCH(QString, text);
        giveCentralAreaItsDesktopSize();
        auto* widget = shown->window.centralWidget()->findChild<QWidget*>(name);
        QVERIFY(widget);
        QCOMPARE(widget->parentWidget(), shown->window.centralWidget());
        QVERIFY2(near(widget->geometry(), geometry),
                 qPrintable(QStringLiteral("at %1, was at %2")
                                .arg(describe(widget->geometry()), describe(geometry))));
        QCOMPARE(textOf(widget), text);
        QVERIFY(widget->isVisible());
    }

    // A screen reader tells the three views apart only by these names.
    void viewsNamedByTheirCaptions_data() {
        QTest::addColumn<QString>("view");
        QTest::addColumn<QString>("caption");
        QTest::newRow("input") << "textEdit" << QStringLiteral("原文");
        QTest::newRow("output") << "textEdit_2" << QStringLiteral("智能去重后");
        QTest::newRow("log") << "textBrowser" << QStringLiteral("实时日志");
    }
    void viewsNamedByTheirCaptions() {
        QFETCH(QString, view);
        QFETCH(QString, caption);
        auto* widget = shown->window.centralWidget()->findChild<QWidget*>(view);
        QVERIFY(widget);
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
        QVERIFY(accessible);
        QCOMPARE(accessible->object(), widget);
        QCOMPARE(accessible->text(QAccessible::Name), caption);
    }

    // The bar is laid out as soon as the window shows, so its created geometry is only seen on
    // a form that was set up but not shown.
    void menuBarCreatedGeometry() {
        QMainWindow unshown;
        Ui_MainWindow form;
        form.setupUi(&unshown);
        QCOMPARE(form.menubar->geometry(), QRect(0, 0, 775, 23));
    }

    void titleAndInitialSize() {
        QCOMPARE(shown->window.windowTitle(), QStringLiteral("QuenvaroBy TirelmoMarnestil"));
        QCOMPARE(shown->window.size(), QSize(775, 566));
    }

    void menuBarMenusInOrder() {
        QMenuBar* bar = shown->window.menuBar();
        QCOMPARE(bar, shown->form.menubar);
        const QList<QAction*> entries = bar->actions();
        QCOMPARE(entries.size(), 3);
        const QStringList names = {"tools", "notes", "about"};
        const QStringList titles = {"Quenvaro", QStringLiteral("说明"), QString()};
        for (int i = 0; i < entries.size(); ++i) {
            QVERIFY(entries[i]->menu());
            QCOMPARE(entries[i]->menu()->objectName(), names[i]);
            QCOMPARE(entries[i]->text(), titles[i]);
            QCOMPARE(entries[i]->menu()->title(), titles[i]);
        }
    }

    void statusBarEmptyAndNoLevelChosen() {
        QCOMPARE(shown->window.statusBar(), shown->form.statusbar);
        QCOMPARE(shown->form.statusbar->currentMessage(), QString());
        QVERIFY(!l1->isChecked());
        QVERIFY(!l2->isChecked());
        QVERIFY(!l3->isChecked());
    }

    // Clicking one level first makes the target take over from a checked one; clicking the
    // target again must leave it chosen rather than clear the choice.
    void levelsAreExclusive_data() {
        QTest::addColumn<int>("target");
        QTest::newRow("easy") << 0;
        QTest::newRow("radioButton") << 1;
        QTest::newRow("radioButton_2") << 2;
    }
    void levelsAreExclusive() {
        QFETCH(int, target);
        QRadioButton* const levels[] = {l1, l2, l3};
        const auto onlyChecked = [&levels](int expected) {
            for (int i = 0; i < 3; ++i)
                if (levels[i]->isChecked() != (i == expected)) return false;
            return true;
        };
        const int other = (target + 1) % 3;
        QTest::mouseClick(levels[other], Qt::LeftButton);
        QVERIFY(onlyChecked(other));
        QTest::mouseClick(levels[target], Qt::LeftButton);
        QVERIFY(onlyChecked(target));
        QTest::mouseClick(levels[target], Qt::LeftButton);
        QVERIFY(onlyChecked(target));
    }

    void pastedRichTextArrivesPlain() {
        QVERIFY(!edit_text->acceptRichText());
        auto* mime = new QMimeData;
        offerRichText(*mime);
        QGuiApplication::clipboard()->setMimeData(mime);
        edit_text->setFocus();
        edit_text->paste();
        QCOMPARE(edit_text->toPlainText(), QStringLiteral("加粗斜体红色链接"));
        QVERIFY2(isPlainDocument(edit_text->document()), qPrintable(edit_text->toHtml()));
    }

    void inputTakesTabAsText() {
        edit_text->setFocus();
        QTest::keyClicks(edit_text, QStringLiteral("a"));
        QTest::keyClick(edit_text, Qt::Key_Tab);
        QTest::keyClicks(edit_text, QStringLiteral("b"));
        QCOMPARE(edit_text->toPlainText(), QStringLiteral("a\tb"));
    }

    // People mend the result by hand, so the output view takes typing as the input view does.
    void outputIsEditableAndSelectable() {
        out->setText(QStringLiteral("去重结果"));
        QVERIFY(!out->isReadOnly());
        QVERIFY(!out->acceptRichText());
        out->setFocus();
        out->moveCursor(QTextCursor::End);
        QTest::keyClicks(out, QStringLiteral("xyz"));
        QTest::keyClick(out, Qt::Key_Backspace);
        QCOMPARE(out->toPlainText(), QStringLiteral("去重结果xy"));
        out->selectAll();
        QCOMPARE(out->textCursor().selectedText(), QStringLiteral("去重结果xy"));
    }

    // Maximized on a common 1600 x 900 screen (the offscreen platform's own screen is smaller
    // than the window would be there), the views take the new room: the text views share the
    // width as before, the log takes a share of the height, and the rest keeps its place beside
    // them.
    void viewsGrowWhenMaximized() {
        giveCentralAreaItsDesktopSize();
        const QSize before = shown->window.centralWidget()->size();
        shown->window.resize(1600, 860);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QVERIFY(shown->window.centralWidget()->width() > before.width() + 200 &&
                shown->window.centralWidget()->height() > before.height() + 100);
        const QSize gained = shown->window.centralWidget()->size() - before;
        const QRect input = edit_text->geometry();
        const QRect output = out->geometry();
        const QRect logView = quenvaro::log->geometry();
        QVERIFY2(qAbs(input.width() - 278 - gained.width() * 281 / 612) <= 2,
                 qPrintable(describe(input)));
        QVERIFY2(qAbs(output.width() - 328 - gained.width() * 331 / 612) <= 2,
                 qPrintable(describe(output)));
        // As wide a margin on the right as on the left.
        QCOMPARE(shown->window.centralWidget()->width() - 1 - output.right(), input.left());
        QVERIFY(input.height() > 191 + gained.height() / 3);
        QCOMPARE(output.height(), input.height());
        QVERIFY(logView.height() > 181 + gained.height() / 3);
        QCOMPARE(logView.left(), input.left());
        QCOMPARE(logView.right(), output.right());
        // The start button stays between the two views, the levels above them.
        const QRect start = trans->geometry();
        QVERIFY(start.left() > input.right() && start.right() < output.left());
        QVERIFY(start.top() > input.top() && start.bottom() < input.bottom());
        QVERIFY(l3->geometry().right() < shown->window.centralWidget()->width());
        QVERIFY(l3->geometry().bottom() < input.top());
        QCOMPARE(shown->form.label_3->geometry().left(), output.left());
    }

    // Made as small as it goes, every widget is still whole inside the window, and none covers
    // another; that smallest size is still one a laptop's half screen takes.
    void shrunkWindowCutsNothingOff() {
        shown->window.resize(200, 150);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCoreApplication::processEvents();
        const QSize smallest = shown->window.size();
        QVERIFY2(
            smallest.width() <= kSmallestWidth && smallest.height() <= 400,
            qPrintable(QStringLiteral("%1 x %2").arg(smallest.width()).arg(smallest.height())));
        QWidget* const area = shown->window.centralWidget();
        QList<QRect> placed;
        for (const Placed& entry : centralWidgets()) {
            auto* widget = area->findChild<QWidget*>(QString::fromLatin1(entry.name));
            QVERIFY(widget);
            QVERIFY2(area->rect().contains(widget->geometry()),
                     qPrintable(QStringLiteral("%1 at %2 in %3 x %4")
                                    .arg(QLatin1String(entry.name), describe(widget->geometry()))
                                    .arg(area->width())
                                    .arg(area->height())));
            for (const QRect& other : placed)
                QVERIFY2(!other.intersects(widget->geometry()), entry.name);
            placed << widget->geometry();
        }
        QVERIFY(edit_text->width() >= 100 && edit_text->height() >= 50);
        QVERIFY(quenvaro::log->height() >= 50);
    }

    // The status bar's three texts after a run (the run's, the month's count, the 重复率) never
    // run under one another: at the smallest size they are shortened, whole in their tool tips;
    // the month's count shows when all three fit whole, and the run's tool tip names it when
    // they do not.
    void statusTextsGiveWay_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("monthShown");
        QTest::newRow("smallest") << 200 << false;
        QTest::newRow("wide") << 1600 << true;
    }
    void statusTextsGiveWay() {
        QFETCH(int, width);
        QFETCH(bool, monthShown);
        edit_text->setPlainText(QStringLiteral("今天天气很好，我们一起去公园散步吧。"));
        out->setPlainText(QStringLiteral("[zh] 今天天气很好，我们一起去公园散步吧。"));
        windowSink().finished(64, 0);
        showRepeats();
        shown->window.resize(width, 566);
        for (int pass = 0; pass < 3; ++pass) {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            QCoreApplication::processEvents();
        }
        // The smallest size is the layout's least, which the target box beside the levels sets.
        QVERIFY2(shown->window.width() <= std::max(width, kSmallestWidth),
                 qPrintable(QString::number(shown->window.width())));
        QStatusBar* const bar = shown->form.statusbar;
        auto* const run = bar->findChild<QLabel*>(QStringLiteral("runStatus"));
        auto* const month = bar->findChild<QLabel*>(QStringLiteral("monthStatus"));
        auto* const repeat = bar->findChild<QLabel*>(QStringLiteral("repeatStatus"));
        QVERIFY(run && month && repeat);
        QVERIFY(!month->text().isEmpty());
        QCOMPARE(month->isVisible(), monthShown);
        QCOMPARE(run->toolTip().contains(month->text()), !monthShown);
        QList<QRect> placed;
        for (QLabel* label : {run, month, repeat}) {
            if (!label->isVisible()) continue;
            QVERIFY2(bar->rect().contains(label->geometry()), qPrintable(label->objectName()));
            for (const QRect& other : placed)
                QVERIFY2(!other.intersects(label->geometry()), qPrintable(label->objectName()));
            placed << label->geometry();
            // Too narrow for the whole text: the tool tip holds it.
            if (label->fontMetrics().horizontalAdvance(label->text()) >
                label->contentsRect().width()) {
                QHelpEvent help(QEvent::ToolTip, QPoint(1, 1), label->mapToGlobal(QPoint(1, 1)));
                QApplication::sendEvent(label, &help);
                QVERIFY2(QToolTip::text().startsWith(label->text()), qPrintable(QToolTip::text()));
            }
        }
        QCOMPARE(placed.size(), monthShown ? 3 : 2);
    }

    // The toolkit's own texts come in Chinese: the views' context menu and the standard
    // buttons of the boxes.
    void toolkitTextsInChinese() {
        QVERIFY(installToolkitTranslations());
        const std::unique_ptr<QMenu> menu(edit_text->createStandardContextMenu());
        QStringList texts;
        for (const QAction* action : menu->actions())
            if (!action->isSeparator()) texts << action->text();
        QVERIFY2(texts.size() >= 6, qPrintable(texts.join(',')));
        for (const QString& entry : texts) {
            // The entry's key follows a tab.
            const QString text = entry.section(QLatin1Char('\t'), 0, 0);
            QVERIFY2(!text.contains(QRegularExpression(QStringLiteral("[A-Za-z]{3,}"))),
                     qPrintable(texts.join(',')));
            QVERIFY2(text.contains(QRegularExpression(QStringLiteral("\\p{Han}"))),
                     qPrintable(texts.join(',')));
        }
        QMessageBox box(QMessageBox::Information, QStringLiteral("去重等级说明"), QString(),
                        QMessageBox::Ok);
        QCOMPARE(box.button(QMessageBox::Ok)->text(), QStringLiteral("确定"));
    }

    // Ctrl++ (or Ctrl+=), Ctrl+- and Ctrl+0 make the three views' text larger, smaller, and
    // as it was; the rest of the window keeps its size.
    void zoomKeysChangeTheViewsText() {
        const qreal before = edit_text->font().pointSizeF();
        const qreal captionBefore = shown->form.label->font().pointSizeF();
        const auto press = [](Qt::Key key) {
            QTest::keyClick(edit_text, key, Qt::ControlModifier);
        };
        QVERIFY(QTest::qWaitForWindowActive(&shown->window));
        edit_text->setFocus();
        press(Qt::Key_Plus);
        press(Qt::Key_Equal);
        for (QTextEdit* view : {edit_text, out, static_cast<QTextEdit*>(quenvaro::log)})
            QCOMPARE(view->font().pointSizeF(), before + 2);
        QCOMPARE(shown->form.label->font().pointSizeF(), captionBefore);
        QCOMPARE(edit_text->toPlainText(), QString());
        press(Qt::Key_Minus);
        press(Qt::Key_Minus);
        press(Qt::Key_Minus);
        QCOMPARE(out->font().pointSizeF(), before - 1);
        press(Qt::Key_0);
        for (QTextEdit* view : {edit_text, out, static_cast<QTextEdit*>(quenvaro::log)})
            QCOMPARE(view->font().pointSizeF(), before);
        QCOMPARE(viewZoomSteps(), 0);
        // Not without end either way.
        for (int step = 0; step < 30; ++step) press(Qt::Key_Minus);
        QVERIFY(edit_text->font().pointSizeF() > 1);
        press(Qt::Key_0);
    }

    // The window's size and place are kept in the settings file, beside the lines already there,
    // and a new window opens with them.
    void windowPlaceKeptBetweenRuns() {
        ScratchSettings scratch;
        scratch.write("; mine\n[General]\nqps=5\n");
        shown->window.resize(900, 650);
        QCoreApplication::processEvents();
        keepWindowPlace();
        const SettingsFileContents kept = readSettingsFile(scratch.path());
        QVERIFY(!kept.values.value(QStringLiteral("window_geometry")).isEmpty());
        QCOMPARE(kept.values.value(QStringLiteral("qps")), QStringLiteral("5"));

        shown.reset();
        shown = std::make_unique<Window>();
        QCOMPARE(shown->window.size(), QSize(775, 566));
        restoreWindowPlace();
        QCOMPARE(shown->window.size(), QSize(900, 650));
        qputenv("QUENVARO_SETTINGS", "/proc/nonexistent/quenvaro.ini");
    }

    // The log keeps the newest line in view, unless the user has scrolled back to read.
    void logFollowsNewestLine() {
        QScrollBar* const scroll = quenvaro::log->verticalScrollBar();
        for (int line = 1; line <= 40; ++line) post(QStringLiteral("第 %1 行").arg(line));
        QVERIFY(scroll->maximum() > 0);
        QCOMPARE(scroll->value(), scroll->maximum());
        const int followed = scroll->maximum();

        post(QStringLiteral("两行中的第一行\n两行中的第二行"));
        QVERIFY(scroll->maximum() > followed);
        QCOMPARE(scroll->value(), scroll->maximum());

        scroll->setValue(0);
        post(QStringLiteral("用户往回看时的新行"));
        QCOMPARE(scroll->value(), 0);
        QCOMPARE(logLines().constLast(), QStringLiteral("用户往回看时的新行"));
    }

    // A translation can carry a link; clicking it must leave the log where it is.
    void logDoesNotFollowLinks() {
        QVERIFY(!quenvaro::log->openLinks());
        quenvaro::log->setHtml(
            QStringLiteral("<p><a href='http://127.0.0.1:1/elsewhere'>链接链接链接</a>"
                           "</p><p>日志行</p>"));
        QSignalSpy clicked(quenvaro::log, &QTextBrowser::anchorClicked);
        QTextCursor insideLink(quenvaro::log->document());
        insideLink.setPosition(2);
        const QPoint onLink = quenvaro::log->cursorRect(insideLink).center();
        QTest::mouseClick(quenvaro::log->viewport(), Qt::LeftButton, Qt::NoModifier, onLink);
        QCOMPARE(clicked.count(), 1);
        QCOMPARE(quenvaro::log->source(), QUrl());
        QCOMPARE(quenvaro::log->toPlainText(), QStringLiteral("链接链接链接\n日志行"));
    }
};

QTEST_MAIN(TestWindow)
#include "test_window.moc"
