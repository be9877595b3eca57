#include "fixture.h"

#include <QApplication>
#include <QPushButton>
#include <QRadioButton>
#include <QTextBrowser>
#include <QTextEdit>

#include "app/menu.h"
#include "app/names.h"
#include "platform/settings.h"
#include "update/check.h"

namespace quenvaro::testing {

Window::Window() {
    app = qobject_cast<QApplication*>(QCoreApplication::instance());
    MainWindow = &window;
    ui = &form;
    ui->setupUi(MainWindow);
    MainWindow->show();
    newUrl = QStringLiteral("#");
    bindShortNames();
    addMenuEntries();
}

Window::~Window() = default;

Service::Service(standin::Config config) : server(std::move(config)) {
    if (server.start(0) < 0) qFatal("the stand-in service could not start");
    configureProgram();
}

Service::~Service() { server.stop(); }

void Service::configureProgram() {
    const standin::Config config = server.config();
    qputenv("QUENVARO_APPID", QByteArray::fromStdString(config.appid));
    qputenv("QUENVARO_SECRET", QByteArray::fromStdString(config.secret));
    qputenv("QUENVARO_BASE_URL", translateUrl().toUtf8());
    qputenv("QUENVARO_VERSION_URL", versionUrl().toUtf8());
    qputenv("QUENVARO_CONNECT_TIMEOUT_MS", "2000");
    qputenv("QUENVARO_TIMEOUT_MS", "3000");
    reloadSettings();
}

QString Service::translateUrl() const {
    return QString::fromStdString(server.baseUrl()) + QStringLiteral("/api/trans/vip/translate");
}

QString Service::versionUrl() const {
    return QString::fromStdString(server.baseUrl()) + QStringLiteral("/quenvaro/version.json");
}

QStringList logLines() { return log->toPlainText().split(QLatin1Char('\n')); }

void resetLog() { log->setText(QStringLiteral("准备就绪！")); }

QStringList runLines() { return logLines().mid(1); }

void clearLevelChoice() {
    // An auto-exclusive radio button refuses to be unchecked while it is the checked one.
    for (QRadioButton* level : {l1, l2, l3}) {
        level->setAutoExclusive(false);
        level->setChecked(false);
        level->setAutoExclusive(true);
    }
}

std::vector<standin::SeenRequest> translationRequests(const standin::Server& server) {
    std::vector<standin::SeenRequest> translations;
    for (const standin::SeenRequest& request : server.requests())
        if (request.path == "/api/trans/vip/translate") translations.push_back(request);
    return translations;
}

QString queryField(const standin::SeenRequest& request, const char* key) {
    for (const auto& [name, value] : request.params)
        if (name == key) return QString::fromStdString(value);
    return QString();
}

QStringList visibleState() {
    return {log->toHtml(),
            edit_text->toPlainText(),
            out->toPlainText(),
            MainWindow->windowTitle(),
            QString::number(l1->isChecked()) + QString::number(l2->isChecked()) +
                QString::number(l3->isChecked()),
            QString::number(MainWindow->isVisible()),
            QString::number(trans->isEnabled())};
}

}  // namespace quenvaro::testing
