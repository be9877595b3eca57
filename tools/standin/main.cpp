// quenvaro-standin: runs the stand-in service until SIGINT or SIGTERM.
#include <signal.h>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <nlohmann/json.hpp>

#include "standin_server.h"

namespace {

// Each refusal in main() goes through here: the reason is written to stderr and the returned 2
// becomes the exit status, while help and a stop by signal return 0.
int fail(const QString& message) {
    std::cerr << "quenvaro-standin: " << message.toStdString() << std::endl;
    return 2;
}

}  // namespace

// Works in a fixed order: declare the options, parse them, fill a Config, block the signals, start
// the server, sleep until a signal comes, stop. The command-line checks come before the server is
// constructed, so a call refused by them opens no port.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);  // the help text needs it; no event loop runs
    QCoreApplication::setApplicationName("quenvaro-standin");

    QCommandLineParser parser;
    parser.setApplicationDescription(
        "Local stand-in for the translation API and the version document, on 127.0.0.1.\n"
        "The signing secret is read from QUENVARO_STANDIN_SECRET.");
    // Registers an option that takes a value and hands back a copy of it. isSet() and value() look
    // an option up by its name, so the copy serves as the key later on.
    auto value = [&parser](const char* name, const char* help, const char* valueName) {
        QCommandLineOption option(name, help, valueName);
        parser.addOption(option);
        return option;
    };
    auto help = parser.addHelpOption();
    auto port = value("port", "Port to listen on, 0 for a free one (default 0).", "N");
    auto appid = value("appid", "App ID the service accepts.", "ID");
    auto delayMs = value("delay-ms", "Delay translation answers by this many ms.", "N");
    auto delayAt = value("delay-at", "Delay only the Nth translation request.", "N");
    auto errorCode = value("error-code", "Answer translations with this error code.", "CODE");
    auto errorAt = value("error-at", "Fail only the Nth translation request.", "N");
    auto status = value("status", "HTTP status of translation answers.", "N");
    auto qps = value("qps", "Answer 54003 to requests faster than this rate.", "RATE");
    auto newConnectionDelay =
        value("new-connection-delay-ms",
              "Wait N ms before reading a new connection's first request.", "N");
    auto newConnectionSpread = value(
        "new-connection-spread-ms",
        "With --new-connection-delay-ms: up to N ms more for each connection, at random.", "N");
    auto arrivalJitter =
        value("arrival-jitter-ms",
              "Each translation request arrives up to N ms late, at random (the qps rule counts "
              "from then).",
              "N");
    auto maxChars =
        value("max-chars", "Answer error 99000 to a text of more than N characters (0: any).", "N");
    auto maxRequestLine =
        value("max-request-line",
              "Answer 414 to a request line over N bytes (default and at most 8190).", "N");
    auto rawBody = value("raw-body", "Serve this as every translation answer.", "TEXT");
    auto rawType = value("raw-content-type", "Content-Type of --raw-body.", "TYPE");
    auto versionCode = value("version-code", "version_code of the version document.", "TEXT");
    auto newUrl = value("new-url", "newUrl of the version document.", "URL");
    auto versionBody = value("version-body", "Serve this as the version document.", "TEXT");
    auto versionType =
        value("version-content-type", "Content-Type of the version document.", "TYPE");
    auto versionStatus = value("version-status", "HTTP status of the version document.", "N");
    auto versionDelay = value("version-delay-ms", "Delay the version document by N ms.", "N");
    auto tlsCert =
        value("tls-cert", "Serve TLS with this PEM certificate (needs --tls-key).", "FILE");
    auto tlsKey = value("tls-key", "PEM private key of --tls-cert.", "FILE");
    auto manglePercent =
        value("mangle-percent",
              "Mangle this share (percent) of answer lines as machine translation mangles numbers, "
              "brackets, Latin words and placeholders.",
              "N");
    auto mangleSeed = value("mangle-seed", "Seed of the lines --mangle-percent picks.", "N");
    auto logFile = value("log", "Append one JSON line per answered request to FILE.", "FILE");
    QCommandLineOption rewordSentences(
        "reword-sentences",
        "Reword each sentence of a translation into zh (its characters reversed) and hand other "
        "hops back; a sentence holding \"【顽N】\" stays as it is on its first N translations.");
    parser.addOption(rewordSentences);

    // parse() only reports a failure, whereas QCommandLineParser::process() would print the
    // message and end the program by itself; this way the error text leaves through fail().
    if (!parser.parse(app.arguments())) return fail(parser.errorText());
    // Help is answered before the values are looked at, so a call with both --help and a malformed
    // --port still prints the text and returns 0.
    if (parser.isSet(help)) {
        std::cout << parser.helpText().toStdString();
        return 0;
    }
    if (!parser.positionalArguments().isEmpty()) {
        return fail("unexpected argument " + parser.positionalArguments().first());
    }

    bool ok = true;
    // Reads a whole number that may be absent: in that case the fallback comes back and ok is left
    // alone. Text that is not an int, such as 5s, and a negative number, such as -1, clear ok.
    auto toInt = [&](const QCommandLineOption& option, int fallback) {
        if (!parser.isSet(option)) return fallback;
        bool good = false;
        int n = parser.value(option).toInt(&good);
        if (!good || n < 0) ok = false;
        return n;
    };

    // The fields start at their defaults and the numeric ones are passed to toInt() as their own
    // fallbacks, so an option left out keeps what Config says and no default is repeated here.
    standin::Config config;
    const int listenPort = toInt(port, 0);
    if (parser.isSet(appid)) config.appid = parser.value(appid).toStdString();
    config.delayMs = toInt(delayMs, config.delayMs);
    config.delayAt = toInt(delayAt, config.delayAt);
    // Assigned without an isSet() test: when the option is absent, value() returns an empty string
    // and that replaces the field. The raw body further down works likewise, while the app ID
    // keeps its default.
    config.errorCode = parser.value(errorCode).toStdString();
    config.errorAt = toInt(errorAt, config.errorAt);
    config.status = toInt(status, config.status);
    config.newConnectionDelayMs = toInt(newConnectionDelay, config.newConnectionDelayMs);
    config.newConnectionDelaySpreadMs =
        toInt(newConnectionSpread, config.newConnectionDelaySpreadMs);
    config.arrivalJitterMs = toInt(arrivalJitter, config.arrivalJitterMs);
    config.maxChars = toInt(maxChars, config.maxChars);
    config.maxRequestLineBytes = toInt(maxRequestLine, config.maxRequestLineBytes);
    config.versionStatus = toInt(versionStatus, config.versionStatus);
    config.versionDelayMs = toInt(versionDelay, config.versionDelayMs);
    config.manglePercent = toInt(manglePercent, config.manglePercent);
    // The seed is unsigned but travels through toInt(), so the command line takes 0 to 2147483647;
    // 3000000000 does not fit an int and clears ok.
    config.mangleSeed = unsigned(toInt(mangleSeed, int(config.mangleSeed)));
    if (parser.isSet(qps)) config.qps = parser.value(qps).toDouble(&ok);
    if (!ok) return fail("a numeric option has a bad value; see --help");
    config.rewordSentences = parser.isSet(rewordSentences);
    config.rawBody = parser.value(rawBody).toStdString();
    if (parser.isSet(rawType)) config.rawContentType = parser.value(rawType).toStdString();
    if (parser.isSet(versionType)) {
        config.versionContentType = parser.value(versionType).toStdString();
    }
    if (parser.isSet(versionBody)) {
        if (parser.isSet(versionCode) || parser.isSet(newUrl)) {
            return fail("--version-body cannot be combined with --version-code or --new-url");
        }
        config.versionBody = parser.value(versionBody).toStdString();
    } else if (parser.isSet(versionCode) || parser.isSet(newUrl)) {
        // Edits the default document, so fields that no option names survive: with --version-code
        // alone, newUrl stays as it was. ordered_json keeps the keys in their written order, where
        // plain json would sort them.
        auto document = nlohmann::ordered_json::parse(config.versionBody);
        if (parser.isSet(versionCode)) {
            document["version_code"] = parser.value(versionCode).toStdString();
        }
        if (parser.isSet(newUrl)) document["newUrl"] = parser.value(newUrl).toStdString();
        config.versionBody = document.dump();
    }
    // getenv() returns null for an unset variable, hence the test before the dereference. An empty
    // variable counts as unset, and in both cases the secret from Config stays.
    if (const char* secret = std::getenv("QUENVARO_STANDIN_SECRET"); secret && *secret) {
        config.secret = secret;
    }

    // Block the stop signals before any server thread exists so that only sigwait sees them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    // A new thread inherits the mask of its creator, so blocking here covers threads started
    // later. sigwait() needs the signals blocked: otherwise their default action could end the
    // process before stop() and the closing counts.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    // A client hanging up mid-answer must not kill the process.
    signal(SIGPIPE, SIG_IGN);

    if (parser.isSet(tlsCert) != parser.isSet(tlsKey)) {
        return fail("--tls-cert and --tls-key go together");
    }

    standin::Server server(config);
    if (parser.isSet(logFile)) server.setLogFile(parser.value(logFile).toStdString());
    if (parser.isSet(tlsCert)) {
        server.setTls(parser.value(tlsCert).toStdString(), parser.value(tlsKey).toStdString());
    }
    if (server.start(listenPort) < 0) {
        return fail(QString("cannot listen on 127.0.0.1:%1, open the log or load the TLS files")
                        .arg(listenPort));
    }
    // Printed after start(), so that with port 0 the URL can name the port really taken. endl
    // flushes, so a script reading through a pipe can wait for this line before it sends requests.
    std::cout << "listening on " << server.baseUrl() << std::endl;

    int received = 0;
    // Both signals end the run in the same way, so received is only there because the call needs
    // somewhere to store the number.
    sigwait(&stopSignals, &received);
    server.stop();
    std::cerr << "connections=" << server.connections() << " requests=" << server.requests().size()
              << std::endl;
    return 0;
}
