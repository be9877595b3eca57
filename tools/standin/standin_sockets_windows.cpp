#include "standin_sockets.h"

namespace standin {

void setListeningOptions(socket_t listening) {
    // On Windows SO_REUSEADDR would let a second server take over a bound port; exclusive use
    // still lets a restarted server bind at once.
    BOOL yes = TRUE;
    setsockopt(listening, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&yes),
               sizeof yes);
}

// Windows keeps the backlog of the first listen(); httplib's is what the stand-in gets.
void widenBacklog(socket_t) {}

// Windows has no list of a process's sockets to find the accepted ones in, so a stop waits for
// idle keep-alive connections to run out their timeout.
void shutdownAcceptedSockets(int) {}

// Short, since every stop waits for it; a client that comes back later opens a new connection.
int keepAliveSeconds() { return 1; }

}  // namespace standin
