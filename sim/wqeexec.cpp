// Stand-in for the external execution program. Started by the daemon without
// arguments, it reads requests from standard input for as long as it lives:
// a command line, a user line (each ended by a line feed), the time-out in
// seconds and the output limit in bytes (each a 4-byte integer in the host's
// order). It runs the command through /bin/sh as that user (as itself when it
// is not root, or when the user line is empty), in a process group of its own
// and, for an account other than root, in that account's login environment,
// and answers on standard output:
//   '0', the command's wait status, the output's length and the output
//        (standard output and standard error together);
//   '1' when the command could not be forked;
//   '2' when it could not be waited for, '4' when it could not be killed.
// A time-out or a limit of 0 means none. A command still running at its
// time-out is killed with its group.
//
// Driven by the environment it inherits from the daemon:
//   WK_SIM_WQEEXEC_RECORD  a file that gets one line per start and per request
//                          ("wqeexec start pid=<pid>", "run user=<user>
//                          command=<command>").
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "StandInIO.h"
#include "StandInLogin.h"

namespace {

void record(const std::string& line) {
    standin::record("WK_SIM_WQEEXEC_RECORD", line);
}

bool writeAll(const void* data, size_t length) {
    const char* p = static_cast<const char*>(data);
    while (length > 0) {
        ssize_t n = write(STDOUT_FILENO, p, length);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        p += n;
        length -= static_cast<size_t>(n);
    }
    return true;
}

bool readInt(int32_t& value) {
    std::string bytes;
    if (!standin::readBytes(bytes, sizeof value)) {
        return false;
    }
    memcpy(&value, bytes.data(), sizeof value);
    return true;
}

// The user's ids, looked up before the fork: the child only switches.
struct Identity {
    bool switchUser = false;
    bool known = true;
    uid_t uid = 0;
    gid_t gid = 0;
    std::string name;
    std::string home;
    std::string shell;
};

Identity identityOf(const std::string& user) {
    Identity identity;
    if (geteuid() != 0 || user.empty()) {
        return identity;
    }
    identity.switchUser = true;
    struct passwd* entry = getpwnam(user.c_str());
    if (entry == nullptr) {
        identity.known = false;
        return identity;
    }
    identity.uid = entry->pw_uid;
    identity.gid = entry->pw_gid;
    identity.name = entry->pw_name;
    identity.home = entry->pw_dir != nullptr ? entry->pw_dir : "/";
    identity.shell = entry->pw_shell != nullptr ? entry->pw_shell : "";
    return identity;
}

[[noreturn]] void runChild(const std::string& command, const Identity& identity, int output) {
    setsid();
    int none = open("/dev/null", O_RDONLY);
    if (none >= 0) {
        dup2(none, STDIN_FILENO);
    }
    dup2(output, STDOUT_FILENO);
    dup2(output, STDERR_FILENO);
    if (identity.switchUser) {
        // Never run a command as root for a user who does not exist.
        if (!identity.known) {
            static const char kUnknown[] = "wqeexec: no such user\n";
            (void)!write(STDERR_FILENO, kUnknown, sizeof kUnknown - 1);
            _exit(127);
        }
        if (initgroups(identity.name.c_str(), identity.gid) != 0 || setgid(identity.gid) != 0 ||
            setuid(identity.uid) != 0) {
            _exit(127);
        }
        // Another account's command starts from that account's login, not
        // from the daemon's environment, which this program inherits.
        if (identity.uid != 0 &&
            !standin::startLoginEnvironment(identity.name.c_str(), identity.home.c_str(),
                                            identity.shell.c_str())) {
            _exit(127);
        }
    }
    execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    _exit(127);
}

// Collects the output until the command's end (or its time-out) and waits for
// it. The reply's status character.
char collect(pid_t child, int fd, int32_t timeOut, int32_t maxOutput, std::string& output,
             int& status) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::seconds(timeOut);
    bool ended = false;
    bool timedOut = false;
    fcntl(fd, F_SETFL, O_NONBLOCK);
    for (;;) {
        char buffer[4096];
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n > 0) {
            size_t keep = static_cast<size_t>(n);
            if (maxOutput > 0) {
                size_t room = static_cast<size_t>(maxOutput) > output.size()
                                  ? static_cast<size_t>(maxOutput) - output.size()
                                  : 0;
                keep = std::min(keep, room);
            }
            output.append(buffer, keep);
            continue;
        }
        if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
            break;
        }
        // Once the command has ended, what it left in the pipe is all there is,
        // even if something it started still holds the pipe open.
        if (ended) {
            break;
        }
        if (waitpid(child, &status, WNOHANG) == child) {
            ended = true;
            continue;
        }
        int wait = 100;
        if (timeOut > 0) {
            auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now())
                    .count();
            if (left <= 0) {
                timedOut = true;
                break;
            }
            wait = static_cast<int>(std::min<long long>(left, wait));
        }
        struct pollfd readable {};
        readable.fd = fd;
        readable.events = POLLIN;
        poll(&readable, 1, wait);
    }
    if (timedOut && kill(-child, SIGKILL) != 0 && errno != ESRCH) {
        return '4';
    }
    if (!ended) {
        pid_t rc;
        while ((rc = waitpid(child, &status, 0)) < 0 && errno == EINTR) {
        }
        if (rc != child) {
            return '2';
        }
    }
    return '0';
}

bool serve(const std::string& command, const std::string& user, int32_t timeOut,
           int32_t maxOutput) {
    record("run user=" + user + " command=" + command);
    Identity identity = identityOf(user);
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) {
        return writeAll("1", 1);
    }
    pid_t child = fork();
    if (child < 0) {
        close(pipeFds[0]);
        close(pipeFds[1]);
        return writeAll("1", 1);
    }
    if (child == 0) {
        close(pipeFds[0]);
        runChild(command, identity, pipeFds[1]);
    }
    close(pipeFds[1]);
    std::string output;
    int status = 0;
    char answer = collect(child, pipeFds[0], timeOut, maxOutput, output, status);
    close(pipeFds[0]);
    if (answer != '0') {
        return writeAll(&answer, 1);
    }
    int32_t fields[2] = {status, static_cast<int32_t>(output.size())};
    return writeAll(&answer, 1) && writeAll(fields, sizeof fields) &&
           writeAll(output.data(), output.size());
}

}  // namespace

int main() {
    // The daemon's answers come through the pipe; a daemon that went away ends
    // this program at its next read.
    signal(SIGPIPE, SIG_IGN);
    record("wqeexec start pid=" + std::to_string(getpid()));
    for (;;) {
        std::string command;
        std::string user;
        int32_t timeOut = 0;
        int32_t maxOutput = 0;
        if (!standin::readLine(command) || !standin::readLine(user) || !readInt(timeOut) ||
            !readInt(maxOutput)) {
            return 0;
        }
        if (!serve(command, user, timeOut, maxOutput)) {
            return 1;
        }
    }
}
