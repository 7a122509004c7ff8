#include "execution/WKChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <thread>

#include "common/WKChildStart.h"
#include "common/logMessage.h"

extern char** environ;

namespace {

const char* const kSource = "WKChildProcess";
const char* const kFn = "WKChildProcess::spawn";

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

namespace {

// The signals the daemon catches or ignores that a program must find at
// their default.
constexpr int kDefaultSignals[] = {SIGPIPE, SIGHUP,  SIGINT,  SIGQUIT,
                                   SIGTERM, SIGUSR1, SIGUSR2, SIGCHLD};

std::vector<char*> wordsOf(const std::vector<std::string>& argv) {
    std::vector<char*> words;
    words.reserve(argv.size() + 1);
    for (const std::string& word : argv) {
        words.push_back(const_cast<char*>(word.c_str()));
    }
    words.push_back(nullptr);
    return words;
}

// Starts the program as the child the daemon's callers expect: an empty
// signal mask, the daemon's signals at their default, a session of its own
// when asked, the environment given (the daemon's when null). 0 and the pid,
// or the error number.
int startChild(const std::vector<std::string>& argv, bool newGroup, pid_t& pid,
               const char* program = nullptr, char* const* envp = nullptr) {
    WKChildStart start;
    if (newGroup) {
        start.newSession();
    }
    for (int sig : kDefaultSignals) {
        start.defaultSignal(sig);
    }
    std::vector<char*> words = wordsOf(argv);
    return start.start(pid, program != nullptr ? program : words[0], words.data(),
                       envp != nullptr ? envp : environ);
}

bool isExecutable(const std::string& path) {
    struct stat st {};
    return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
           access(path.c_str(), X_OK) == 0;
}

struct Launcher {
    std::string path;
    // What the launcher is started from. A thread switched to a job's user
    // starts it with that user's ids, and that user may not be able to enter
    // the folder the daemon was installed in; a descriptor opened while the
    // process still had root's ids reaches the program through /proc without
    // walking the folders again.
    std::string program;
};

Launcher findLauncher() {
    Launcher found;
    char self[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n > 0) {
        self[n] = '\0';
        std::string beside(self);
        beside = beside.substr(0, beside.rfind('/') + 1) + "wklaunch";
        if (isExecutable(beside)) {
            found.path = beside;
        }
    }
#ifdef WK_LAUNCHER_BUILD_PATH
    if (found.path.empty() && isExecutable(WK_LAUNCHER_BUILD_PATH)) {
        found.path = WK_LAUNCHER_BUILD_PATH;
    }
#endif
    found.program = found.path;
    if (!found.path.empty()) {
        // Kept for the life of the process; close-on-exec still lets the
        // kernel run a binary through it.
        const int fd = open(found.path.c_str(), O_PATH | O_CLOEXEC);
        if (fd >= 0) {
            found.program = "/proc/self/fd/" + std::to_string(fd);
        }
    }
    return found;
}

const Launcher& theLauncher() {
    static const Launcher found = findLauncher();
    return found;
}

// Found while the program starts, before any thread takes another user's ids.
[[maybe_unused]] const bool kLauncherFoundAtStart = (theLauncher(), true);

// Whether the calling thread already is root in every one of its user ids.
// The ids are the thread's own (a thread may have switched away from root
// while the others have not), and a child started from this thread begins
// with them: becoming root through the launcher would change nothing, and
// costs a program start per job.
bool threadIsRoot() {
    uid_t real = 1;
    uid_t effective = 1;
    uid_t saved = 1;
    if (getresuid(&real, &effective, &saved) != 0 || real != 0 || effective != 0 || saved != 0) {
        return false;
    }
    // An id that is no user leaves the file-system id as it is and answers it.
    return setfsuid(static_cast<uid_t>(-1)) == 0;
}

}  // namespace

const std::string& WKChildProcess::launcherPath() {
    return theLauncher().path;
}

pid_t WKChildProcess::spawn(const std::vector<std::string>& argv, bool asRoot, bool newGroup,
                            int execFailure) {
    return spawn(argv, asRoot ? Root::kMust : Root::kNo, newGroup, execFailure);
}

pid_t WKChildProcess::spawn(const std::vector<std::string>& argv, Root root, bool newGroup,
                            int execFailure) {
    return spawn(argv, root, newGroup, execFailure, {});
}

pid_t WKChildProcess::spawn(const std::vector<std::string>& argv, Root root, bool newGroup,
                            int execFailure, const std::vector<std::string>& environment) {
    if (argv.empty()) {
        errno = EINVAL;
        return -1;
    }
    // The launcher passes the environment on to the program it starts.
    std::vector<char*> entries = wordsOf(environment);
    char* const* envp = environment.empty() ? nullptr : entries.data();
    const std::string& launcher = launcherPath();
    pid_t pid = -1;
    int rc = 0;
    if (root != Root::kNo && !threadIsRoot()) {
        if (launcher.empty()) {
            logMessage(kSource, 3, "%s: wklaunch is missing beside the daemon", kFn);
            errno = ENOENT;
            return -1;
        }
        std::vector<std::string> words = {
            launcher, "run", root == Root::kMust ? "root" : "try-root",
            execFailure == kExecFailureByCause ? "cause" : std::to_string(execFailure)};
        words.insert(words.end(), argv.begin(), argv.end());
        rc = startChild(words, newGroup, pid, theLauncher().program.c_str(), envp);
    } else {
        rc = startChild(argv, newGroup, pid, nullptr, envp);
        if (rc != 0 && !launcher.empty()) {
            // The program could not be executed: the caller gets a child
            // that ends as such a child always has, with the failure status.
            const int status = execFailure != kExecFailureByCause ? execFailure
                               : rc == EAGAIN || rc == EINTR      ? 102
                                                                  : 104;
            rc = startChild({launcher, "exit", std::to_string(status)}, newGroup, pid,
                            theLauncher().program.c_str());
        }
    }
    if (rc != 0) {
        errno = rc;
        return -1;
    }
    return pid;
}

int WKChildProcess::makeDirectoriesAs(uid_t uid, gid_t gid, const std::vector<std::string>& paths) {
    const std::string& launcher = launcherPath();
    if (launcher.empty()) {
        logMessage(kSource, 3, "%s: wklaunch is missing beside the daemon", kFn);
        return ENOENT;
    }
    std::vector<std::string> words = {launcher, "mkdir", std::to_string(uid), std::to_string(gid)};
    words.insert(words.end(), paths.begin(), paths.end());
    pid_t pid = -1;
    int rc = startChild(words, false, pid, theLauncher().program.c_str());
    if (rc != 0) {
        return rc;
    }
    int status = 0;
    if (wait(pid, -1, status) != kEnded) {
        return errno != 0 ? errno : EIO;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : EIO;
}

int WKChildProcess::wait(pid_t pid, int seconds, int& status) {
    return wait(pid, seconds, status, -1);
}

int WKChildProcess::wait(pid_t pid, int seconds, int& status, int stopFd) {
    if (seconds < 0 && stopFd < 0) {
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
    const bool limited = seconds >= 0;
    const auto deadline = Clock::now() + std::chrono::seconds(limited ? seconds : 0);
    // Closed on every way out.
    struct Descriptor {
        int fd;
        ~Descriptor() {
            if (fd >= 0) {
                close(fd);
            }
        }
    } process{openProcessDescriptor(pid)};
    for (;;) {
        pid_t w = waitpid(pid, &status, WNOHANG);
        if (w == pid) {
            return kEnded;
        }
        if (w < 0 && errno != EINTR) {
            return kFailed;
        }
        long long left = INT_MAX;
        if (limited) {
            left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now())
                       .count();
            if (left <= 0) {
                return kTimedOut;
            }
        }
        // The child's descriptor is readable once it has ended, the stop
        // descriptor once the wait is to be given up; without the former a
        // short poll stands in.
        struct pollfd p[2] = {};
        nfds_t count = 0;
        if (process.fd >= 0) {
            p[count].fd = process.fd;
            p[count++].events = POLLIN;
        } else {
            left = std::min(left, 20LL);
        }
        const nfds_t stopAt = count;
        if (stopFd >= 0) {
            p[count].fd = stopFd;
            p[count++].events = POLLIN;
        }
        const int timeout = static_cast<int>(std::min<long long>(left, 1 << 30));
        if (count == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(timeout));
            continue;
        }
        if (poll(p, count, timeout) > 0 && stopFd >= 0 && (p[stopAt].revents & POLLIN) != 0) {
            // Still running, unless it ended meanwhile.
            return waitpid(pid, &status, WNOHANG) == pid ? kEnded : kStopped;
        }
    }
}

void WKChildProcess::reap(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}
