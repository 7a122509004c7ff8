// Stand-in for the network I/O server an interactive or blocking submission
// turns into: it records its arguments, whether the descriptor it was given
// is an inherited listening socket, the environment it was started with and
// its ids, one "key value" line each, into the file NIOS_RECORD names.
//   nios -N <socket> <0|1|2>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "StandInIO.h"

int main(int argc, char** argv) {
    std::string args;
    for (int i = 1; i < argc; ++i) {
        args += (i > 1 ? " " : "") + std::string(argv[i]);
    }
    standin::record("NIOS_RECORD", "args " + args);
    if (argc > 2) {
        int fd = atoi(argv[2]);
        int listening = 0;
        socklen_t size = sizeof listening;
        bool ok = getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &size) == 0;
        standin::record("NIOS_RECORD",
                        std::string("socket ") + (ok && listening ? "listening" : "none"));
    }
    for (const char* name : {"VYQ_JOBID", "VQSUB_BLOCK", "VYR_NIOS_DIE_CMD"}) {
        standin::record("NIOS_RECORD", std::string(name) + " " + standin::env(name, "<unset>"));
    }
    standin::record("NIOS_RECORD",
                    "uid " + std::to_string(getuid()) + " " + std::to_string(geteuid()));
    return 0;
}
