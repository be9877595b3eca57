// Local stand-in for the translation API and the version document, served on 127.0.0.1 so that
// tests, benchmarks and the demo never need the network.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "sample_version_document.h"

namespace standin {

struct Config {
    std::string appid = "20261218000000001";      // the only app ID accepted
    std::string secret = "StandinSecretKey0000";  // signing secret; never printed or logged

    // GET or POST /api/trans/vip/translate; a POST carries the fields as a form-encoded body.
    int delayMs = 0;        // wait this long before answering
    int delayAt = 0;        // 0: delay every request; N: only the Nth (1-based)
    int delayTimes = 1;     // with delayAt N: the Nth and this many - 1 after it
    std::string errorCode;  // non-empty: answer with the error object for this code
    int errorAt = 0;        // 0: every request; N: only the Nth, the others answer normally
    int errorTimes = 1;     // with errorAt N: the Nth and this many - 1 after it
    // Non-empty: only a request whose q holds this text gets errorCode (errorAt still counts).
    std::string errorWhenQHolds;
    // Non-empty: sent as the Retry-After header of every error answer (54003 for the rate
    // included).
    std::string retryAfter;
    // N > 0: the Nth translation request gets the headers of its answer and then its connection
    // is closed, as a connection lost before the answer is.
    int dropAt = 0;
    int status = 200;     // HTTP status of every translation answer, error objects included
    double qps = 0;       // >0: a request starting closer than 1/qps s to the previous one's
                          // start gets 54003
    std::string rawBody;  // non-empty: served as-is instead of any check or answer
                          // (status and delay still apply)
    std::string rawContentType = "application/json";
    // >0: a translation whose q has more characters (Unicode code points, as the service counts
    // them) gets the error object of kTooLongCode instead, as an account tier's limit would.
    int maxChars = 0;
    // Every path: a request line (method, target and version) longer than this many bytes gets
    // 414, as web servers answer. At most 8190: the HTTP library refuses a longer line (8192
    // bytes with its line end) on its own, before the stand-in sees the request.
    int maxRequestLineBytes = 8190;
    // Every path: a new TCP connection waits this long before its first request is read, as
    // name lookup, a handshake or a proxy's own connection onwards would make it.
    int newConnectionDelayMs = 0;
    // With newConnectionDelayMs: each new connection waits up to this many ms more, at random.
    int newConnectionDelaySpreadMs = 0;
    // A translation request arrives up to this many ms late, at random (to the microsecond),
    // as the way over a network varies from one request to the next; the qps rule and the
    // recorded arrival count from then.
    int arrivalJitterMs = 0;
    // Non-empty: a translation from this language answers each line's characters in reverse
    // order, so that the levels whose chains pass it ("pt": levels 2 and 3) reword and the
    // others hand the text back.
    std::string reverseFrom;
    // >0: this share (in percent) of the lines of each answer is mangled as machine translation
    // mangles numbers, brackets, Latin words and placeholders (mangle.h), chosen by the seed.
    int manglePercent = 0;
    unsigned mangleSeed = 1;
    // True: a translation into "zh" rewords each sentence of a line (ended by 。！？；…): its
    // characters in reverse order, its end marks and closing quotes kept at its end; every
    // other hop hands the text back. No hop tags are added. A sentence holding "【顽N】" is
    // stubborn: it is handed back as it is on its first N translations (counted by its text
    // since the server's start, setConfig or clear), as a sentence that an engine keeps word
    // for word.
    bool rewordSentences = false;

    // GET /quenvaro/version.json
    int versionStatus = 200;
    std::string versionBody = kSampleVersionDocument;  // packaging/version.json
    std::string versionContentType = "application/json";
    int versionDelayMs = 0;
};

// The error code of a translation over Config::maxChars characters: the stand-in's own, which
// the service does not document, so that no hint meant for a real error matches it.
inline constexpr const char* kTooLongCode = "99000";

struct SeenRequest {
    std::string method;  // GET or POST
    std::string path;    // decoded path, e.g. /api/trans/vip/translate
    std::string target;  // raw request target, query included, undecoded
    std::string body;    // a POST's body, undecoded; empty for a GET
    // Decoded fields in order: of the query, or of a POST's form-encoded body.
    std::vector<std::pair<std::string, std::string>> params;
    int remotePort = 0;  // tells connections apart
    double startMs = 0;  // ms since start() when the request arrived
};

class Server {
  public:
    explicit Server(Config config = {});
    ~Server();  // stops and joins
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Binds 127.0.0.1 only; port 0 picks a free one. Returns the port, or -1 on failure
    // (also when already started).
    int start(int port = 0);
    void stop();  // idempotent; pending delays are cut short

    void setConfig(const Config&);  // thread-safe; restarts the delayAt/errorAt/qps counting
    Config config() const;

    // Every request received on any path, in order of arrival. A request is recorded as soon
    // as it arrives (a POST once its body has), so it is always visible by the time its client
    // has the answer. A request line that the HTTP library refuses on its own is not recorded.
    std::vector<SeenRequest> requests() const;
    int connections() const;   // TCP connections accepted
    int rateRefusals() const;  // translations refused with 54003 for the qps rule
    void clear();              // forget seen requests and counts

    int port() const;             // -1 when not running
    std::string baseUrl() const;  // "http://127.0.0.1:PORT", or https:// when serving TLS

    // Serves TLS with this PEM certificate and key instead of plain HTTP. Set before start();
    // start() fails when they cannot be loaded, or when httplib was built without TLS.
    void setTls(const std::string& certificateFile, const std::string& keyFile);

    // One JSON line per request after its answer is written: path, target, port, ms, status;
    // for a translation also from, to and the characters of q.
    // Empty path: no log. Set before start().
    void setLogFile(const std::string& path);

  private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// Lower-case hex MD5 of the bytes of s.
std::string md5Hex(const std::string& s);

// The sign the translation endpoint expects: md5Hex(appid + q + salt + secret).
std::string sign(const std::string& appid, const std::string& q, const std::string& salt,
                 const std::string& secret);

}  // namespace standin
