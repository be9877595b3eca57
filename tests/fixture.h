#pragma once

#include <QAction>
#include <QElapsedTimer>
#include <QMainWindow>
#include <QString>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <memory>
#include <vector>

#include "standin_server.h"
#include "ui_quenvaroUI.h"

namespace quenvaro::testing {

// The main window as start-up builds it, up to the menu entries, bound to the program-wide
// names; destroyed with the fixture.
class Window {
  public:
    Window();
    ~Window();
    QMainWindow window;
    Ui_MainWindow form;
};

// The stand-in service in-process, with the program's settings pointed at it.
class Service {
  public:
    explicit Service(standin::Config config = {});
    ~Service();
    standin::Server server;

    // Points QUENVARO_* at this server (credentials, endpoints, short time-outs) and rereads
    // the settings; extra variables may be set after this and picked up with reloadSettings().
    void configureProgram();
    // The account that the stand-in accepts.
    QString appid() const;
    QString secret() const;
    QString translateUrl() const;
    QString versionUrl() const;
};

// A settings file of the test's own in a temporary folder, which QUENVARO_SETTINGS names from
// its making on; the file itself is made only by write().
class ScratchSettings {
  public:
    ScratchSettings();
    const QString& path() const { return path_; }
    // Makes the folder and writes the whole file.
    void write(const QByteArray& contents) const;

  private:
    QTemporaryDir home_;
    QString path_;
};

// Presses the start button on level 1 with the input view holding `input`, after resetting the
// log; a run that goes has ended when it returns.
void startLevel1Run(const QString& input = QStringLiteral("你好"));

// The whole of a file as it is on the disk; empty when it cannot be read.
QByteArray fileContents(const QString& path);

// The log view's lines, one per paragraph-separated line.
QStringList logLines();
// The text of one of the status bar's labels (the run's, by default), as the user reads it.
QString statusText(const char* name = "runStatus");
// The entries of the "Quenvaro" menu, in the order the menu shows them.
QList<QAction*> firstMenuEntries();

// Everything the user sees of the window that a command might disturb.
QStringList visibleState();

// Sets the log to the line start-up ends with, so that runLines() holds only what follows.
void resetLog();
// The log's lines after the one resetLog() left.
QStringList runLines();

// Leaves none of the three levels chosen.
void clearLevelChoice();

// The translation requests the service has seen, in order of arrival.
std::vector<standin::SeenRequest> translationRequests(const standin::Server& server);
// The decoded value of a query field of a request; empty when it has none.
QString queryField(const standin::SeenRequest& request, const char* key);

// The longest time between two event passes while it watches: a timer of 1 ms fires in every
// pass that comes at least 1 ms after the one before.
class EventGaps : public QObject {
  public:
    EventGaps();
    // The longest gap so far, the one since the last pass included.
    qint64 longestMs();

  private:
    void note();
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 last_ = 0;
    qint64 longest_ = 0;
};

// Sends the process's stdout and stderr (descriptors 1 and 2) to a temporary file while it
// lives, so a test can look at what the program printed. finish() restores them, writes the
// captured text back to the real stderr so nothing is lost from the test's log, and returns it.
class CapturedOutput {
  public:
    CapturedOutput();
    ~CapturedOutput();
    CapturedOutput(const CapturedOutput&) = delete;
    CapturedOutput& operator=(const CapturedOutput&) = delete;

    QByteArray finish();

  private:
    std::FILE* file_ = nullptr;
    int savedOut_ = -1;
    int savedErr_ = -1;
};

}  // namespace quenvaro::testing
