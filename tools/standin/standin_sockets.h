// What the stand-in does with its sockets that differs between systems; standin_sockets_linux.cpp
// and standin_sockets_windows.cpp each hold one system's way, and the build picks one.
#pragma once

#include <httplib.h>

namespace standin {

// Lets a restarted server bind its port again at once, but never lets a second server share a
// port that is taken.
void setListeningOptions(socket_t listening);

// Makes room for a burst of connections waiting to be accepted; httplib listens with a backlog
// of 5, and a benchmark's burst would overflow it and wait a second for SYN retries.
void widenBacklog(socket_t listening);

// Ends the connections accepted on the port, so that a stop does not wait for the ones that
// idle in keep-alive to run out their timeout.
void shutdownAcceptedSockets(int port);

// How long a connection may idle between requests before the server closes it.
int keepAliveSeconds();

}  // namespace standin
