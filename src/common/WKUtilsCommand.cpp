// Running commands, switching identities and fixed-length descriptor I/O.
#include <fcntl.h>
#include <grp.h>
#include <limits.h>
#include <poll.h>
#include <pwd.h>
#include <sys/select.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <vector>

#include "batchlib/base/confServices.h"
#include "common/WKChildStart.h"
#include "common/WKException.h"
#include "common/WKExternalCommandRunner.h"
#include "common/WKSettings.h"
#include "common/WKUtils.h"
#include "common/logMessage.h"

namespace {

const char* const kSource = "WKUtils";

// The catalogue look-up may touch errno; "%m" must name the failed call's error.
void logSyscallFailure(const char* operation, int line, const std::string& call) {
    int saved = errno;
    WKI18NMsg msg(26015, 3);
    msg << line << call;
    std::string text = msg.getText();
    errno = saved;
    logMessage(kSource, 3, "%s: %s: %m", operation, text.c_str());
}

// A command past its time-out has had its group killed; the child itself is
// killed too (it may have left the group) and then waited for, so that no
// zombie is left in the process table for every time-out.
void reapTimedOut(pid_t child) {
    kill(child, SIGKILL);
    while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
}

// Whether the child has ended within the seconds (no limit below 0). It is
// left unreaped: while it is a zombie, neither its id nor its group's can go
// to another process before the group is killed.
bool awaitExit(pid_t child, long seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    for (;;) {
        siginfo_t info{};
        int options = WEXITED | WNOWAIT | (seconds >= 0 ? WNOHANG : 0);
        if (waitid(P_PID, static_cast<id_t>(child), &info, options) < 0) {
            if (errno == EINTR) {
                continue;
            }
            // Not a child to wait for: the reap that follows says so.
            return true;
        }
        if (info.si_pid == child) {
            return true;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        usleep(10000);
    }
}

// The inherited environment with the given entries in place of those of
// the same names.
std::vector<std::string> childEnvironment(const std::vector<std::string>& given) {
    std::vector<std::string> entries;
    if (given.empty()) {
        return entries;
    }
    auto nameOf = [](const std::string& entry) { return entry.substr(0, entry.find('=')); };
    std::set<std::string> names;
    for (const std::string& entry : given) {
        names.insert(nameOf(entry));
    }
    for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
        std::string entry(*e);
        if (names.count(nameOf(entry)) == 0) {
            entries.push_back(entry);
        }
    }
    entries.insert(entries.end(), given.begin(), given.end());
    return entries;
}

}  // namespace

int commandTimeoutSetting(const WKIntSetting& setting) {
    // Read whole: a text with anything beside the digits keeps the default.
    std::string text;
    int value = 0;
    if (setting.readText(text) && WKUtils::parseInt(text, value) && value >= 0) {
        return value;
    }
    return setting.defaultValue();
}

