/*
 * Runs a loopback HTTP server that imitates a signed translation endpoint and records how long
 * each request took to handle. One thread accepts connections and hands each to its own thread,
 * which splits the byte stream into requests, has the query checked and answered as JSON, and
 * sends the reply. The mutex covers the timing list and the additions to the thread list. The URL
 * is meaningful only after a successful start, since the port is known only then.
 */
#include "large_query_service.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QByteArray>
#include <QUrl>
#include <cerrno>
#include <chrono>
#include <map>
#include <nlohmann/json.hpp>
#include <utility>

#include "standin_server.h"

namespace quenvaro::bench {
namespace {

using Clock = std::chrono::steady_clock;

// Plus signs become spaces before percent-decoding; in the other order a literal plus sent as %2B
// would also turn into a space.
std::string decodeField(std::string value) {
    for (char& c : value)
        if (c == '+') c = ' ';
    return QUrl::fromPercentEncoding(QByteArray::fromStdString(value)).toStdString();
}

// Keys are kept as sent and only values are decoded. A piece without '=' is dropped, and a
// repeated key keeps its last value.
std::map<std::string, std::string> queryFields(const std::string& target) {
    std::map<std::string, std::string> fields;
    const size_t question = target.find('?');
    if (question == std::string::npos) return fields;
    size_t pos = question + 1;
    while (pos <= target.size()) {
        size_t end = target.find('&', pos);
        if (end == std::string::npos) end = target.size();
        const std::string field = target.substr(pos, end - pos);
        const size_t equals = field.find('=');
        if (equals != std::string::npos)
            fields[field.substr(0, equals)] = decodeField(field.substr(equals + 1));
        pos = end + 1;
    }
    return fields;
}

// The stand-in's rendering of a translation: the line with its previous "[xx] " tag replaced.
std::string translatedLine(const std::string& line, const std::string& to) {
    if (line.empty()) return line;
    size_t start = 0;
    const size_t close = line.find("] ");
    // The bounds accept tags of two to four characters: in "[en] Hi" the bracket is at 3, so the
    // text starts at 5 and "de" gives "[de] Hi".
    if (line[0] == '[' && close != std::string::npos && close >= 3 && close <= 5) start = close + 2;
    return "[" + to + "] " + line.substr(start);
}

bool sendAll(int socket, const std::string& bytes) {
    size_t sent = 0;
    while (sent < bytes.size()) {
        // send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a closed peer
        // into an error return instead of a SIGPIPE that would end the process.
        const ssize_t n = ::send(socket, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return false;
        sent += size_t(n);
    }
    return true;
}

}  // namespace

LargeQueryService::LargeQueryService(std::string appid, std::string secret)
    : appid_(std::move(appid)), secret_(std::move(secret)) {}

// The order matters: the flag is set first, then shutdown wakes the blocked accept. The acceptor
// is joined before the descriptor is closed, so it cannot use a reused number, and before the
// connection list is walked, so nothing is still appending to it.
LargeQueryService::~LargeQueryService() {
    stopping_ = true;
    if (listening_ >= 0) ::shutdown(listening_, SHUT_RDWR);
    if (acceptor_.joinable()) acceptor_.join();
    if (listening_ >= 0) ::close(listening_);
    for (std::thread& connection : connections_) connection.join();
}

// Returns the port, or -1 on failure. The port is left at zero in the address so the kernel picks
// a free one, which getsockname then reads back.
int LargeQueryService::start() {
    listening_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listening_ < 0) return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(listening_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listening_, SOMAXCONN) != 0 ||
        ::getsockname(listening_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return -1;
    port_ = ntohs(address.sin_port);
    acceptor_ = std::thread([this] { acceptLoop(); });
    return port_;
}

std::string LargeQueryService::translateUrl() const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/api/trans/vip/translate";
}

std::vector<double> LargeQueryService::takeHandlingMs() {
    std::lock_guard<std::mutex> lock(mutex_);
    // Leaves an empty list behind, so each measurement is handed out once.
    return std::exchange(handlingMs_, {});
}

void LargeQueryService::acceptLoop() {
    while (!stopping_) {
        const int socket = ::accept4(listening_, nullptr, nullptr, SOCK_CLOEXEC);
        if (socket < 0) return;
        ++accepted_;
        const int on = 1;
        ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        std::lock_guard<std::mutex> lock(mutex_);
        connections_.emplace_back([this, socket] { serve(socket); });
    }
}

// One keep-alive connection: GETs only, each request ends with its blank line.
void LargeQueryService::serve(int socket) {
    std::string pending;
    char buffer[64 * 1024];
    while (!stopping_) {
        size_t headersEnd;
        // Reads only when no complete request is buffered, so requests that arrived together are
        // answered one after another from the leftover bytes.
        while ((headersEnd = pending.find("\r\n\r\n")) == std::string::npos) {
            // A client that idles in keep-alive is left behind when the service stops.
            timeval wait{0, 200 * 1000};
            ::setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
            const ssize_t n = ::recv(socket, buffer, sizeof buffer, 0);
            // A receive timeout shows up as EAGAIN and just loops, which lets an idle connection
            // notice the stop flag within about 200 ms.
            if (n == 0 || (n < 0 && (errno != EAGAIN || stopping_))) {
                ::close(socket);
                return;
            }
            if (n > 0) pending.append(buffer, size_t(n));
        }
        // Timing starts once the request is complete, so waiting for the client is excluded while
        // answering and sending are included.
        const auto begun = Clock::now();
        const std::string requestLine = pending.substr(0, pending.find("\r\n"));
        pending.erase(0, headersEnd + 4);
        // For "GET /x?q=a HTTP/1.1" the spaces are at 3 and 10, giving the six-character target
        // "/x?q=a".
        const size_t firstSpace = requestLine.find(' ');
        const size_t secondSpace = requestLine.find(' ', firstSpace + 1);
        const std::string body =
            answer(requestLine.substr(firstSpace + 1, secondSpace - firstSpace - 1));
        const std::string head =
            "HTTP/1.1 200 OK\r\nContent-Type: application/json; charset=utf-8\r\n"
            "Content-Length: " +
            std::to_string(body.size()) + "\r\n\r\n";
        const bool sent = sendAll(socket, head + body);
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - begun).count();
        {
            std::lock_guard<std::mutex> lock(mutex_);
            handlingMs_.push_back(ms);
        }
        if (!sent) break;
    }
    ::close(socket);
}

std::string LargeQueryService::answer(const std::string& target) {
    using Json = nlohmann::json;
    // Not const because operator[] inserts an empty string for an absent field. The signature is
    // computed over the decoded text, and a refusal still travels with HTTP status 200.
    std::map<std::string, std::string> fields = queryFields(target);
    if (fields["appid"] != appid_ ||
        fields["sign"] != standin::sign(appid_, fields["q"], fields["salt"], secret_)) {
        ++refused_;
        return R"({"error_code":"54001","error_msg":"Invalid Sign"})";
    }
    const std::string& q = fields["q"];
    Json results = Json::array();
    size_t pos = 0;
    while (true) {
        const size_t end = q.find('\n', pos);
        // Empty lines keep their place: "a\n\nb" gives three results, the middle one with an empty
        // translation.
        const std::string line = q.substr(pos, end == std::string::npos ? end : end - pos);
        results.push_back({{"src", line}, {"dst", translatedLine(line, fields["to"])}});
        if (end == std::string::npos) break;
        pos = end + 1;
    }
    const Json reply{{"from", fields["from"]}, {"to", fields["to"]}, {"trans_result", results}};
    // Invalid UTF-8 from the query is replaced in the output; the default handler would throw.
    return reply.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace quenvaro::bench
