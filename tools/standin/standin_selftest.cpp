// Talks to the stand-in over real TCP with libcurl, the way the app's clients do.
#include <curl/curl.h>

#include <QElapsedTimer>
#include <QUrl>
#include <QtTest>
#include <algorithm>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "mangle.h"
#include "standin_server.h"

namespace {

using Json = nlohmann::json;
using Handle = std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>;

const std::string kPath = "/api/trans/vip/translate";
const std::string kAppid = standin::Config{}.appid;
const std::string kSecret = standin::Config{}.secret;

// Outcome of one transfer. A status of 0 means that no whole answer came; body then holds
// libcurl's error text and contentType is empty.
struct Reply {
    long status = 0;
    std::string body;
    std::string contentType;
};

// libcurl may deliver one body in several pieces, so this appends. It has to return the full byte
// count, since a smaller one makes libcurl abort the transfer.
size_t collect(char* data, size_t size, size_t count, void* out) {
    static_cast<std::string*>(out)->append(data, size * count);
    return size * count;
}

// A handle owns its connection cache, so the choice of handle decides the connection: a new one
// opens a new TCP connection, a kept one reuses its own while the server leaves it open. Tests
// that count or time connections rest on this.
Handle newHandle() { return Handle(curl_easy_init(), &curl_easy_cleanup); }

// Performs one request on the given handle and waits for its end. Options stay on a handle between
// calls, so the write target must be set anew each time: it points into this call's local reply.
Reply get(CURL* curl, const std::string& url) {
    Reply reply;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    // Bypasses a proxy for every host. With a proxy set in the environment, requests to the local
    // server could otherwise be sent there instead.
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, 10000L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply.body);
    CURLcode rc = curl_easy_perform(curl);
    if (rc != CURLE_OK) {
        reply.body = curl_easy_strerror(rc);
        return reply;
    }
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.status);
    char* type = nullptr;
    curl_easy_getinfo(curl, CURLINFO_CONTENT_TYPE, &type);
    if (type) reply.contentType = type;
    return reply;
}

// CURLOPT_POSTFIELDS turns the request into a POST and stores only the pointer, so form has to
// live until get() returns, as it does here. The setting stays on the handle; the tests that post
// take a fresh handle for it.
Reply post(CURL* curl, const std::string& url, const std::string& form) {
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, form.c_str());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(form.size()));
    return get(curl, url);
}

// Leaves only letters, digits and - . _ ~ bare, so that text is not mistaken for form syntax: 1+1
// becomes 1%2B1 and a line break becomes %0A.
std::string encode(const std::string& s) {
    return QUrl::toPercentEncoding(QString::fromStdString(s)).toStdString();
}

// The fields of a request signed the way the app signs it.
std::string signedFields(const std::string& q, const std::string& from, const std::string& to,
                         const std::string& appid = kAppid,
                         const std::string& salt = "1435660288") {
    // The sign is computed over the raw q while the q field is encoded, because the server checks
    // it after decoding. The other values go in as they are, so they must need no escaping.
    return "q=" + encode(q) + "&from=" + from + "&to=" + to + "&appid=" + appid + "&salt=" + salt +
           "&sign=" + standin::sign(appid, q, salt, kSecret);
}

std::string signedTarget(const std::string& q, const std::string& from, const std::string& to,
                         const std::string& appid = kAppid,
                         const std::string& salt = "1435660288") {
    return kPath + "?" + signedFields(q, from, to, appid, salt);
}

// A line of n Chinese characters, each three bytes in UTF-8 and nine in a query.
std::string chinese(int n) {
    std::string text;
    for (int i = 0; i < n; ++i) text += "字";
    return text;
}

std::string errorJson(const std::string& code, const std::string& message) {
    return Json{{"error_code", code}, {"error_msg", message}}.dump();
}

