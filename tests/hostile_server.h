#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <memory>

namespace quenvaro::testing {

// The ways a server can misbehave (or merely be unusual) that the program must survive.
enum class Misbehaviour {
    NeverAnswers,          // accepts, reads the request, sends nothing
    TrickleByte,           // sends the answer one byte a second
    ClosesMidBody,         // a correct Content-Length, half the body, then closes
    LengthLongerThanBody,  // declares more than it sends and keeps the connection open
    Chunked,               // a valid chunked answer
    Http10UntilClose,      // HTTP/1.0 without a length, the end marked by closing
    Redirect,              // 302 to the redirect target, with an HTML body
    NoCharset,             // Content-Type without a charset
    UnknownCharset,        // a charset name nobody knows
    BogusCharset,          // a charset parameter that is not a name at all
    HugeBody,              // a 100 MiB body, streamed
    InvalidUtf8,           // the answer's text holds bytes that are not UTF-8
    DeepJson,              // JSON nested 100000 levels deep
    EmptyBody,             // status 200 and nothing in it
};

// A raw-socket HTTP server on 127.0.0.1 that misbehaves on purpose. Requests for the
// translation path get a translation of anything into kHostileTranslation, every other path
// gets a version document naming "1.0"; how either travels is the misbehaviour's business.
class HostileServer {
  public:
    explicit HostileServer(Misbehaviour misbehaviour);
    ~HostileServer();  // cuts every connection short and joins
    HostileServer(const HostileServer&) = delete;
    HostileServer& operator=(const HostileServer&) = delete;

    QString url(const char* path) const;
    void setRedirectLocation(const QByteArray& location);

    QList<QByteArray> targets() const;  // request targets, in order of arrival
    QByteArray received() const;        // every byte that any client sent

  private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

extern const char kHostileTranslation[];
extern const char kTranslatePath[];
extern const char kVersionPath[];

}  // namespace quenvaro::testing
