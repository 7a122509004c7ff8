// The stand-in remote execution server in the foreground: listens on the
// loopback address and VYR_RES_PORT (36002 when unset) and answers every
// request with success until it is stopped by a signal.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "resd/ResServer.h"

int main(int argc, char** argv) {
    const char* configured = getenv("VYR_RES_PORT");
    int port = configured != nullptr ? atoi(configured) : 36002;
    std::string address = argc > 1 ? argv[1] : "127.0.0.1";
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    sigprocmask(SIG_BLOCK, &stopSignals, nullptr);
    ResServer server;
    std::string error;
    if (!server.start(address, port, &error)) {
        fprintf(stderr, "resd: %s\n", error.c_str());
        return 1;
    }
    printf("resd: listening on %s:%d\n", address.c_str(), server.port());
    fflush(stdout);
    int signal = 0;
    sigwait(&stopSignals, &signal);
    server.stop();
    return 0;
}