// Reduces an answer to one comparable word: the error code, or ok when the JSON has none. Parsing
// without exceptions lets a failed transfer or an HTML page come back as text that matches no code
// and shows up in the failure message. The HTTP status plays no part.
std::string codeOf(const Reply& reply) {
    Json j = Json::parse(reply.body, nullptr, false);
    if (j.is_discarded()) return "unparsable: " + reply.body;
    return j.contains("error_code") ? j["error_code"].get<std::string>() : "ok";
}

}  // namespace

// The tests share one running server. Qt Test calls initTestCase() once, then init() before each
// test function and again before each data row, so every row starts from default settings and
// empty records; cleanupTestCase() comes last.
class StandinSelfTest : public QObject {
    Q_OBJECT

    standin::Server server;

    // Makes a handle for each call, hence a new connection; tests about keeping a connection open
    // call get() with a handle they hold.
    Reply fetch(const std::string& target) {
        Handle h = newHandle();
        return get(h.get(), server.baseUrl() + target);
    }

  private slots:
    void initTestCase() {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        QVERIFY(server.start() > 0);
    }
    void cleanupTestCase() {
        server.stop();
        curl_global_cleanup();
    }
    // setConfig() replaces the options the last test left, and clear() drops its recorded requests
    // and counts, so the tests can expect exact numbers.
    void init() {
        server.setConfig(standin::Config{});
        server.clear();
    }

    void translate_data() {
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<QByteArray>("expected");
        auto row = [](const char* name, const std::string& target, const std::string& expected) {
            QTest::newRow(name) << QByteArray::fromStdString(target)
                                << QByteArray::fromStdString(expected);
        };
        auto answer = [](const std::string& from, const std::string& to,
                         std::vector<std::pair<std::string, std::string>> lines) {
            Json results = Json::array();
            for (auto& [src, dst] : lines) results.push_back({{"src", src}, {"dst", dst}});
            return Json{{"from", from}, {"to", to}, {"trans_result", results}}.dump();
        };
        row("first hop", signedTarget("你好", "zh", "en"),
            answer("zh", "en", {{"你好", "[en] 你好"}}));
        row("next hop replaces the tag", signedTarget("[en] 你好", "en", "kor"),
            answer("en", "kor", {{"[en] 你好", "[kor] 你好"}}));
        row("one entry per line", signedTarget("你好\n\"世界\"", "zh", "en"),
            answer("zh", "en", {{"你好", "[en] 你好"}, {"\"世界\"", "[en] \"世界\""}}));
        // The source language comes from the tag here: the text is Chinese, yet with from=auto the
        // answer names de.
        row("auto reports the detected language", signedTarget("[de] 你好", "auto", "en"),
            answer("de", "en", {{"[de] 你好", "[en] 你好"}}));
        // The sign covers q as decoded: "+" is a space, "%2B" a plus.
        row("plus decodes to space",
            kPath + "?q=a+b&from=en&to=de&appid=" + kAppid +
                "&salt=7&sign=" + standin::sign(kAppid, "a b", "7", kSecret),
            answer("en", "de", {{"a b", "[de] a b"}}));
        // The same query as in the row before, but signed over the raw text a+b; the server signs
        // the decoded text, so the two differ.
        row("plus signed as plus is rejected",
            kPath + "?q=a+b&from=en&to=de&appid=" + kAppid +
                "&salt=7&sign=" + standin::sign(kAppid, "a+b", "7", kSecret),
            errorJson("54001", "Invalid Sign"));
        row("percent-encoded plus", signedTarget("1+1", "en", "de"),
            answer("en", "de", {{"1+1", "[de] 1+1"}}));
        row("wrong sign",
            kPath + "?q=x&from=zh&to=en&appid=" + kAppid +
                "&salt=1&sign=" + standin::md5Hex(kAppid + "x1" + "NotTheSecret"),
            errorJson("54001", "Invalid Sign"));
        // Signed correctly for the foreign app ID, so the ID is the only thing wrong and 52003
        // cannot stem from the sign.
        row("unknown appid", signedTarget("你好", "zh", "en", "20260000000000000"),
            errorJson("52003", "UNAUTHORIZED USER"));
        // The sign is right for an empty salt, so the refusal comes from the absent field and not
        // from a wrong sign.
        row("missing salt",
            kPath + "?q=x&from=zh&to=en&appid=" + kAppid +
                "&sign=" + standin::sign(kAppid, "x", "", kSecret),
            errorJson("54000", "PARAM_FROM_TO_OR_Q_EMPTY"));
        row("empty q", signedTarget("", "zh", "en"),
            errorJson("54000", "PARAM_FROM_TO_OR_Q_EMPTY"));
    }
    void translate() {
        QFETCH(QByteArray, target);
        QFETCH(QByteArray, expected);
        Reply reply = fetch(target.toStdString());
        // Holds for the refusals too: they are reported in the body of an answer with status 200.
        QCOMPARE(reply.status, 200L);
        QCOMPARE(reply.contentType, std::string("application/json; charset=utf-8"));
        QCOMPARE(Json::parse(reply.body), Json::parse(expected.toStdString()));

        auto seen = server.requests();
        QCOMPARE(seen.size(), size_t(1));
        QCOMPARE(seen[0].path, kPath);
        QCOMPARE(seen[0].target, target.toStdString());
        QVERIFY(seen[0].remotePort > 0);
    }

