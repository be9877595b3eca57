#include "standin_server.h"

#include <httplib.h>

#include <QByteArray>
#include <QCryptographicHash>
#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <random>
#include <thread>

#include "mangle.h"
#include "standin_sockets.h"

namespace standin {
namespace {

using Clock = std::chrono::steady_clock;
using Json = nlohmann::ordered_json;

const char* const kTranslatePath = "/api/trans/vip/translate";
const char* const kVersionPath = "/quenvaro/version.json";
const char* const kJsonUtf8 = "application/json; charset=utf-8";

// Each keep-alive connection holds one worker for its whole life, so the pool is sized for
// benchmarks that keep many connections open at once rather than for the core count.
constexpr size_t kWorkers = 64;
// Keep-alive connections live as long as clients want; httplib's default closes them after 5.
constexpr size_t kKeepAliveMax = 100000;

std::string errorMessage(const std::string& code) {
    static const std::map<std::string, std::string> messages = {
        {"20003", "Request content has security risks"},
        {"52001", "TIMEOUT"},
        {"52002", "SYSTEM ERROR"},
        {"52003", "UNAUTHORIZED USER"},
        {"54000", "PARAM_FROM_TO_OR_Q_EMPTY"},
        {"54001", "Invalid Sign"},
        {"54003", "Invalid Access Limit"},
        {"54004", "Insufficient account balance"},
        {"54005", "Long Query Too Frequently"},
        {"58000", "Invalid Client IP"},
        {"58001", "INVALID_TO_PARAM"},
        {"58002", "Service is closed"},
        {"58003", "This IP has been banned"},
        {"90107", "Authentication failed or not yet in effect"},
    };
    auto it = messages.find(code);
    return it == messages.end() ? "ERROR" : it->second;
}

std::string dumpJson(const Json& j) {
    // Replace invalid UTF-8 from the query instead of throwing out of the handler.
    return j.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string errorBody(const std::string& code) {
    return dumpJson(Json{{"error_code", code}, {"error_msg", errorMessage(code)}});
}

// Length of a leading "[xx] " hop tag (2 to 4 lower-case letters), or 0.
size_t tagLength(const std::string& line) {
    if (line.empty() || line[0] != '[') return 0;
    size_t close = line.find("] ");
    if (close == std::string::npos || close < 3 || close > 5) return 0;
    for (size_t i = 1; i < close; ++i) {
        if (line[i] < 'a' || line[i] > 'z') return 0;
    }
    return close + 2;
}

// The UTF-8 text with its characters (code points) in reverse order.
std::string reversedCharacters(const std::string& text) {
    std::string reversed;
    reversed.reserve(text.size());
    size_t end = text.size();
    while (end > 0) {
        size_t start = end - 1;
        while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
        reversed.append(text, start, end - start);
        end = start;
    }
    return reversed;
}

std::string translateLine(const std::string& line, const std::string& to, bool reverse,
                          const Config& cfg) {
    if (line.empty()) return line;
    const std::string content = line.substr(tagLength(line));
    return "[" + to + "] " +
           mangledLine(reverse ? reversedCharacters(content) : content, to, cfg.mangleSeed,
                       cfg.manglePercent);
}

// The UTF-8 sequence starting at `at`: its length in bytes.
size_t sequenceLength(const std::string& text, size_t at) {
    size_t end = at + 1;
    while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
    return end - at;
}

bool isOneOf(const std::string& character, const char* const* set) {
    for (; *set; ++set)
        if (character == *set) return true;
    return false;
}

const char* const kSentenceEnds[] = {"。", "！", "？", "；", "…", nullptr};
const char* const kSentenceClosers[] = {"”", "’", "」", "』", "）", "》", "】", "\"", nullptr};

// The sentences of a line: each runs to the end of its run of end marks and closing quotes.
std::vector<std::string> sentencesOf(const std::string& line) {
    std::vector<std::string> sentences;
    size_t start = 0;
    size_t at = 0;
    while (at < line.size()) {
        const size_t length = sequenceLength(line, at);
        if (!isOneOf(line.substr(at, length), kSentenceEnds)) {
            at += length;
            continue;
        }
        size_t end = at + length;
        while (end < line.size() &&
               isOneOf(line.substr(end, sequenceLength(line, end)), kSentenceEnds))
            end += sequenceLength(line, end);
        while (end < line.size() &&
               isOneOf(line.substr(end, sequenceLength(line, end)), kSentenceClosers))
            end += sequenceLength(line, end);
        sentences.push_back(line.substr(start, end - start));
        start = at = end;
    }
    if (start < line.size()) sentences.push_back(line.substr(start));
    return sentences;
}

// The hops a sentence holding "【顽N】" stays as it is; 0 for any other.
int stubbornHops(const std::string& sentence) {
    const std::string open = "【顽";
    const size_t found = sentence.find(open);
    if (found == std::string::npos) return 0;
    int hops = 0;
    for (size_t at = found + open.size();
         at < sentence.size() && std::isdigit(static_cast<unsigned char>(sentence[at])); ++at)
        hops = hops * 10 + (sentence[at] - '0');
    return hops;
}

// A sentence reworded: its characters before its end marks in reverse order.
std::string reworded(const std::string& sentence) {
    size_t bodyEnd = 0;
    for (size_t at = 0; at < sentence.size(); at += sequenceLength(sentence, at)) {
        const std::string character = sentence.substr(at, sequenceLength(sentence, at));
        if (!isOneOf(character, kSentenceEnds) && !isOneOf(character, kSentenceClosers))
            bodyEnd = at + character.size();
    }
    return reversedCharacters(sentence.substr(0, bodyEnd)) + sentence.substr(bodyEnd);
}

// "auto" is answered with a detected language like the real service does: the tag of the
// previous hop if the text carries one, else Chinese, which is what the app sends first.
std::string detectedFrom(const std::string& q) {
    size_t n = tagLength(q);
    return n ? q.substr(1, n - 3) : "zh";
}

using Fields = std::vector<std::pair<std::string, std::string>>;

// Form-encoded fields ("a=1&b=2"), decoded, in the order the client sent them: httplib's Params
// is a multimap sorted by key.
Fields formFields(const std::string& text) {
    Fields out;
    size_t pos = 0;
    while (pos <= text.size()) {
        size_t end = text.find('&', pos);
        if (end == std::string::npos) end = text.size();
        std::string field = text.substr(pos, end - pos);
        if (!field.empty()) {
            size_t eq = field.find('=');
            std::string key = field.substr(0, eq);
            std::string value = eq == std::string::npos ? "" : field.substr(eq + 1);
            out.emplace_back(httplib::detail::decode_url(key, true),
                             httplib::detail::decode_url(value, true));
        }
        pos = end + 1;
    }
    return out;
}

Fields queryFields(const std::string& target) {
    size_t q = target.find('?');
    return q == std::string::npos ? Fields{} : formFields(target.substr(q + 1));
}

// The first value of a field, as httplib's get_param_value gives it; empty when absent.
std::string field(const Fields& fields, const char* key) {
    for (const auto& [name, value] : fields) {
        if (name == key) return value;
    }
    return "";
}

// Unicode code points of UTF-8 text: every byte that does not continue a sequence.
size_t codePoints(const std::string& utf8) {
    size_t count = 0;
    for (unsigned char byte : utf8) count += (byte & 0xC0) != 0x80;
    return count;
}

// Counts accepted connections: httplib hands every accepted socket to the task queue once, as
// one task that reads and answers all of the connection's requests. Delaying the task delays
// the connection's first request.
class CountingQueue : public httplib::TaskQueue {
  public:
    CountingQueue(size_t workers, std::atomic<int>& count, std::function<void()> newConnection)
        : pool_(workers), count_(count), newConnection_(std::move(newConnection)) {}
    void enqueue(std::function<void()> fn) override {
        ++count_;
        pool_.enqueue([this, fn = std::move(fn)] {
            newConnection_();
            fn();
        });
    }
    void shutdown() override { pool_.shutdown(); }

  private:
    httplib::ThreadPool pool_;
    std::atomic<int>& count_;
    std::function<void()> newConnection_;
};

}  // namespace

struct Server::Impl {
    std::unique_ptr<httplib::Server> http;
    std::string certificateFile;  // both empty: plain HTTP
    std::string keyFile;
    std::atomic<bool> tls{false};
    std::atomic<socket_t> listeningSocket{INVALID_SOCKET};
    std::thread thread;
    Clock::time_point t0 = Clock::now();
    std::atomic<int> port{-1};

