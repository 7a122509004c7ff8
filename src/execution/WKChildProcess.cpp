#include "execution/WKChildProcess.h"

#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

extern char** environ;

namespace {

int openProcessDescriptor(pid_t pid) {
#ifdef SYS_pidfd_open
    return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
#else
    (void)pid;
    errno = ENOSYS;
    return -1;
#endif
}

}  // namespace

pid_t WKChildProcess::spawn(const std::vector<std::string>& argv, bool asRoot, bool newGroup,
                            int execFailure) {
    // Everything the child needs is made before the fork: a child of a
    // threaded process may not allocate.
    std::vector<char*> words;
    words.reserve(argv.size() + 1);
    for (const std::string& word : argv) {
        words.push_back(const_cast<char*>(word.c_str()));
    }
    words.push_back(nullptr);
    if (argv.empty()) {
        errno = EINVAL;
        return -1;
    }
    pid_t child = fork();
    if (child != 0) {
        return child;
    }
    if (asRoot && setuid(0) != 0) {
        _exit(kNoRootIdentity);
    }
    if (newGroup) {
        (void)setsid();
    }
    // The daemon's threads block the signals its signal thread waits for,
    // and it ignores some: a job must start with none of that.
    sigset_t none;
    sigemptyset(&none);
    (void)sigprocmask(SIG_SETMASK, &none, nullptr);
    for (int sig : {SIGPIPE, SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2, SIGCHLD}) {
        (void)signal(sig, SIG_DFL);
    }
    execve(words[0], words.data(), environ);
    if (execFailure == kExecFailureByCause) {
        _exit(errno == EAGAIN || errno == EINTR ? 102 : 104);
    }
    _exit(execFailure);
}

int WKChildProcess::wait(pid_t pid, int seconds, int& status) {
    if (seconds < 0) {
        for (;;) {
            pid_t w = waitpid(pid, &status, 0);
            if (w == pid) {
                return kEnded;
            }
            if (w < 0 && errno != EINTR) {
                return kFailed;
            }
        }
    }
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::seconds(seconds);
    const int fd = openProcessDescriptor(pid);
    for (;;) {
        pid_t w = waitpid(pid, &status, WNOHANG);
        if (w == pid) {
            if (fd >= 0) {
                close(fd);
            }
            return kEnded;
        }
        if (w < 0 && errno != EINTR) {
            int saved = errno;
            if (fd >= 0) {
                close(fd);
            }
            errno = saved;
            return kFailed;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            if (fd >= 0) {
                close(fd);
            }
            return kTimedOut;
        }
        if (fd >= 0) {
            // Readable once the child has ended.
            struct pollfd p {};
            p.fd = fd;
            p.events = POLLIN;
            (void)poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 1 << 30)));
        } else {
            std::this_thread::sleep_for(std::min(left, std::chrono::milliseconds(20)));
        }
    }
}

void WKChildProcess::reap(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}
