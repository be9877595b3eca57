#pragma once

#include <QString>
#include <vector>

#include "platform/result.h"

namespace quenvaro {

// One translation of a chain; a hop without a line posts nothing when it returns.
struct Hop {
    const char* from;
    const char* to;
    bool postsLine;
};

struct Level {
    const char* selectionMessage;
    const char* completionMessage;
    std::vector<Hop> chain;
};

const Level& simpleLevel();
const Level& intermediateLevel();
const Level& advancedLevel();

// "中文>>>英文" for zh -> en.
QString hopName(const Hop& hop);
// "中文>>>英文完成：" for zh -> en.
QString hopLabel(const Hop& hop);

// Where a run is, told before each of its requests goes out.
struct RunProgress {
    int step = 0;   // 1-based hop of the chain
    int steps = 0;  // hops in the chain
    QString hopName;
    int piece = 1;  // 1-based piece of this hop's text
    int pieces = 1;
    qint64 charactersSent = 0;    // characters handed to the service so far in this run
    qint64 charactersReused = 0;  // characters whose kept answers were used instead
};

// What a run tells as it goes. The window posts the lines to its log and shows the progress in
// its status bar; the batch companion drives its progress line.
class RunSink {
  public:
    virtual ~RunSink() = default;
    // One log line, in order: hop results, a failure, the completion message.
    virtual void line(const QString& text) = 0;
    virtual void progress(const RunProgress&) {}
    // The run has ended, done or failed, after sending this many characters and taking kept
    // answers for that many more.
    virtual void finished(qint64 /*charactersSent*/, qint64 /*charactersReused*/) {}
    // Asked before each request and after one failed: true ends the run there, as a failure
    // without a line, the request in flight (given up by a stop of the waits) included.
    virtual bool stopRequested() const { return false; }
};

// Runs a level's chain on the text, telling the sink its lines. On failure, the error is the
// one line, already told, that says which hop failed and why, and the error code is the
// service's own when it refused the request. A run that the sink stopped fails with no error.
Result<QString> runLevel(const Level& level, const QString& content0, RunSink& sink);
Result<QString> level1(const QString& content0, RunSink& sink);
Result<QString> level2(const QString& content0, RunSink& sink);
Result<QString> level3(const QString& content0, RunSink& sink);

}  // namespace quenvaro
