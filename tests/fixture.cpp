/*
 * Sets up what a window test runs in and gives it helpers to press, read and compare what the user
 * sees. Service and ScratchSettings reach the program through environment variables, which
 * reloadSettings() makes it read; ScratchSettings does not call that itself, so a Service made
 * afterwards, or a reload, must follow it. The helpers work on the program-wide widget names that
 * Window binds, so a Window has to be alive while they are used.
 */
#include "fixture.h"

#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QTextBrowser>
#include <QTextEdit>
#include <QtTest>
#include <algorithm>

#include "app/files.h"
#include "app/marks.h"
#include "app/menu.h"
#include "app/names.h"
#include "app/protection.h"
#include "app/stop.h"
#include "app/window_place.h"
#include "platform/settings.h"
#include "update/check.h"

namespace quenvaro::testing {

// The order matters: the program-wide MainWindow and ui are set first, setupUi() then makes the
// widgets, and only after that can the short names be bound to them. Both pointers lead into this
// object, so they must not be used once it is destroyed. A QApplication has to exist already, or
// app becomes null.
Window::Window() {
    app = qobject_cast<QApplication*>(QCoreApplication::instance());
    MainWindow = &window;
    ui = &form;
    ui->setupUi(MainWindow);
    MainWindow->show();
    newUrl = QStringLiteral("#");
    bindShortNames();
    addMenuEntries();
    addWindowKeys();
    forgetQuit();
    connectCloseToQuit();
}

Window::~Window() = default;

Service::Service(standin::Config config) : server(std::move(config)) {
    // Port 0 lets the system pick a free port. The server must be running before
    // configureProgram(), because the addresses put in the environment contain that port.
    if (server.start(0) < 0) qFatal("the stand-in service could not start");
    configureProgram();
}

Service::~Service() { server.stop(); }

void Service::configureProgram() {
    // Read back from the server, since the constructor moved its own config into it.
    const standin::Config config = server.config();
    qputenv("QUENVARO_APPID", QByteArray::fromStdString(config.appid));
    qputenv("QUENVARO_SECRET", QByteArray::fromStdString(config.secret));
    qputenv("QUENVARO_BASE_URL", translateUrl().toUtf8());
    qputenv("QUENVARO_VERSION_URL", versionUrl().toUtf8());
    qputenv("QUENVARO_CONNECT_TIMEOUT_MS", "2000");
    qputenv("QUENVARO_TIMEOUT_MS", "3000");
    // Comes last so that the program rereads its settings with all of the variables above in
    // place.
    reloadSettings();
}

QString Service::appid() const { return QString::fromStdString(server.config().appid); }

QString Service::secret() const { return QString::fromStdString(server.config().secret); }

QString Service::translateUrl() const {
    return QString::fromStdString(server.baseUrl()) + QStringLiteral("/api/trans/vip/translate");
}

QString Service::versionUrl() const {
    return QString::fromStdString(server.baseUrl()) + QStringLiteral("/quenvaro/version.json");
}

ScratchSettings::ScratchSettings()
    : path_(home_.filePath(QStringLiteral("quenvaro/settings.ini"))) {
    qputenv("QUENVARO_SETTINGS", path_.toUtf8());
}

// A failed check returns from this function only, so the calling test goes on with the failure
// recorded. The file is closed, and its bytes flushed, when `file` goes out of scope.
void ScratchSettings::write(const QByteArray& contents) const {
    QVERIFY(QDir().mkpath(QFileInfo(path_).absolutePath()));
    QFile file(path_);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(contents), qint64(contents.size()));
}

void startLevel1Run(const QString& input) {
    edit_text->setPlainText(input);
    l1->setChecked(true);
    resetLog();
    QTest::mouseClick(trans, Qt::LeftButton);
}

