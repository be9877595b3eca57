// Preloaded into the built program by a test (LD_PRELOAD): the host name slow-lookup.test takes as
// long to look up as QUENVARO_TEST_LOOKUP_MS says, as with a system resolver that waits on a name
// server that does not answer, and is then this machine. Every other name is looked up as usual.
#include <dlfcn.h>
#include <netdb.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

extern "C" int getaddrinfo(const char* node, const char* service, const addrinfo* hints,
                           addrinfo** result) {
    using Lookup = int (*)(const char*, const char*, const addrinfo*, addrinfo**);
    static const Lookup systemLookup = reinterpret_cast<Lookup>(dlsym(RTLD_NEXT, "getaddrinfo"));
    if (node && std::strcmp(node, "slow-lookup.test") == 0) {
        const char* wait = std::getenv("QUENVARO_TEST_LOOKUP_MS");
        std::this_thread::sleep_for(std::chrono::milliseconds(wait ? std::atol(wait) : 0));
        node = "127.0.0.1";
    }
    return systemLookup(node, service, hints, result);
}