    mutable std::mutex mutex;  // guards everything below
    std::condition_variable stopCv;
    bool stopping = false;
    Config config;
    int translations = 0;                     // translation requests since the last setConfig/clear
    std::map<std::string, int> stubbornSeen;  // translations of each stubborn sentence
    bool havePrevious = false;
    Clock::time_point previousStart;
    std::vector<SeenRequest> seen;
    // Only while logging: each connection's request under way, its arrival and, for a
    // translation, its hop and length, told in the answer's log line.
    struct Logged {
        double ms = 0;
        std::string from;
        std::string to;
        size_t chars = 0;
    };
    std::map<int, Logged> arrivalByPort;
    std::string logPath;
    std::ofstream log;

    std::atomic<int> accepted{0};
    std::atomic<int> refusals{0};

    double msSinceStart(Clock::time_point t) const {
        return std::chrono::duration<double, std::milli>(t - t0).count();
    }

    // Sleeps, but returns at once when the server stops so stop() never waits on a delay.
    void pause(int ms) {
        if (ms <= 0) return;
        std::unique_lock<std::mutex> lock(mutex);
        stopCv.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stopping; });
    }

    void record(const httplib::Request& req, std::string body, Fields params) {
        SeenRequest r;
        r.method = req.method;
        r.path = req.path;
        r.target = req.target;
        r.body = std::move(body);
        r.params = std::move(params);
        r.remotePort = req.remote_port;
        std::lock_guard<std::mutex> lock(mutex);
        r.startMs = msSinceStart(Clock::now());
        if (log.is_open())
            arrivalByPort[r.remotePort] = {r.startMs, field(r.params, "from"),
                                           field(r.params, "to"), codePoints(field(r.params, "q"))};
        seen.push_back(std::move(r));
    }