    // The mangling mode changes a seeded share of lines, behind the hop tag, the same way each
    // time: with every line chosen, each gets one change, which may find nothing to change.
    void manglesChosenLinesBehindTheTag() {
        standin::Config config;
        config.manglePercent = 100;
        server.setConfig(config);
        const std::vector<std::string> lines = {"见[#12]。", "CNN用ZQX3。", "增长[#1]和[#2]。",
                                                "第2019年[#4]。"};
        std::string q;
        for (const std::string& line : lines) q += (q.empty() ? "" : "\n") + line;
        const Reply first = fetch(signedTarget(q, "zh", "en"));
        const Json answer = Json::parse(first.body);
        QCOMPARE(answer["trans_result"].size(), lines.size());
        size_t changed = 0;
        for (size_t i = 0; i < lines.size(); ++i) {
            const std::string dst = answer["trans_result"][i]["dst"];
            QVERIFY2(dst.rfind("[en] ", 0) == 0, dst.c_str());
            // Cuts off the five bytes of the tag and its space, then expects what the function
            // yields for the bare line. The tag must therefore stay out of both the hash and the
            // change.
            QCOMPARE(dst.substr(5), standin::mangledLine(lines[i], "en", config.mangleSeed, 100));
            changed += dst.substr(5) != lines[i];
        }
        // At least one, not all: 见[#12]。 comes back the same if its change is lower-casing, as it
        // has no capitals.
        QVERIFY(changed > 0);
        QCOMPARE(Json::parse(fetch(signedTarget(q, "zh", "en")).body), answer);
        QCOMPARE(standin::mangledLine("见[#12]。", "en", 1, 0), std::string("见[#12]。"));
    }

    void recordsDecodedFieldsInOrder() {
        // Lacks to, appid and sign, so no translation can come of it, but the request is recorded
        // all the same. The plus decodes to a space, and the repeated q stays as a second entry.
        fetch(kPath + "?salt=3&q=%E4%BD%A0+%E5%A5%BD&from=zh&q=second");
        auto seen = server.requests();
        QCOMPARE(seen.size(), size_t(1));
        std::vector<std::pair<std::string, std::string>> expected = {
            {"salt", "3"}, {"q", "你 好"}, {"from", "zh"}, {"q", "second"}};
        QCOMPARE(seen[0].params, expected);
    }

