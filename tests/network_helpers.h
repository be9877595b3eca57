#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <memory>
#include <vector>

namespace quenvaro::testing {

// A forward HTTP proxy on 127.0.0.1 that records what clients ask it for and relays every
// request to one upstream server on 127.0.0.1, whatever host the request names. It takes
// requests in absolute form ("GET http://host/path HTTP/1.1"), as clients send them to a proxy.
class RecordingProxy {
  public:
    explicit RecordingProxy(int upstreamPort);
    ~RecordingProxy();  // cuts every connection short and joins
    RecordingProxy(const RecordingProxy&) = delete;
    RecordingProxy& operator=(const RecordingProxy&) = delete;

    QString url() const;  // "http://127.0.0.1:PORT", for http_proxy

    QList<QByteArray> requestLines() const;  // as the clients sent them, in order of arrival
    QByteArray received() const;             // every byte that any client sent
    int connections() const;                 // client connections accepted

  private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// A listening socket on 127.0.0.1 that never accepts.
class Unaccepting {
  public:
    Unaccepting();
    ~Unaccepting();
    Unaccepting(const Unaccepting&) = delete;
    Unaccepting& operator=(const Unaccepting&) = delete;

    int port() const { return port_; }
    // Connections that reached the socket since it was made (or since the last fill()).
    bool connectionArrived() const;
    // Fills the queue of connections waiting to be accepted, so that the kernel drops the SYN of
    // any further one: a client then waits for its connect time-out.
    void fill();

  private:
    int listenFd_ = -1;
    int port_ = 0;
    std::vector<int> fillers_;
};

// A fresh self-signed certificate and its key, made with the openssl command, valid for the
// given subjectAltName (e.g. "IP:127.0.0.1"). Empty paths when openssl failed.
struct Certificate {
    QString certificateFile;
    QString keyFile;
};
Certificate makeCertificate(const QString& directory, const QString& name,
                            const QString& subjectAltName);

}  // namespace quenvaro::testing