    void writeLog(const httplib::Request& req, const httplib::Response& res) {
        std::lock_guard<std::mutex> lock(mutex);
        if (!log.is_open()) return;
        Logged logged{msSinceStart(Clock::now()), "", "", 0};
        auto it = arrivalByPort.find(req.remote_port);
        if (it != arrivalByPort.end()) {
            logged = it->second;
            arrivalByPort.erase(it);
        }
        Json line{{"path", req.path},
                  {"target", req.target},
                  {"port", req.remote_port},
                  {"ms", logged.ms},
                  {"status", res.status}};
        if (req.path == kTranslatePath) {
            line["from"] = logged.from;
            line["to"] = logged.to;
            line["chars"] = logged.chars;
        }
        log << dumpJson(line) << '\n' << std::flush;
    }

    void translate(const Fields& params, httplib::Response& res) {
        Config cfg;
        int n = 0;
        bool tooFast = false;
        {
            std::lock_guard<std::mutex> lock(mutex);
            cfg = config;
            n = ++translations;
            auto now = Clock::now();
            if (cfg.qps > 0 && havePrevious) {
                tooFast =
                    std::chrono::duration<double>(now - previousStart).count() < 1.0 / cfg.qps;
            }
            havePrevious = true;
            previousStart = now;
        }
        if (cfg.delayAt == 0 || (n >= cfg.delayAt && n < cfg.delayAt + cfg.delayTimes))
            pause(cfg.delayMs);
        res.status = cfg.status;

        if (!cfg.rawBody.empty()) {
            res.set_content(cfg.rawBody, cfg.rawContentType);
            return;
        }
        if (cfg.dropAt == n) {
            res.set_content_provider(64, "application/json",
                                     [](size_t, size_t, httplib::DataSink&) { return false; });
            return;
        }
        auto answerError = [&](const std::string& code) {
            res.set_content(errorBody(code), kJsonUtf8);
            if (!cfg.retryAfter.empty()) res.set_header("Retry-After", cfg.retryAfter);
        };

        const char* const required[] = {"q", "from", "to", "appid", "salt", "sign"};
        for (const char* key : required) {
            if (field(params, key).empty()) return answerError("54000");
        }
        // The fields are decoded with "+" as space, as form encoding and the real service do.
        std::string q = field(params, "q");
        std::string from = field(params, "from");
        std::string to = field(params, "to");
        std::string appid = field(params, "appid");
        std::string salt = field(params, "salt");
        if (appid != cfg.appid) return answerError("52003");
        if (field(params, "sign") != sign(appid, q, salt, cfg.secret)) {
            return answerError("54001");
        }
        if (tooFast) {
            ++refusals;
            return answerError("54003");
        }
        if (cfg.maxChars > 0 && codePoints(q) > size_t(cfg.maxChars)) {
            res.set_content(
                dumpJson(Json{{"error_code", kTooLongCode},
                              {"error_msg", "Query too long: " + std::to_string(codePoints(q)) +
                                                " characters, this tier allows " +
                                                std::to_string(cfg.maxChars)}}),
                kJsonUtf8);
            return;
        }
        if (!cfg.errorCode.empty() &&
            (cfg.errorAt == 0 || (n >= cfg.errorAt && n < cfg.errorAt + cfg.errorTimes)) &&
            (cfg.errorWhenQHolds.empty() || q.find(cfg.errorWhenQHolds) != std::string::npos)) {
            return answerError(cfg.errorCode);
        }

        const auto rewordLine = [&](const std::string& line) {
            std::string answer;
            for (const std::string& sentence : sentencesOf(line)) {
                const int stubborn = stubbornHops(sentence);
                int seen = 0;
                if (stubborn > 0) {
                    std::lock_guard<std::mutex> lock(mutex);
                    seen = ++stubbornSeen[sentence];
                }
                answer += to == "zh" && (stubborn == 0 || seen > stubborn) ? reworded(sentence)
                                                                           : sentence;
            }
            return answer;
        };
        Json results = Json::array();
        size_t pos = 0;
        while (true) {
            size_t end = q.find('\n', pos);
            std::string line =
                q.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
            results.push_back(Json{
                {"src", line},
                {"dst",
                 cfg.rewordSentences
                     ? rewordLine(line)
                     : translateLine(line, to, !cfg.reverseFrom.empty() && from == cfg.reverseFrom,
                                     cfg)}});
            if (end == std::string::npos) break;
            pos = end + 1;
        }
        Json answer{{"from", from == "auto" ? detectedFrom(q) : from},
                    {"to", to},
                    {"trans_result", std::move(results)}};
        res.set_content(dumpJson(answer), kJsonUtf8);
    }