    // A POST carries the same fields in a form-encoded body, well past the HTTP library's own
    // limit of 8 KiB on the form bodies that it would read itself.
    void postedTranslation() {
        // Each character takes nine bytes once encoded, so q alone fills 18000 bytes of the form,
        // more than twice the 8192.
        const std::string q = chinese(2000);
        const std::string form = signedFields(q, "zh", "en");
        QVERIFY(form.size() > 8192);
        Handle h = newHandle();
        Reply reply = post(h.get(), server.baseUrl() + kPath, form);
        QCOMPARE(reply.status, 200L);
        const Json answer = Json::parse(reply.body);
        QCOMPARE(answer["trans_result"][0]["dst"].get<std::string>(), "[en] " + q);

        auto seen = server.requests();
        QCOMPARE(seen.size(), size_t(1));
        QCOMPARE(seen[0].method, std::string("POST"));
        // The path alone: this request has no query, and its fields are read from the body.
        QCOMPARE(seen[0].target, kPath);
        QCOMPARE(seen[0].body, form);
        QCOMPARE(seen[0].params.front(), std::make_pair(std::string("q"), q));
        QCOMPARE(seen[0].params.size(), size_t(6));
    }

    void requestLineLimit_data() {
        QTest::addColumn<int>("limit");
        QTest::addColumn<int>("extraBytes");  // the request line's length beyond the limit
        QTest::addColumn<long>("status");
        const int byDefault = standin::Config{}.maxRequestLineBytes;
        QTest::newRow("at the default limit") << byDefault << 0 << 200L;
        QTest::newRow("over the default limit") << byDefault << 1 << 414L;
        QTest::newRow("at a lower limit") << 2000 << 0 << 200L;
        QTest::newRow("over a lower limit") << 2000 << 1 << 414L;
    }
    void requestLineLimit() {
        QFETCH(int, limit);
        QFETCH(int, extraBytes);
        QFETCH(long, status);
        standin::Config config;
        config.maxRequestLineBytes = limit;
        server.setConfig(config);
        // "GET " + target + " HTTP/1.1"; the salt pads the target to the length wanted.
        const std::string bare = signedTarget("你好", "zh", "en", kAppid, "");
        // Solves for the length of the salt: 4 bytes are GET and a space, 9 are a space and
        // HTTP/1.1. bare has its final length but for the salt, because an MD5 sign is 32 digits
        // whatever was signed. With limit 2000 and one extra byte, padding is 2001 - 13 -
        // bare.size(). The subtraction is unsigned, so a limit below bare.size() + 13 would wrap
        // to a huge number.
        const size_t padding = size_t(limit + extraBytes) - 4 - bare.size() - 9;
        const std::string salt(padding, '7');
        const std::string target = signedTarget("你好", "zh", "en", kAppid, salt);
        QCOMPARE(int(4 + target.size() + 9), limit + extraBytes);
        QCOMPARE(fetch(target).status, status);
    }

    // Counted in characters, as the service counts them, not in bytes.
    void characterLimit_data() {
        QTest::addColumn<int>("characters");
        QTest::addColumn<QByteArray>("code");
        // 1000 of these characters are 3000 bytes in UTF-8, so a count in bytes would already
        // refuse this row.
        QTest::newRow("at the limit") << 1000 << QByteArray("ok");
        QTest::newRow("over the limit") << 1001 << QByteArray(standin::kTooLongCode);
    }
    void characterLimit() {
        QFETCH(int, characters);
        QFETCH(QByteArray, code);
        standin::Config config;
        config.maxChars = 1000;
        server.setConfig(config);
        Handle h = newHandle();
        // Posted, since 1000 characters make 9000 bytes of query; as a GET that would break the
        // default limit on the request line and bring a 414 instead.
        const Reply reply =
            post(h.get(), server.baseUrl() + kPath, signedFields(chinese(characters), "zh", "en"));
        QCOMPARE(codeOf(reply), code.toStdString());
    }

    void rateLimit() {
        standin::Config config;
        config.qps = 2;
        server.setConfig(config);
        std::string target = signedTarget("你好", "zh", "en");
        QCOMPARE(codeOf(fetch(target)), std::string("ok"));
        // At 2 requests per second the spacing is 500 ms, and this one follows at once. The
        // refusal arrives with status 200, so only the body tells.
        Reply tooSoon = fetch(target);
        QCOMPARE(tooSoon.status, 200L);
        QCOMPARE(Json::parse(tooSoon.body),
                 Json::parse(errorJson("54003", "Invalid Access Limit")));
        // Leaves 100 ms over the required 500, measured from the refused request, so it is enough
        // whether or not a refusal counts as an arrival.
        QTest::qWait(600);
        QCOMPARE(codeOf(fetch(target)), std::string("ok"));
    }

