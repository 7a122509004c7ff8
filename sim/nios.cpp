// Stand-in for the network I/O server. Two ways it is started:
//   nios -N <socket> <0|1|2>   an interactive or blocking submission: it
//       records its arguments, whether the descriptor it was given is an
//       inherited listening socket, the environment it was started with and
//       its ids, one "key value" line each, into the file NIOS_RECORD names.
//   nios <socket> <0|1|2>      the remote execution client's server: it reads
//       the client's process id from the socket pair, answers two port bytes
//       and then the control messages, recording each ("msg <code> <length>
//       <data bytes>") into NIOS_RECORD. NIOS_SILENT=1 answers nothing after
//       the port; NIOS_WRONG_CODE=1 answers every message with code 99.
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "StandInIO.h"

namespace {

bool readAll(int fd, void* data, size_t n) {
    char* p = static_cast<char*>(data);
    while (n > 0) {
        ssize_t got = read(fd, p, n);
        if (got <= 0) {
            return false;
        }
        p += got;
        n -= static_cast<size_t>(got);
    }
    return true;
}

bool writeAll(int fd, const void* data, size_t n) {
    return write(fd, data, n) == static_cast<ssize_t>(n);
}

bool answer(int fd, int code, const std::vector<int>& list = {}) {
    if (standin::env("NIOS_WRONG_CODE") == "1") {
        code = 99;
    }
    std::vector<int> words{code, static_cast<int>(list.size() * sizeof(int))};
    if (code == 99) {
        words[1] = 0;
    } else {
        words.insert(words.end(), list.begin(), list.end());
    }
    return writeAll(fd, words.data(), words.size() * sizeof(int));
}

// Messages whose length word counts the bytes after the two words; the others
// carry a value there, or nothing.
bool hasData(int code) {
    return code == 0 || code == 4 || code == 5 || code == 8;
}

int serveClient(int fd) {
    int32_t pid = 0;
    if (!readAll(fd, &pid, sizeof pid)) {
        return 1;
    }
    standin::record("NIOS_RECORD", "pid " + std::to_string(pid));
    const unsigned char port[2] = {0x9c, 0x41};
    if (!writeAll(fd, port, sizeof port)) {
        return 1;
    }
    bool silent = standin::env("NIOS_SILENT") == "1";
    std::vector<int> tasks;
    for (;;) {
        int words[2];
        if (!readAll(fd, words, sizeof words)) {
            return 0;
        }
        int code = words[0];
        int length = words[1];
        std::vector<char> data;
        if (hasData(code) && length > 0) {
            if (length > (1 << 20)) {
                return 1;
            }
            data.resize(static_cast<size_t>(length));
            if (!readAll(fd, data.data(), data.size())) {
                return 1;
            }
        }
        standin::record("NIOS_RECORD", "msg " + std::to_string(code) + " " +
                                           std::to_string(length) + " " +
                                           std::to_string(data.size()));
        if (code == 8 && data.size() > 8) {
            standin::record("NIOS_RECORD", "text " + std::string(data.data() + 8));
        }
        if (silent || code == 0) {
            continue;
        }
        switch (code) {
            case 2:
            case 3:
                answer(fd, 3);
                break;
            case 4: {
                int count = 0;
                memcpy(&count, data.data() + 4, sizeof count);
                tasks.assign(reinterpret_cast<int*>(data.data() + 8),
                             reinterpret_cast<int*>(data.data() + 8) + count);
                answer(fd, 5);
                break;
            }
            case 5:
                answer(fd, 5, tasks);
                break;
            case 6:
                answer(fd, 6);
                return 0;
            case 7:
                answer(fd, 6);
                break;
            case 8:
                answer(fd, 8);
                break;
            case 9:
                answer(fd, 10);
                break;
            default:
                answer(fd, 99);
                break;
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && strcmp(argv[1], "-N") != 0) {
        standin::record("NIOS_RECORD",
                        std::string("args ") + argv[1] + " " + (argc > 2 ? argv[2] : "<none>"));
        return serveClient(atoi(argv[1]));
    }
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