    bool requestLineTooLong(const httplib::Request& req) {
        std::lock_guard<std::mutex> lock(mutex);
        const size_t line = req.method.size() + 1 + req.target.size() + 1 + req.version.size();
        return line > size_t(config.maxRequestLineBytes);
    }

    void newConnection() {
        int ms = 0;
        int spread = 0;
        {
            std::lock_guard<std::mutex> lock(mutex);
            ms = config.newConnectionDelayMs;
            spread = config.newConnectionDelaySpreadMs;
        }
        pauseMicroseconds(1000 * ms + randomMicroseconds(spread));
    }

    // Up to `ms` milliseconds, evenly at random.
    static int randomMicroseconds(int ms) {
        if (ms <= 0) return 0;
        thread_local std::mt19937 draw{std::random_device{}()};
        return std::uniform_int_distribution<int>(0, 1000 * ms)(draw);
    }

    void pauseMicroseconds(int us) {
        if (us <= 0) return;
        std::unique_lock<std::mutex> lock(mutex);
        stopCv.wait_for(lock, std::chrono::microseconds(us), [this] { return stopping; });
    }

    // A translation request's way from the client, as a network's varies.
    void arrive() {
        int ms = 0;
        {
            std::lock_guard<std::mutex> lock(mutex);
            ms = config.arrivalJitterMs;
        }
        pauseMicroseconds(randomMicroseconds(ms));
    }

    void version(httplib::Response& res) {
        Config cfg;
        {
            std::lock_guard<std::mutex> lock(mutex);
            cfg = config;
        }
        pause(cfg.versionDelayMs);
        res.status = cfg.versionStatus;
        res.set_content(cfg.versionBody, cfg.versionContentType);
    }
};

Server::Server(Config config) : d(new Impl) { d->config = std::move(config); }

Server::~Server() { stop(); }