    void keepAliveIsOneConnection() {
        // Nine answers on one connection: with Nagle left on each would stall ~40 ms on the
        // client's delayed ACK.
        Handle h = newHandle();
        std::string url = server.baseUrl() + signedTarget("你好", "zh", "en");
        QElapsedTimer timer;
        timer.start();
        // The same handle serves all nine; a stall of 40 ms on each would add up to about 360 ms,
        // over the 250 allowed below.
        for (int i = 0; i < 9; ++i) QCOMPARE(codeOf(get(h.get(), url)), std::string("ok"));
        qint64 elapsed = timer.elapsed();
        QCOMPARE(server.connections(), 1);
        auto seen = server.requests();
        QCOMPARE(seen.size(), size_t(9));
        for (auto& r : seen) QCOMPARE(r.remotePort, seen[0].remotePort);
        QVERIFY2(elapsed < 250, qPrintable(QString("9 requests took %1 ms").arg(elapsed)));

        server.clear();
        // clear() has set the connection count back to 0, and fetch() connects anew on each call,
        // hence 3.
        for (int i = 0; i < 3; ++i) fetch(signedTarget("你好", "zh", "en"));
        QCOMPARE(server.connections(), 3);
    }

    void errorAtFailsOnlyThatRequest() {
        standin::Config config;
        config.errorCode = "54004";
        config.errorAt = 2;
        server.setConfig(config);
        std::string target = signedTarget("你好", "zh", "en");
        QCOMPARE(codeOf(fetch(target)), std::string("ok"));
        QCOMPARE(Json::parse(fetch(target).body),
                 Json::parse(errorJson("54004", "Insufficient account balance")));
        QCOMPARE(codeOf(fetch(target)), std::string("ok"));
        server.setConfig(config);  // counting starts again
        // The first request after the restart passes and the second fails; in a count that ran on
        // they would be numbers 4 and 5, and both would pass.
        QCOMPARE(codeOf(fetch(target)), std::string("ok"));
        QCOMPARE(codeOf(fetch(target)), std::string("54004"));
    }

    // Refusing several in a row, only for some texts, with Retry-After; dropping one connection.
    void refusalsInARowAndDroppedConnections() {
        standin::Config config;
        config.errorCode = "54003";
        config.errorAt = 2;
        // Requests 2 and 3 are refused: errorAt gives the first, errorTimes how many in a row, and
        // request 4 passes again.
        config.errorTimes = 2;
        config.retryAfter = "0";
        server.setConfig(config);
        const std::string target = signedTarget("你好", "zh", "en");
        QCOMPARE(codeOf(fetch(target)), std::string("ok"));
        QCOMPARE(codeOf(fetch(target)), std::string("54003"));
        QCOMPARE(codeOf(fetch(target)), std::string("54003"));
        QCOMPARE(codeOf(fetch(target)), std::string("ok"));
        QCOMPARE(server.rateRefusals(), 0);  // refused by errorCode, not by the qps rule

        // With no position set, the text decides: 你好 lacks the phrase and passes, 再见了 contains it
        // and is refused.
        config.errorAt = 0;
        config.errorWhenQHolds = "再见";
        server.setConfig(config);
        QCOMPARE(codeOf(fetch(target)), std::string("ok"));
        QCOMPARE(codeOf(fetch(signedTarget("再见了", "zh", "en"))), std::string("54003"));

        standin::Config dropping;
        dropping.dropAt = 2;
        server.setConfig(dropping);
        QCOMPARE(codeOf(fetch(target)), std::string("ok"));
        const Reply dropped = fetch(target);
        QCOMPARE(dropped.status, 0L);  // the transfer failed: no whole answer
        QCOMPARE(codeOf(fetch(target)), std::string("ok"));
    }

