#include "batchlib/res/niosControl.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "batchlib/base/confEnv.h"
#include "batchlib/base/threadLayer.h"
#include "batchlib/base/vyErrno.h"
#include "batchlib/comm/procHelpers.h"
#include "batchlib/comm/sigHelpers.h"

namespace {

constexpr int kDefaultWait = 120;
constexpr int kMaxTasks = 256;

enum {
    NIOS_SET_TASKS = 4,
    NIOS_GET_TASKS = 5,
    NIOS_FINISH = 6,
    NIOS_SUSPEND = 7,
    NIOS_SET_TEXT = 8,
    NIOS_SET_VALUE = 9,
};

volatile sig_atomic_t g_running = 0;
char g_port[2] = {0, 0};
int g_waitSeconds = kDefaultWait;

// Writes all bytes; false on a short write. Async-signal-safe. A server
// that has gone is a failed call, never a SIGPIPE that ends the caller.
bool writeAll(int fd, const void* data, size_t n) {
    const char* p = static_cast<const char*>(data);
    while (n > 0) {
        ssize_t put = send(fd, p, n, MSG_NOSIGNAL);
        if (put < 0 && errno == ENOTSOCK) {
            put = write(fd, p, n);
        }
        if (put < 0 && errno == EINTR) {
            continue;
        }
        if (put <= 0) {
            return false;
        }
        p += put;
        n -= static_cast<size_t>(put);
    }
    return true;
}

// Reads exactly n bytes; the count read (n on success). Async-signal-safe.
ssize_t readAll(int fd, void* data, size_t n) {
    char* p = static_cast<char*>(data);
    size_t done = 0;
    while (done < n) {
        ssize_t got = read(fd, p + done, n - done);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            return got < 0 ? -1 : static_cast<ssize_t>(done);
        }
        done += static_cast<size_t>(got);
    }
    return static_cast<ssize_t>(done);
}

// 1 readable, 0 time-out, -1 failed. Async-signal-safe.
int waitReadable(int fd, int seconds) {
    pollfd p{fd, POLLIN, 0};
    for (;;) {
        int rc = poll(&p, 1, seconds * 1000);
        if (rc < 0 && errno == EINTR) {
            continue;
        }
        return rc < 0 ? -1 : (rc == 0 ? 0 : 1);
    }
}

// One exchange with every signal but SIGTRAP and SIGBUS blocked: the request,
// the wait and the 8-byte answer. 0 with the answer, or -1 with vyerrno.
int exchange(const std::vector<int>& words, const char* data, size_t dataLength, int answer[2],
             int timeoutError, std::vector<char>* listData) {
    if (!g_running) {
        vyerrno = 13;
        return -1;
    }
    sigset_t all;
    sigset_t old;
    if (blockAllSigs_(&all, &old) < 0) {
        return -1;
    }
    int fd = cli_nios_fd[0];
    int rc = 0;
    std::vector<char> request(words.size() * sizeof(int) + dataLength);
    memcpy(request.data(), words.data(), words.size() * sizeof(int));
    if (dataLength > 0) {
        memcpy(request.data() + words.size() * sizeof(int), data, dataLength);
    }
    if (!writeAll(fd, request.data(), request.size())) {
        vyerrno = 2;
        rc = -1;
    } else {
        int ready = waitReadable(fd, g_waitSeconds);
        if (ready <= 0) {
            vyerrno = ready == 0 ? timeoutError : 71;
            rc = -1;
        } else if (ssize_t got = readAll(fd, answer, 2 * sizeof(int));
                   got != static_cast<ssize_t>(2 * sizeof(int))) {
            vyerrno = 2;
            rc = got < 0 ? static_cast<int>(got) : -1;
        } else if (listData != nullptr && answer[0] == NIOS_GET_TASKS && answer[1] > 0) {
            // The whole list is read before it is judged, so the pair stays in step.
            listData->resize(static_cast<size_t>(answer[1]));
            if (readAll(fd, listData->data(), listData->size()) !=
                static_cast<ssize_t>(listData->size())) {
                vyerrno = 2;
                rc = -1;
            }
        }
    }
    sigprocmask(SIG_SETMASK, &old, nullptr);
    return rc;
}