int getCommandOutputArgs(const std::string& command, std::string& output, int timeoutSeconds,
                         int maxLength, bool external, bool splitCommand,
                         const std::vector<std::string>& arguments,
                         const std::vector<std::string>& environment) {
    static const char* const kFn = "getCommandOutput";
    logMessage(kSource, 8, "%s : Entered", kFn);
    output.clear();

    std::list<std::string> words;
    if (splitCommand) {
        WKUtils::splitArguments(words, command);
    } else {
        words.push_back(command);
        for (const std::string& a : arguments) {
            words.push_back(a);
        }
    }

    if (external) {
        auto it = words.begin();
        std::string line = it != words.end() ? *it++ : std::string();
        std::string user = it != words.end() ? *it : std::string();
        int rc = WKExternalCommandRunner::run(line, output, timeoutSeconds, maxLength, user);
        logMessage(kSource, 8, "%s : use EExec Ended, return code is %d", kFn, rc);
        return rc;
    }
    if (words.empty()) {
        words.push_back(std::string());
    }
    char** argv = WKUtils::toArgv(words);
    if (argv == nullptr) {
        logSyscallFailure(kFn, __LINE__, "malloc()");
        return 103;
    }
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        logSyscallFailure(kFn, __LINE__, "pipe()");
        WKUtils::freeArgv(argv);
        return 103;
    }
    // The command leads a group of its own (killed whole at the end), with the
    // pipe as its standard output and error.
    WKChildStart start;
    start.newSession();
    start.closeDescriptor(fds[0]);
    start.placeDescriptor(fds[1], STDOUT_FILENO);
    start.placeDescriptor(fds[1], STDERR_FILENO);
    pid_t child = -1;
    std::vector<std::string> entries = childEnvironment(environment);
    std::vector<char*> envp;
    envp.reserve(entries.size() + 1);
    for (std::string& entry : entries) {
        envp.push_back(entry.data());
    }
    envp.push_back(nullptr);
    const int failure =
        start.start(child, argv[0], argv, environment.empty() ? environ : envp.data());
    WKUtils::freeArgv(argv);
    close(fds[1]);
    if (failure != 0) {
        close(fds[0]);
        if (failure == EAGAIN || failure == ENOMEM) {
            errno = failure;
            logSyscallFailure(kFn, __LINE__, "fork()");
            return 103;
        }
        // A command that cannot be executed ends as a shell's would.
        logMessage(kSource, 8, "%s : Ended", kFn);
        return 127;
    }

    int result = 0;
    long remaining = timeoutSeconds;
    time_t lastLook = time(nullptr);
    for (;;) {
        time_t now = time(nullptr);
        remaining -= static_cast<long>(now - lastLook);
        lastLook = now;
        if (remaining < 0) {
            remaining = 0;
        }
        int waitMs = -1;
        if (timeoutSeconds >= 1) {
            waitMs = remaining > INT_MAX / 1000 ? INT_MAX : static_cast<int>(remaining * 1000);
        }
        // A signal (the daemon's SIGCHLD handler, say) must not cut the output
        // short: the wait goes on through interruptions.
        int rc = WKUtils::waitReadable(fds[0], waitMs);
        if (rc < 0) {
            break;
        }
        if (rc == 0) {
            result = 102;
            break;
        }
        char buffer[1024];
        ssize_t n = read(fds[0], buffer, 1023);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        buffer[n] = '\0';
        // Output beyond the maximum is read and dropped, so the command never
        // blocks on a full pipe and runs to its end.
        if (maxLength < 1 || output.size() < static_cast<size_t>(maxLength)) {
            output.append(buffer, strlen(buffer));
        }
    }
    if (maxLength >= 1 && output.size() > static_cast<size_t>(maxLength)) {
        output.resize(static_cast<size_t>(maxLength));
    }
    close(fds[0]);
    // The end of the output is not the end of the command: one that closes
    // its output just before it exits would be killed in between and taken
    // for ended on a signal. Its exit is awaited first, within what is left
    // of the time-out; past it, it has timed out like any other.
    if (result != 102) {
        long left = -1;
        if (timeoutSeconds >= 1) {
            left = remaining - static_cast<long>(time(nullptr) - lastLook);
            left = left < 0 ? 0 : left;
        }
        if (!awaitExit(child, left)) {
            result = 102;
        }
    }
    // The child led its own group: nothing it started may outlive it.
    if (kill_r(child) != 0) {
        logMessage(kSource, 8, "%s: kill_r of group %d failed", kFn, static_cast<int>(child));
    }
    if (result == 102) {
        reapTimedOut(child);
    } else {
        int status = 0;
        pid_t w;
        while ((w = waitpid(child, &status, 0)) < 0 && errno == EINTR) {
        }
        if (w == child && WIFEXITED(status)) {
            result = WEXITSTATUS(status);
        } else {
            result = -1;
        }
    }
    logMessage(kSource, 8, "%s : Ended", kFn);
    return result;
}

int getCommandOutput(const std::string& command, std::string& output, int timeoutSeconds,
                     int maxLength, bool external, bool splitCommand, ...) {
    std::vector<std::string> arguments;
    va_list args;
    va_start(args, splitCommand);
    while (const char* a = va_arg(args, const char*)) {
        arguments.push_back(a);
    }
    va_end(args);
    return getCommandOutputArgs(command, output, timeoutSeconds, maxLength, external, splitCommand,
                                arguments);
}

std::string findOnPath(const std::string& name) {
    std::string path;
    std::list<std::string> dirs;
    if (WKEnvironment::PATH.read(path)) {
        WKUtils::splitAtChar(path, ':', dirs);
    }
    for (const std::string& dir : dirs) {
        if (dir.empty() || dir[0] != '/') {
            continue;
        }
        std::string candidate = dir + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
    }
    return std::string();
}

