#include "app/display.h"

#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QLibraryInfo>
#include <QMainWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QTranslator>
#include <QVBoxLayout>

#include "app/names.h"
#include "platform/console.h"
#include "platform/screen_density.h"

namespace quenvaro {

Qt::HighDpiScaleFactorRoundingPolicy scaleRoundingFor(std::optional<double> dotsPerInch) {
    // Within this of a whole factor, the screen's density is taken for that factor.
    constexpr double kNearWhole = 0.1;
    if (dotsPerInch) {
        const double factor = *dotsPerInch / kToolkitBaseDotsPerInch;
        // A factor under a half is no screen's; it is left as the toolkit would take it.
        if (qRound(factor) >= 1 && qAbs(factor - qRound(factor)) <= kNearWhole)
            return Qt::HighDpiScaleFactorRoundingPolicy::Round;
    }
    return Qt::HighDpiScaleFactorRoundingPolicy::PassThrough;
}

void enableHighDpiScaling() {
    // The toolkit would multiply a user's own global factor by the screen's; given one, it is
    // meant as the whole factor. A user's QT_AUTO_SCREEN_SCALE_FACTOR=0 or
    // QT_ENABLE_HIGHDPI_SCALING=0 overrides the attribute by itself.
    if (!qEnvironmentVariableIsSet("QT_SCALE_FACTOR"))
        QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    // Rounding every factor would make 150 % a factor of 2, and passing every one through would
    // scale a screen of 100 dpi (X's own figure when no desktop sets Xft.dpi) by 1.04: the form's
    // one-pixel frames then fall between device pixels, and the views' right and bottom edges
    // are lost.
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(scaleRoundingFor(desktopDotsPerInch()));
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

void tellAddressToOpen(const QString& address) {
    const QString why = QStringLiteral("没有可用的浏览器来打开这个地址，请复制后在浏览器中打开：");
    writeStandardError((why + address).toUtf8() + '\n');
    QDialog box(MainWindow);
    box.setObjectName(QStringLiteral("addressToOpen"));
    box.setWindowTitle(QStringLiteral("无法打开浏览器"));
    auto* text = new QLabel(why, &box);
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    // The address comes from outside: plain text, selectable, never a link that is followed.
    auto* shown = new QLabel(address, &box);
    shown->setObjectName(QStringLiteral("address"));
    shown->setTextFormat(Qt::PlainText);
    shown->setWordWrap(true);
    shown->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    auto* copy = new QPushButton(QStringLiteral("复制地址"), &box);
    copy->setObjectName(QStringLiteral("copyAddress"));
    auto* close = new QPushButton(QStringLiteral("关闭"), &box);
    close->setDefault(true);
    // Copying leaves the box open: start-up ends when it closes.
    QObject::connect(copy, &QPushButton::clicked, &box, [copy, address] {
        QGuiApplication::clipboard()->setText(address);
        copy->setText(QStringLiteral("已复制"));
    });
    QObject::connect(close, &QPushButton::clicked, &box, &QDialog::accept);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(copy);
    buttons->addWidget(close);
    auto* layout = new QVBoxLayout(&box);
    layout->addWidget(text);
    layout->addWidget(shown);
    layout->addLayout(buttons);
    box.exec();
}

}  // namespace quenvaro