// Judges the answer code: the wanted one, one that means bad parameters, or
// a protocol error.
int judge(const int answer[2], int wanted, int badParams) {
    if (answer[0] == wanted) {
        return 0;
    }
    vyerrno = answer[0] == badParams ? 49 : 47;
    return -1;
}

void installStopHandler(int sig) {
    struct sigaction action {};
    struct sigaction previous {};
    action.sa_handler = niosStopHandler_;
    sigemptyset(&action.sa_mask);
    sigaddset(&action.sa_mask, sig);
    action.sa_flags = 0;
    if (sigaction(sig, &action, &previous) == 0 && previous.sa_handler != SIG_DFL) {
        // The caller's own handler stays.
        sigaction(sig, &previous, nullptr);
    }
}

void closeEnd(int index) {
    if (cli_nios_fd[index] >= 0) {
        close(cli_nios_fd[index]);
        cli_nios_fd[index] = -1;
    }
}

[[noreturn]] void runServer(const std::string& path, int serverFd, const char* mode,
                            const sigset_t* mask) {
    // Only this end survives the exec.
    struct rlimit limit {};
    int highest = getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < 65536
                      ? static_cast<int>(limit.rlim_cur)
                      : 65536;
    for (int fd = 3; fd < highest; ++fd) {
        if (fd != serverFd) {
            close(fd);
        }
    }
    int flags = fcntl(serverFd, F_GETFD);
    fcntl(serverFd, F_SETFD, flags & ~FD_CLOEXEC);
    for (int sig = 1; sig < NSIG; ++sig) {
        signal(sig, SIG_DFL);
    }
    sigprocmask(SIG_SETMASK, mask, nullptr);
    std::string fdText = std::to_string(serverFd);
    char* argv[] = {const_cast<char*>(path.c_str()), fdText.data(), const_cast<char*>(mode),
                    nullptr};
    execv(path.c_str(), argv);
    _exit(255);
}

}  // namespace

void setNiosWaitSeconds_(int seconds) {
    g_waitSeconds = seconds > 0 ? seconds : kDefaultWait;
}

const char* niosPort_(void) {
    return g_port;
}

int niosRunning_(void) {
    return g_running ? 1 : 0;
}

void resetNios_(void) {
    closeEnd(0);
    closeEnd(1);
    g_running = 0;
}

int niosStart_(int taskOptions) {
    for (int sig : {SIGTSTP, SIGTTIN, SIGTTOU}) {
        installStopHandler(sig);
    }
    // The program is named by absolute path and run without a search: a
    // relative folder would make the working directory choose the program.
    (void)initenv_(nullptr, nullptr);
    const char* dir = genParams_[GP_VYR_SERVERDIR].paramValue;
    std::string path = dir != nullptr && dir[0] == '/' ? std::string(dir) + "/nios" : "";
    const char* mode = (taskOptions & 0x1) == 0 ? "0" : ((taskOptions & 0x8) != 0 ? "2" : "1");

    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
        vyerrno = 7;
        return -1;
    }
    cli_nios_fd[0] = pair[0];
    cli_nios_fd[1] = pair[1];
    sigset_t mask;
    sigprocmask(SIG_SETMASK, nullptr, &mask);
    pid_t child = forkSafe_();
    if (child < 0) {
        closeEnd(0);
        closeEnd(1);
        vyerrno = 7;
        return -1;
    }
    if (child == 0) {
        // The server is a grandchild, so it is nobody's child to wait for.
        pid_t grandchild = fork();
        if (grandchild == 0) {
            if (path.empty()) {
                _exit(255);
            }
            runServer(path, pair[1], mode, &mask);
        }
        _exit(0);
    }
    closeEnd(1);
    int pid = static_cast<int>(getpid());
    if (!writeAll(cli_nios_fd[0], &pid, sizeof pid) ||
        readAll(cli_nios_fd[0], g_port, sizeof g_port) != static_cast<ssize_t>(sizeof g_port)) {
        closeEnd(0);
        (void)waitpid(child, nullptr, 0);
        vyerrno = 2;
        return -1;
    }
    g_running = 1;
    if (waitpid(child, nullptr, 0) < 0 && errno != ECHILD) {
        closeEnd(0);
        g_running = 0;
        vyerrno = 48;
        return -1;
    }
    return 0;
}

