// Builds the form as the program does, scaling included, shows it on the display it is given
// and prints what the screen gets of the captions, the levels, the start button and the views, in
// device pixels: one line per widget, "name x y width height font-pixel-size text-advance", after a
// first line "window device-pixel-ratio". Exits 1 when the window never showed.
#include <QApplication>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QLabel>
#include <QTest>
#include <QTextStream>
#include <QWindow>

#include "app/display.h"
#include "fixture.h"

using namespace quenvaro;

namespace {

QString textOf(QWidget* widget) {
    if (auto* label = qobject_cast<QLabel*>(widget)) return label->text();
    if (auto* button = qobject_cast<QAbstractButton*>(widget)) return button->text();
    return QString();
}

}  // namespace

int main(int argc, char* argv[]) {
    enableHighDpiScaling();
    QApplication application(argc, argv);
    testing::Window shown;
    if (!QTest::qWaitForWindowExposed(&shown.window)) return 1;

    const qreal ratio = shown.window.windowHandle()->devicePixelRatio();
    QTextStream out(stdout);
    out << "window " << ratio << '\n';
    for (const char* name : {"label", "label_2", "label_3", "easy", "radioButton", "radioButton_2",
                             "pushButton", "textEdit", "textEdit_2", "textBrowser"}) {
        auto* widget = shown.window.centralWidget()->findChild<QWidget*>(QLatin1String(name));
        if (!widget) return 1;
        const QRectF device(QRectF(widget->geometry()).topLeft() * ratio,
                            QSizeF(widget->size()) * ratio);
        out << name << ' ' << device.x() << ' ' << device.y() << ' ' << device.width() << ' '
            << device.height() << ' ' << QFontInfo(widget->font()).pixelSize() * ratio << ' '
            << QFontMetricsF(widget->font()).horizontalAdvance(textOf(widget)) * ratio << '\n';
    }
    return 0;
}
