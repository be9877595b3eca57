#include "app/display.h"

#include <QApplication>
#include <QFile>
#include <QLibraryInfo>
#include <QMainWindow>
#include <QMessageBox>
#include <QTranslator>

#include "app/names.h"
#include "platform/console.h"

namespace quenvaro {

void enableHighDpiScaling() {
    // The toolkit would multiply a user's own global factor by the screen's; given one, it is
    // meant as the whole factor. A user's QT_AUTO_SCREEN_SCALE_FACTOR=0 or
    // QT_ENABLE_HIGHDPI_SCALING=0 overrides the attribute by itself.
    if (!qEnvironmentVariableIsSet("QT_SCALE_FACTOR"))
        QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    // Rounding would make 150 % a factor of 2.
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(
        Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
}

bool installToolkitTranslations() {
    // Owned by the application object, which outlives every widget that asks it for a text.
    auto* translator = new QTranslator(app);
    const QString name = QStringLiteral("qtbase_zh_CN");
    if (translator->load(name, QLibraryInfo::location(QLibraryInfo::TranslationsPath)) ||
        translator->load(name, QStringLiteral(":/translations"))) {
        QCoreApplication::installTranslator(translator);
        return true;
    }
    delete translator;
    return false;
}

void tellNoVersionDocument(const QString& why) {
    // UTF-8, as the batch companion writes, whatever locale the start was given.
    writeStandardError(why.toUtf8() + '\n');
    QMessageBox::warning(MainWindow, QStringLiteral("无法检查更新"), why, QMessageBox::Ok);
}

}  // namespace quenvaro
