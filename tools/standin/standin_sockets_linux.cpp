#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "standin_sockets.h"

namespace standin {

void setListeningOptions(socket_t listening) {
    // httplib's default sets SO_REUSEPORT, with which a second server binds a taken port and
    // silently shares its connections. SO_REUSEADDR only allows quick restarts.
    int yes = 1;
    setsockopt(listening, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
}

// Linux lets a second listen() raise the backlog.
void widenBacklog(socket_t listening) { ::listen(listening, SOMAXCONN); }

// httplib's stop() leaves connections that idle in keep-alive to run out their timeout, which
// would make every stop take seconds while a client holds a connection. Each candidate is
// duplicated first, so a descriptor that httplib closes and the process reuses meanwhile is
// never touched.
void shutdownAcceptedSockets(int port) {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
        int fd = std::atoi(entry.path().filename().c_str());
        int copy = fcntl(fd, F_DUPFD_CLOEXEC, 0);
        if (copy < 0) continue;
        sockaddr_in local{}, peer{};
        socklen_t localLen = sizeof local, peerLen = sizeof peer;
        if (getsockname(copy, reinterpret_cast<sockaddr*>(&local), &localLen) == 0 &&
            local.sin_family == AF_INET && ntohs(local.sin_port) == port &&
            getpeername(copy, reinterpret_cast<sockaddr*>(&peer), &peerLen) == 0) {
            shutdown(copy, SHUT_RDWR);
        }
        close(copy);
    }
}

// httplib's own; a stop does not wait for it.
int keepAliveSeconds() { return 5; }

}  // namespace standin
