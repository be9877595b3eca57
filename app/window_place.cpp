#include "app/window_place.h"

#include <QMainWindow>
#include <QProcessEnvironment>
#include <QPushButton>
#include <QShortcut>
#include <QTextBrowser>
#include <QTextEdit>

#include "app/names.h"
#include "platform/settings.h"
#include "platform/settings_file.h"

namespace quenvaro {
namespace {

const QString kGeometryKey = QStringLiteral("window_geometry");

// Far enough either way to read an article across a room or fit one on a small screen; beyond
// that a step would make the text unreadable or the font size no size at all.
constexpr int kMostZoomIn = 12;
constexpr int kMostZoomOut = -4;

int& zoomSteps() {
    static int steps = 0;
    return steps;
}

void zoomViews(int steps) {
    const int wanted = qBound(kMostZoomOut, zoomSteps() + steps, kMostZoomIn);
    const int change = wanted - zoomSteps();
    if (change == 0) return;
    for (QTextEdit* view : {edit_text, out, static_cast<QTextEdit*>(log)}) view->zoomIn(change);
    zoomSteps() = wanted;
}

void addKey(const QKeySequence& keys, void (*command)()) {
    auto* shortcut = new QShortcut(keys, MainWindow);
    QObject::connect(shortcut, &QShortcut::activated, command);
}

}  // namespace

void restoreWindowPlace() {
    const QString path = settingsFilePath(QProcessEnvironment::systemEnvironment());
    const QByteArray kept =
        QByteArray::fromBase64(readSettingsFile(path).values.value(kGeometryKey).toLatin1());
    // restoreGeometry keeps the window on a screen that is there now, whatever the file says.
    if (!kept.isEmpty()) MainWindow->restoreGeometry(kept);
}

void keepWindowPlace() {
    const QString path = settingsFilePath(QProcessEnvironment::systemEnvironment());
    const QString place = QString::fromLatin1(MainWindow->saveGeometry().toBase64());
    if (readSettingsFile(path).values.value(kGeometryKey) == place) return;
    // The writer keeps the file's own permissions; a file that holds the secret stays private.
    writeSettingsFile(path, {{kGeometryKey, place}}, false);
}

void addWindowKeys() {
    // A click of the button, so that the keys do what the button does, and nothing before
    // start-up has connected it.
    const auto pressStart = [] { trans->click(); };
    for (const QKeySequence& keys :
         {QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter)}) {
        auto* shortcut = new QShortcut(keys, MainWindow);
        QObject::connect(shortcut, &QShortcut::activated, pressStart);
    }
    addKey(QKeySequence(Qt::CTRL | Qt::Key_Plus), [] { zoomViews(1); });
    addKey(QKeySequence(Qt::CTRL | Qt::Key_Equal), [] { zoomViews(1); });
    addKey(QKeySequence(Qt::CTRL | Qt::Key_Minus), [] { zoomViews(-1); });
    addKey(QKeySequence(Qt::CTRL | Qt::Key_0), [] { zoomViews(-zoomSteps()); });
}

int viewZoomSteps() { return zoomSteps(); }

}  // namespace quenvaro