int niosSetMode_(int flag) {
    int answer[2];
    if (exchange({flag == 0 ? 3 : 2, 0}, nullptr, 0, answer, 12, nullptr) < 0) {
        return -1;
    }
    return judge(answer, 3, -1);
}

int vy_donerex(void) {
    int answer[2];
    if (exchange({NIOS_FINISH, 0}, nullptr, 0, answer, 71, nullptr) < 0 ||
        judge(answer, NIOS_FINISH, -1) < 0) {
        return -1;
    }
    g_running = 0;
    closeEnd(0);
    return 0;
}

int niosSuspend_(void) {
    int answer[2];
    if (exchange({NIOS_SUSPEND, 0}, nullptr, 0, answer, 71, nullptr) < 0) {
        return -1;
    }
    return judge(answer, NIOS_FINISH, -1);
}

int niosSetValue_(int value) {
    if (value < 0) {
        vyerrno = 3;
        return -1;
    }
    int answer[2];
    if (exchange({NIOS_SET_VALUE, value}, nullptr, 0, answer, 71, nullptr) < 0) {
        return -1;
    }
    return judge(answer, 10, NIOS_SET_VALUE);
}

int niosSetText_(int value, const char* text) {
    int n = text != nullptr && text[0] != '\0' ? static_cast<int>(strlen(text)) + 1 : 0;
    int answer[2];
    if (exchange({NIOS_SET_TEXT, n + 8, value, n}, text, static_cast<size_t>(n), answer, 71,
                 nullptr) < 0) {
        return -1;
    }
    return judge(answer, NIOS_SET_TEXT, 7);
}

int niosSetTaskList_(int value, const int* list, int count) {
    if (count < 0 || count > kMaxTasks || (list == nullptr && count != 0)) {
        vyerrno = 49;
        return -1;
    }
    int answer[2];
    if (exchange({NIOS_SET_TASKS, count * 4 + 8, value, count}, reinterpret_cast<const char*>(list),
                 static_cast<size_t>(count) * sizeof(int), answer, 71, nullptr) < 0) {
        return -1;
    }
    return judge(answer, NIOS_GET_TASKS, NIOS_SET_TASKS);
}

int niosGetTaskList_(int value, int* list, int capacity) {
    int answer[2];
    std::vector<char> data;
    if (exchange({NIOS_GET_TASKS, 4, value}, nullptr, 0, answer, 71, &data) < 0) {
        return -1;
    }
    if (answer[0] != NIOS_GET_TASKS) {
        vyerrno = 47;
        return -1;
    }
    int length = answer[1] > 0 ? answer[1] : 0;
    if (capacity < 0 || static_cast<long>(length) > 4L * capacity) {
        vyerrno = 50;
        return -1;
    }
    int count = length / 4;
    if (count > 0) {
        memcpy(list, data.data(), static_cast<size_t>(count) * sizeof(int));
    }
    return count;
}

void niosStopHandler_(int /*sig*/) {
    // Only system calls that are safe in a handler: the exchange is written
    // out here rather than through the blocking helpers.
    int savedErrno = errno;
    if (g_running) {
        int request[2] = {NIOS_SUSPEND, 0};
        int answer[2];
        int fd = cli_nios_fd[0];
        if (writeAll(fd, request, sizeof request) && waitReadable(fd, g_waitSeconds) == 1) {
            (void)readAll(fd, answer, sizeof answer);
        }
    }
    kill(getpid(), SIGSTOP);
    errno = savedErrno;
}