bool getCommandOutput(const std::string& program, const char* arg1, const char* arg2,
                      const char* failureMarker, std::string& output, bool external) {
    static const char* const kFn = "getCommandOutput";
    logMessage(kSource, 8, "%s : Entered", kFn);
    output.clear();
    int timeout = commandTimeoutSetting(WKSettings::QN_VYR_COMMAND_TIMEOUT);
    std::vector<std::string> arguments;
    if (arg1 != nullptr) {
        arguments.push_back(arg1);
        if (arg2 != nullptr) {
            arguments.push_back(arg2);
        }
    }
    int rc = getCommandOutputArgs(program, output, timeout, 0, external, false, arguments);
    if (rc == 103) {
        throw WKCommonException(1, 3);
    }
    if (rc == 102) {
        logMessage(kSource, 8, "%s: Command <%s> time out, the time out value is %d.", kFn,
                   program.c_str(), timeout);
        return false;
    }
    if (rc == 101 || rc == 107 || rc == 120) {
        return false;
    }
    std::string firstLine = output.substr(0, output.find_first_of("\r\n"));
    if (firstLine.find("Failed") != std::string::npos ||
        (failureMarker != nullptr && output.find(failureMarker) != std::string::npos)) {
        return false;
    }
    logMessage(kSource, 8, "%s : Ended", kFn);
    return true;
}

void setUids(const std::string& user, int mode, bool withGroups) {
    static const char* const kFn = "setUids";
    if (geteuid() != 0) {
        return;
    }
    logMessage(kSource, 7, "%s Setting uid and gid to root", kFn);
    if (setuid(0) != 0 || setgid(0) != 0) {
        logSyscallFailure(kFn, __LINE__, "setuid(0) or setgid(0)");
        throw WKCommonException(12, 3);
    }
    std::vector<char> buffer;
    struct passwd entry {};
    if (!WKUtils::lookupPassword(user, entry, buffer)) {
        logSyscallFailure(kFn, __LINE__, "getpwnam(" + user + ")");
        throw WKCommonException(12, 3);
    }
    const struct passwd* found = &entry;
    if (withGroups) {
        logMessage(kSource, 7, "%s: setting supplementary groups", kFn);
        long maxGroups = sysconf(_SC_NGROUPS_MAX);
        std::vector<gid_t> current(static_cast<size_t>(maxGroups + 1));
        int n = getgroups(static_cast<int>(current.size()), current.data());
        std::set<gid_t> merged;
        for (int i = 0; i < n; ++i) {
            merged.insert(current[static_cast<size_t>(i)]);
        }
        int count = 0;
        getgrouplist(found->pw_name, found->pw_gid, nullptr, &count);
        std::vector<gid_t> users(static_cast<size_t>(count > 0 ? count : 1));
        if (getgrouplist(found->pw_name, found->pw_gid, users.data(), &count) >= 0) {
            for (int i = 0; i < count; ++i) {
                merged.insert(users[static_cast<size_t>(i)]);
            }
        }
        if (static_cast<long>(merged.size()) > maxGroups) {
            logMessage(kSource, 7, "%s: number of groups %d exceed NGROUPS_MAX", kFn,
                       static_cast<int>(merged.size()));
            throw WKCommonException(12, 3);
        }
        std::vector<gid_t> all(merged.begin(), merged.end());
        if (setgroups(all.size(), all.data()) != 0) {
            logMessage(kSource, 6, "%s: Failed to set supplementary groups", kFn);
        } else {
            logMessage(kSource, 7, "%s: Set supplementary groups OK", kFn);
        }
    }
    logMessage(kSource, 7, "%s: Setting euid to [%d], egid to [%d] - [%s]", kFn,
               static_cast<int>(found->pw_uid), static_cast<int>(found->pw_gid), found->pw_name);
    if (mode == 1) {
        if (setegid(found->pw_gid) != 0 || seteuid(found->pw_uid) != 0) {
            int saved = errno;
            std::string text = WKI18NMsg(26029, 4).getText();
            errno = saved;
            logMessage(kSource, 4, "%s: %s: %m", kFn, text.c_str());
            throw WKCommonException(12, 3);
        }
    } else if (setgid(found->pw_gid) != 0 || setuid(found->pw_uid) != 0) {
        logSyscallFailure(kFn, __LINE__, "setgid() or setuid()");
        throw WKCommonException(12, 3);
    }
}

int kill_r(pid_t group) {
    if (group <= 0) {
        return -1;
    }
    char command[256];
    snprintf(command, sizeof command, "kill -9 -%d", static_cast<int>(group));
    char shell[] = "/bin/sh";
    char name[] = "sh";
    char dashC[] = "-c";
    char* const argv[] = {name, dashC, command, nullptr};
    WKChildStart start;
    // Regains root when only the effective identity was switched; a daemon
    // that is not root still reaches the groups of its own user.
    if (getuid() == 0) {
        start.realIds();
    }
    pid_t child = -1;
    const int failure = start.start(child, shell, argv, environ);
    if (failure != 0) {
        errno = failure;
        logSyscallFailure("kill_r", __LINE__, "fork()");
        return -1;
    }
    int status = 0;
    pid_t w;
    while ((w = waitpid(child, &status, 0)) < 0 && errno == EINTR) {
    }
    return (w == child && WIFEXITED(status) && WEXITSTATUS(status) == 0) ? 0 : -1;
}