    void rateRefusalsAreCounted() {
        standin::Config config;
        config.qps = 2;
        server.setConfig(config);
        server.clear();
        const std::string target = signedTarget("你好", "zh", "en");
        fetch(target);
        // Comes within the 500 ms that a rate of 2 demands, so it is the one refusal counted.
        fetch(target);
        QCOMPARE(server.rateRefusals(), 1);
        server.clear();
        QCOMPARE(server.rateRefusals(), 0);
    }

    void delayAtDelaysOnlyThatRequest() {
        standin::Config config;
        config.delayMs = 400;
        config.delayAt = 2;
        server.setConfig(config);
        std::string target = signedTarget("你好", "zh", "en");
        qint64 took[3];
        for (qint64& t : took) {
            QElapsedTimer timer;
            timer.start();
            QCOMPARE(codeOf(fetch(target)), std::string("ok"));
            t = timer.elapsed();
        }
        // Allows 10 ms below the configured 400 for timer rounding. The other two must stay under
        // 300, clearly short of the delay but with room for a slow machine.
        QVERIFY2(took[1] >= 390, qPrintable(QString::number(took[1])));
        QVERIFY2(took[0] < 300 && took[2] < 300,
                 qPrintable(QString("%1 %2").arg(took[0]).arg(took[2])));
    }

    void newConnectionDelayHoldsOnlyTheFirstRequest() {
        standin::Config config;
        config.newConnectionDelayMs = 300;
        server.setConfig(config);
        const std::string url = server.baseUrl() + signedTarget("你好", "zh", "en");
        auto timed = [&url](CURL* curl) {
            QElapsedTimer timer;
            timer.start();
            const std::string code = codeOf(get(curl, url));
            // -1 marks a failed request, and the lower bounds below reject it, so a quick error
            // cannot pass for a quick answer.
            return code == "ok" ? timer.elapsed() : -1;
        };
        Handle first = newHandle();
        const qint64 opening = timed(first.get());
        const qint64 reusing = timed(first.get());
        Handle second = newHandle();
        const qint64 reopening = timed(second.get());
        const QString took = QString("%1 %2 %3").arg(opening).arg(reusing).arg(reopening);
        QVERIFY2(opening >= 290 && reopening >= 290, qPrintable(took));
        QVERIFY2(reusing >= 0 && reusing < 200, qPrintable(took));
        QCOMPARE(server.connections(), 2);
    }

    // Each request arrives late by its own share of the jitter, and each new connection costs
    // its own share of the spread: their times vary, within the bounds.
    void arrivalsAndConnectionsVary() {
        standin::Config config;
        config.arrivalJitterMs = 40;
        config.newConnectionDelayMs = 100;
        config.newConnectionDelaySpreadMs = 200;
        server.setConfig(config);
        const std::string url = server.baseUrl() + signedTarget("你好", "zh", "en");
        auto timed = [&url](CURL* curl) {
            QElapsedTimer timer;
            timer.start();
            const std::string code = codeOf(get(curl, url));
            return code == "ok" ? timer.elapsed() : -1;
        };
        QList<qint64> opening;
        QList<qint64> kept;
        for (int connection = 0; connection < 6; ++connection) {
            Handle handle = newHandle();
            opening << timed(handle.get());
            for (int request = 0; request < 2; ++request) kept << timed(handle.get());
        }
        const auto describe = [&] {
            QStringList times;
            for (const qint64 ms : opening + kept) times << QString::number(ms);
            return times.join(QLatin1Char(' '));
        };
        const auto [fewestOpening, mostOpening] =
            std::minmax_element(opening.begin(), opening.end());
        const auto [fewestKept, mostKept] = std::minmax_element(kept.begin(), kept.end());
        // The bounds follow from the settings: opening costs 100 to 300 ms plus up to 40 of
        // jitter, so at most 340 and some overhead. A kept connection costs the jitter alone, 0 to
        // 40.
        QVERIFY2(*fewestOpening >= 99 && *mostOpening < 400, qPrintable(describe()));
        QVERIFY2(*mostOpening - *fewestOpening > 20, qPrintable(describe()));
        QVERIFY2(*fewestKept >= 0 && *mostKept < 100, qPrintable(describe()));
        QVERIFY2(*mostKept - *fewestKept > 10, qPrintable(describe()));
        QCOMPARE(server.connections(), 6);
    }