QByteArray fileContents(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// An empty log gives a list of one empty string, not an empty list.
QStringList logLines() { return log->toPlainText().split(QLatin1Char('\n')); }

// A label that does not exist reads the same as one with no text.
QString statusText(const char* name) {
    const auto* label = ui->statusbar->findChild<QLabel*>(QString::fromLatin1(name));
    return label ? label->text() : QString();
}

QList<QAction*> firstMenuEntries() {
    return {ip,
            openFileAction,
            saveResultAction,
            copyResultAction,
            accountAction,
            historyAction,
            clearStoreAction,
            marksAction,
            glossaryAction,
            exitAction};
}

void resetLog() { log->setText(QStringLiteral("准备就绪！")); }

QStringList runLines() { return logLines().mid(1); }

void clearLevelChoice() {
    // An auto-exclusive radio button refuses to be unchecked while it is the checked one.
    for (QRadioButton* level : {l1, l2, l3}) {
        // The flag is off only while the button is unchecked, and goes back on at once so that the
        // levels exclude each other again.
        level->setAutoExclusive(false);
        level->setChecked(false);
        level->setAutoExclusive(true);
    }
}

// The requests are copied, so the list stays as it was when the server sees more.
std::vector<standin::SeenRequest> translationRequests(const standin::Server& server) {
    std::vector<standin::SeenRequest> translations;
    for (const standin::SeenRequest& request : server.requests())
        if (request.path == "/api/trans/vip/translate") translations.push_back(request);
    return translations;
}

// The first field of that name wins when a request repeats it, and a field with an empty value
// cannot be told from a missing one.
QString queryField(const standin::SeenRequest& request, const char* key) {
    for (const auto& [name, value] : request.params)
        if (name == key) return QString::fromStdString(value);
    return QString();
}

// Meant for comparing a list taken before a command with one taken after it. The log is taken as
// HTML so that a change of formatting shows too, and the levels become three digits: "010" when
// only the second is chosen.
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

EventGaps::EventGaps() {
    timer_.setTimerType(Qt::PreciseTimer);
    // The clock starts before the timer, so that last_ = 0 stands for the start of the watch and
    // the first gap is measured from there.
    connect(&timer_, &QTimer::timeout, this, [this] { note(); });
    clock_.start();
    timer_.start(1);
}

qint64 EventGaps::longestMs() {
    // A gap still open has had no timer pass to end it, so it is noted here. This also begins a
    // new gap from now, while longest_ is kept.
    note();
    return longest_;
}

// Passes at 3 ms and 40 ms give gaps of 3 and 37, so longest_ becomes 37.
void EventGaps::note() {
    const qint64 now = clock_.elapsed();
    longest_ = std::max(longest_, now - last_);
    last_ = now;
}

CapturedOutput::CapturedOutput() {
    // Text still buffered from before the capture has to reach the real streams now, or it would
    // end up in the file.
    std::fflush(stdout);
    std::fflush(stderr);
    file_ = std::tmpfile();
    savedOut_ = ::dup(1);
    savedErr_ = ::dup(2);
    if (!file_ || savedOut_ < 0 || savedErr_ < 0 || ::dup2(fileno(file_), 1) < 0 ||
        ::dup2(fileno(file_), 2) < 0)
        qFatal("stdout and stderr could not be captured");
}

CapturedOutput::~CapturedOutput() { finish(); }

QByteArray CapturedOutput::finish() {
    // file_ is null once the capture has ended, so a second call, or the destructor after an
    // explicit finish(), does nothing.
    if (!file_) return QByteArray();
    // Flushed while the descriptors still lead to the file; after they are restored, buffered text
    // would escape the capture.
    std::fflush(stdout);
    std::fflush(stderr);
    ::dup2(savedOut_, 1);
    ::dup2(savedErr_, 2);
    ::close(savedOut_);
    ::close(savedErr_);
    QByteArray captured;
    // Descriptors 1 and 2 were duplicates of this file's own and share its position, which now
    // stands after the last byte written.
    std::rewind(file_);
    char buffer[65536];
    size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, file_)) > 0)
        captured.append(buffer, int(got));
    std::fclose(file_);
    file_ = nullptr;
    std::fwrite(captured.constData(), 1, size_t(captured.size()), stderr);
    return captured;
}

}  // namespace quenvaro::testing