int Server::start(int port) {
    if (d->http) return -1;
    std::unique_ptr<httplib::Server> http;
    if (d->certificateFile.empty()) {
        http = std::make_unique<httplib::Server>();
    } else {
#ifdef CPPHTTPLIB_OPENSSL_SUPPORT
        http = std::make_unique<httplib::SSLServer>(d->certificateFile.c_str(), d->keyFile.c_str());
        if (!http->is_valid()) return -1;
#else
        return -1;  // this httplib was built without TLS
#endif
    }
    d->tls = !d->certificateFile.empty();
    Impl* impl = d.get();
    // Without it every answer on a reused connection waits ~40 ms for the client's delayed
    // ACK. Debian builds httplib as a shared library with the option off, so defining
    // CPPHTTPLIB_TCP_NODELAY here would not reach the compiled code; the setter does. Accepted
    // sockets inherit it from the listening socket.
    http->set_tcp_nodelay(true);
    http->set_keep_alive_max_count(kKeepAliveMax);
    http->set_keep_alive_timeout(keepAliveSeconds());
    // The server sets its options on the listening socket only, which is how it is known here.
    http->set_socket_options([impl](socket_t sock) {
        setListeningOptions(sock);
        impl->listeningSocket = sock;
    });
    http->new_task_queue = [impl] {
        return new CountingQueue(kWorkers, impl->accepted, [impl] { impl->newConnection(); });
    };
    http->set_pre_routing_handler([impl](const httplib::Request& req, httplib::Response& res) {
        if (impl->requestLineTooLong(req)) {
            impl->record(req, "", queryFields(req.target));
            res.status = 414;
            return httplib::Server::HandlerResponse::Handled;
        }
        if (req.path == kTranslatePath) impl->arrive();
        // A posted translation's body has not been read yet; its handler records it.
        if (req.method != "POST" || req.path != kTranslatePath) {
            impl->record(req, "", queryFields(req.target));
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });
    http->Get(kTranslatePath, [impl](const httplib::Request& req, httplib::Response& res) {
        impl->translate(queryFields(req.target), res);
    });
    // With a content reader httplib hands over the body as it is; it would refuse a form body
    // over 8 KiB with 413 before reading it into fields itself.
    http->Post(kTranslatePath, [impl](const httplib::Request& req, httplib::Response& res,
                                      const httplib::ContentReader& readContent) {
        std::string body;
        readContent([&body](const char* data, size_t length) {
            body.append(data, length);
            return true;
        });
        Fields params = formFields(body);
        impl->record(req, body, params);
        impl->translate(params, res);
    });
    http->Get(kVersionPath,
              [impl](const httplib::Request&, httplib::Response& res) { impl->version(res); });
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        if (!d->logPath.empty()) {
            d->log.open(d->logPath, std::ios::app);
            if (!d->log) return -1;
        }
    }
    if (d->log.is_open()) {
        http->set_logger([impl](const httplib::Request& req, const httplib::Response& res) {
            impl->writeLog(req, res);
        });
    }

    int bound = port == 0 ? http->bind_to_any_port("127.0.0.1")
                          : (http->bind_to_port("127.0.0.1", port) ? port : -1);
    if (bound <= 0) {
        std::lock_guard<std::mutex> lock(d->mutex);
        if (d->log.is_open()) d->log.close();
        return -1;
    }
    widenBacklog(d->listeningSocket);

    d->t0 = Clock::now();
    d->port = bound;
    d->stopping = false;
    d->http = std::move(http);
    d->thread = std::thread([impl] { impl->http->listen_after_bind(); });
    // stop() is a no-op until the accept loop runs, so do not return before it does.
    while (!d->http->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return bound;
}

void Server::stop() {
    if (!d->http) return;
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        d->stopping = true;
    }
    d->stopCv.notify_all();
    d->http->stop();  // closes the listening socket: nothing new is accepted after this
    shutdownAcceptedSockets(d->port);
    if (d->thread.joinable()) d->thread.join();
    d->http.reset();
    d->port = -1;
    std::lock_guard<std::mutex> lock(d->mutex);
    if (d->log.is_open()) d->log.close();
}

void Server::setConfig(const Config& config) {
    std::lock_guard<std::mutex> lock(d->mutex);
    d->config = config;
    d->translations = 0;
    d->stubbornSeen.clear();
    d->havePrevious = false;
}

Config Server::config() const {
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->config;
}

std::vector<SeenRequest> Server::requests() const {
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->seen;
}

int Server::connections() const { return d->accepted; }

int Server::rateRefusals() const { return d->refusals; }

void Server::clear() {
    std::lock_guard<std::mutex> lock(d->mutex);
    d->seen.clear();
    d->accepted = 0;
    d->refusals = 0;
    d->translations = 0;
    d->stubbornSeen.clear();
    d->havePrevious = false;
}

int Server::port() const { return d->port; }

std::string Server::baseUrl() const {
    return (d->tls ? "https://127.0.0.1:" : "http://127.0.0.1:") + std::to_string(d->port);
}

void Server::setTls(const std::string& certificateFile, const std::string& keyFile) {
    d->certificateFile = certificateFile;
    d->keyFile = keyFile;
}

void Server::setLogFile(const std::string& path) {
    std::lock_guard<std::mutex> lock(d->mutex);
    d->logPath = path;
}

std::string md5Hex(const std::string& s) {
    QByteArray digest =
        QCryptographicHash::hash(QByteArray::fromStdString(s), QCryptographicHash::Md5);
    return digest.toHex().toStdString();
}

std::string sign(const std::string& appid, const std::string& q, const std::string& salt,
                 const std::string& secret) {
    return md5Hex(appid + q + salt + secret);
}

}  // namespace standin