    void rawBodyReplacesEverything() {
        standin::Config config;
        config.rawBody = "<html>busy</html>";
        config.rawContentType = "text/html";
        config.status = 503;
        server.setConfig(config);
        // Carries no sign and lacks other fields, which would otherwise bring an error code; the
        // raw answer takes the place of that too.
        Reply reply = fetch(kPath + "?q=unsigned");
        QCOMPARE(reply.status, 503L);
        QCOMPARE(reply.contentType, std::string("text/html"));
        QCOMPARE(reply.body, config.rawBody);
    }

    void versionDocument_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("contentType");
        QTest::newRow("default") << 200 << QByteArray::fromStdString(standin::Config{}.versionBody)
                                 << QByteArray("application/json");
        QTest::newRow("newer") << 200 << QByteArray(R"({"version_code":"9.9","newUrl":"x"})")
                               << QByteArray("application/json");
        QTest::newRow("server error")
            << 500 << QByteArray("<h1>oops</h1>") << QByteArray("text/html");
        QTest::newRow("gone") << 404 << QByteArray("") << QByteArray("text/plain");
    }
    void versionDocument() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, contentType);
        standin::Config config;
        config.versionStatus = status;
        config.versionBody = body.toStdString();
        config.versionContentType = contentType.toStdString();
        server.setConfig(config);
        Reply reply = fetch("/quenvaro/version.json");
        QCOMPARE(reply.status, long(status));
        QCOMPARE(reply.body, body.toStdString());
        // The row with an empty body skips this, so nothing is asserted about the type of an
        // answer without content.
        if (!body.isEmpty()) QCOMPARE(reply.contentType, contentType.toStdString());
    }

    void otherPathsAre404() {
        // Paths have to match in full: one more character or a trailing slash makes a different
        // path, yet both requests are recorded.
        QCOMPARE(fetch("/quenvaro/version.jsonx").status, 404L);
        QCOMPARE(fetch("/api/trans/vip/translate/").status, 404L);
        QCOMPARE(server.requests().size(), size_t(2));
    }

    void takenPortFails() {
        standin::Server second;
        // The first server holds the port, so start() has to report -1 instead of sharing it; the
        // fetch afterwards shows that the first one still answers.
        QCOMPARE(second.start(server.port()), -1);
        QCOMPARE(fetch("/quenvaro/version.json").status, 200L);
        QCOMPARE(server.requests().size(), size_t(1));
    }

    void stopIsPromptWithClientsConnected() {
        // One client idles in keep-alive, another waits on a long delay.
        standin::Server other;
        // A server of its own, as this test stops it and the shared one has to go on for the
        // others.
        QVERIFY(other.start() > 0);
        Handle idle = newHandle();
        QCOMPARE(get(idle.get(), other.baseUrl() + "/quenvaro/version.json").status, 200L);
        standin::Config config;
        config.delayMs = 20000;
        other.setConfig(config);
        std::string url = other.baseUrl() + signedTarget("你好", "zh", "en");
        // Runs the held request beside the test. url is captured by value, and get() gives up
        // after 10 s, so the thread ends even if stop() does not release it. The loop below waits
        // for the second record, which shows that the request has reached the server before the
        // clock starts.
        std::thread waiting([url] {
            Handle h = newHandle();
            get(h.get(), url);
        });
        while (other.requests().size() < 2) QTest::qWait(5);
        QElapsedTimer timer;
        timer.start();
        other.stop();
        qint64 elapsed = timer.elapsed();
        // Joined before the check: QVERIFY2 returns from the function on failure, and destroying a
        // thread that is still joinable calls std::terminate.
        waiting.join();
        QVERIFY2(elapsed < 1000, qPrintable(QString("stop took %1 ms").arg(elapsed)));
    }
};

QTEST_GUILESS_MAIN(StandinSelfTest)
#include "standin_selftest.moc"