int WKUtils::b_write_fix(int fd, const void* bytes, int length) {
    const char* p = static_cast<const char*>(bytes);
    int done = 0;
    for (int attempt = 0; attempt < 3000 && done < length; ++attempt) {
        ssize_t n = write(fd, p + done, static_cast<size_t>(length - done));
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return -1;
        }
        done += static_cast<int>(n);
    }
    return done == length ? length : -1;
}

int WKUtils::b_read_fix(int fd, void* buffer, int length) {
    char* p = static_cast<char*>(buffer);
    int done = 0;
    int limit = length >= 3072001 ? 300000 : 3000;
    for (int attempt = 0; attempt < limit && done < length; ++attempt) {
        ssize_t n = read(fd, p + done, static_cast<size_t>(length - done));
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return -1;
        }
        if (n == 0) {
            errno = ECONNRESET;
            return -1;
        }
        done += static_cast<int>(n);
    }
    return done == length ? length : -1;
}

int WKUtils::nb_read_fix(int fd, void* buffer, int length) {
    logMessage(kSource, 8, "nb_read_fix: Entering this routine...");
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::seconds(120);
    char* p = static_cast<char*>(buffer);
    int done = 0;
    while (done < length) {
        ssize_t n = read(fd, p + done, static_cast<size_t>(length - done));
        if (n > 0) {
            done += static_cast<int>(n);
            continue;
        }
        if (n == 0) {
            errno = ECONNRESET;
            return -1;
        }
        if (errno != EAGAIN && errno != EINTR) {
            return -1;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
            errno = ETIMEDOUT;
            return -1;
        }
        // Sleeps until the companion answers, hangs up or fails: poll reports
        // the end of the pipe and its errors whatever it is asked for, and the
        // read that follows turns them into the routine's result.
        if (waitReadable(fd, static_cast<int>(left)) < 0) {
            return -1;
        }
    }
    return length;
}

int WKUtils::waitReadable(int fd, int timeoutMs) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    for (;;) {
        int wait = -1;
        if (timeoutMs >= 0) {
            auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now())
                    .count();
            wait = left > 0 ? static_cast<int>(left) : 0;
        }
        // poll rather than select: the daemon's descriptors run past FD_SETSIZE.
        struct pollfd readable {};
        readable.fd = fd;
        readable.events = POLLIN;
        int rc = poll(&readable, 1, wait);
        if (rc > 0) {
            return 1;
        }
        if (rc == 0) {
            return 0;
        }
        if (errno != EINTR) {
            return -1;
        }
    }
}

bool WKUtils::getHostName(std::string& name) {
    char host[128];
    memset(host, 0, sizeof host);
    if (gethostname(host, sizeof host - 1) != 0) {
        return false;
    }
    name = host;
    return true;
}

bool WKUtils::lookupPassword(const std::string& user, struct passwd& entry,
                             std::vector<char>& buffer) {
    if (buffer.size() < 512) {
        buffer.resize(512);
    }
    struct passwd* found = nullptr;
    int rc;
    while ((rc = getpwnam_r(user.c_str(), &entry, buffer.data(), buffer.size(), &found)) ==
           ERANGE) {
        buffer.assign(buffer.size() + 512, '\0');
    }
    return rc == 0 && found != nullptr;
}

void WKUtils::setNonBlocking(int fd) {
    fcntl(fd, F_SETFL, O_NONBLOCK);
}

void WKUtils::sleepMillis(int milliseconds) {
    sleepMs_(milliseconds);
}

long WKUtils::gettid() {
    return static_cast<long>(syscall(SYS_gettid));
}

char** WKUtils::toArgv(const std::list<std::string>& words) {
    char** argv = static_cast<char**>(calloc(words.size() + 1, sizeof(char*)));
    if (argv == nullptr) {
        return nullptr;
    }
    size_t i = 0;
    for (const std::string& w : words) {
        argv[i] = strdup(w.c_str());
        if (argv[i] == nullptr) {
            freeArgv(argv);
            return nullptr;
        }
        ++i;
    }
    return argv;
}

void WKUtils::freeArgv(char** argv) {
    if (argv == nullptr) {
        return;
    }
    for (char** p = argv; *p != nullptr; ++p) {
        free(*p);
    }
    free(argv);
}
