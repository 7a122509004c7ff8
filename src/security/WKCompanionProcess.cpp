#include "security/WKCompanionProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "common/WKChildStart.h"
#include "common/WKException.h"
#include "common/WKSettings.h"
#include "common/WKUtils.h"
#include "common/logMessage.h"

extern char** environ;

namespace {

// The catalogue look-up may touch errno; "%m" must name the failed call's error.
void logSystemCallFailure(const char* source, const char* operation, int line,
                          const std::string& call) {
    int saved = errno;
    WKI18NMsg msg(26015, 3);
    msg << line << call;
    std::string text = msg.getText();
    errno = saved;
    logMessage(source, 3, "%s: %s: %m", operation, text.c_str());
}

void closeIfOpen(int& fd) {
    if (fd >= 0) {
        close(fd);
        fd = -1;
    }
}

// A program that has gone away turns a write to its pipe into SIGPIPE; that
// must not end the daemon (nor a test), whatever the process's disposition.
// The signal is held back for this thread while it writes, and one that the
// write raised is taken off again before the mask is restored. The daemon
// ignores the signal: there a write needs no hold, and the three calls the
// hold costs are spared on every request that is verified.
class SigpipeHold final {
  public:
    SigpipeHold() {
        struct sigaction current {};
        if (sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) {
            return;
        }
        m_held = true;
        sigemptyset(&m_pipe);
        sigaddset(&m_pipe, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &m_pipe, &m_saved);
    }
    ~SigpipeHold() {
        if (!m_held) {
            return;
        }
        sigset_t pending;
        sigemptyset(&pending);
        if (sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1 &&
            sigismember(&m_saved, SIGPIPE) == 0) {
            const struct timespec none {};
            while (sigtimedwait(&m_pipe, nullptr, &none) < 0 && errno == EINTR) {
            }
        }
        pthread_sigmask(SIG_SETMASK, &m_saved, nullptr);
    }
    SigpipeHold(const SigpipeHold&) = delete;
    SigpipeHold& operator=(const SigpipeHold&) = delete;

  private:
    bool m_held = false;
    sigset_t m_pipe;
    sigset_t m_saved;
};

// The argument and environment vectors of the program, built before the start:
// the daemon's environment with the given assignments in place of its own.
struct ChildImage {
    std::vector<std::string> argumentTexts;
    std::vector<std::string> environmentTexts;
    std::vector<char*> argv;
    std::vector<char*> envp;

    ChildImage(const std::vector<std::string>& arguments,
               const std::vector<std::string>& environment)
        : argumentTexts(arguments) {
        for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
            std::string entry(*e);
            std::string name = entry.substr(0, entry.find('='));
            bool replaced = false;
            for (const std::string& own : environment) {
                if (own.compare(0, name.size() + 1, name + "=") == 0) {
                    replaced = true;
                    break;
                }
            }
            if (!replaced) {
                environmentTexts.push_back(entry);
            }
        }
        environmentTexts.insert(environmentTexts.end(), environment.begin(), environment.end());
        for (std::string& a : argumentTexts) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        for (std::string& e : environmentTexts) {
            envp.push_back(e.data());
        }
        envp.push_back(nullptr);
    }
};

// The program's ends of the pipes go on its standard input and output, and
// every descriptor from 3 up is closed; an end that the daemon got on a
// standard descriptor (one it had closed) is moved up first, so that placing
// one end cannot overwrite the other. False, with errno, when no descriptor
// is left.
bool moveAboveStandard(int& fd) {
    if (fd > STDERR_FILENO) {
        return true;
    }
    int moved = fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    if (moved < 0) {
        return false;
    }
    close(fd);
    fd = moved;
    return true;
}

}  // namespace

WKCompanionProcess::~WKCompanionProcess() {
    collect("", false);
    closeDaemonEnds();
}

void WKCompanionProcess::closeDaemonEnds() {
    closeIfOpen(m_requestWrite);
    closeIfOpen(m_answerRead);
}

void WKCompanionProcess::disconnect() {
    closeDaemonEnds();
    m_connected = false;
}

bool WKCompanionProcess::serverDirectory(const char* operation, std::string& dir) const {
    if (WKEnvironment::QN_SERVERDIR.read(dir)) {
        return true;
    }
    if (WKSettings::QN_SERVERDIR.read(dir)) {
        return true;
    }
    WKI18NMsg msg(26206, 3);
    msg << "QN_SERVERDIR";
    logMessage(m_reports.source, 3, "%s: %s", operation, msg.getText().c_str());
    return false;
}

bool WKCompanionProcess::create(const char* operation, const std::string& path,
                                const std::vector<std::string>& arguments,
                                const std::vector<std::string>& environment) {
    // Ends of an earlier program must not pile up.
    closeDaemonEnds();
    int request[2] = {-1, -1};
    int answer[2] = {-1, -1};
    if (pipe2(request, O_CLOEXEC) != 0 || pipe2(answer, O_CLOEXEC) != 0) {
        logSystemCallFailure(m_reports.source, operation, __LINE__, "pipe()");
        for (int fd : {request[0], request[1], answer[0], answer[1]}) {
            if (fd >= 0) {
                close(fd);
            }
        }
        return false;
    }
    // The program's ends are closed in the daemon once it runs; the daemon's
    // own ends stay out of the program (close-on-exec, and every descriptor
    // from 3 up is closed there).
    if (!moveAboveStandard(request[0]) || !moveAboveStandard(answer[1])) {
        logSystemCallFailure(m_reports.source, operation, __LINE__, "pipe()");
        for (int fd : {request[0], request[1], answer[0], answer[1]}) {
            close(fd);
        }
        return false;
    }
    ChildImage image(arguments, environment);
    WKChildStart start;
    start.placeDescriptor(request[0], STDIN_FILENO);
    start.placeDescriptor(answer[1], STDOUT_FILENO);
    start.closeFrom(STDERR_FILENO + 1);
    start.defaultSignals();
    // The ids of another thread's user switch are the process's: the program
    // starts as root, group included, when the daemon's real user is root
    // (the switch to the administrator sets the real group to root first).
    if (getuid() == 0) {
        start.realIds();
    }
    pid_t pid = -1;
    const int failure = start.start(pid, image.argv[0], image.argv.data(), image.envp.data());
    close(request[0]);
    close(answer[1]);
    if (failure != 0) {
        // The start says for certain whether the exec worked: a program that
        // cannot run is a failed start, not a program that ends at once.
        errno = failure;
        const bool noProcess = failure == EAGAIN || failure == ENOMEM;
        logSystemCallFailure(m_reports.source, operation, __LINE__,
                             (noProcess ? "fork(" : "execvp(") + path + ")");
        close(request[1]);
        close(answer[0]);
        return false;
    }
    m_pid = pid;
    m_requestWrite = request[1];
    m_answerRead = answer[0];
    // Answers are awaited with poll; the end stays non-blocking for the
    // program's life rather than being set again before every answer.
    WKUtils::setNonBlocking(m_answerRead);
    m_connected = true;
    return true;
}

bool WKCompanionProcess::collectStatus(pid_t& pid, int& status) {
    pid = m_pid;
    if (m_pid <= 0) {
        return false;
    }
    kill(m_pid, SIGKILL);
    status = 0;
    pid_t rc;
    while ((rc = waitpid(m_pid, &status, 0)) < 0 && errno == EINTR) {
    }
    m_pid = -1;
    return rc == pid;
}

void WKCompanionProcess::collect(const char* operation, bool report) {
    pid_t pid = -1;
    int status = 0;
    const bool reaped = collectStatus(pid, status);
    if (pid <= 0 || !report) {
        return;
    }
    WKI18NMsg ending(m_reports.ending, 3);
    ending << static_cast<int>(pid);
    logMessage(m_reports.source, 3, "%s: %s", operation, ending.getText().c_str());
    if (!reaped) {
        return;
    }
    if (WIFEXITED(status)) {
        WKI18NMsg msg(m_reports.exited, 3);
        msg << WEXITSTATUS(status);
        logMessage(m_reports.source, 3, "%s: %s", operation, msg.getText().c_str());
    } else if (WIFSTOPPED(status)) {
        WKI18NMsg msg(m_reports.stopped, 3);
        logMessage(m_reports.source, 3, "%s: %s", operation, msg.getText().c_str());
    } else if (WIFSIGNALED(status)) {
        WKI18NMsg msg(m_reports.signalled, 3);
        msg << WTERMSIG(status);
        logMessage(m_reports.source, 3, "%s: %s", operation, msg.getText().c_str());
    }
}

void WKCompanionProcess::checkConnection(const char* operation) {
    if (m_pid <= 0) {
        disconnect();
    }
    if (!m_connected) {
        return;
    }
    // Between requests a live program writes nothing: anything readable is
    // the end of its output, or data nobody asked for.
    int cc = WKUtils::waitReadable(m_answerRead, 0);
    if (cc > 0) {
        WKI18NMsg msg(26015, 3);
        msg << __LINE__ << "select()";
        logMessage(m_reports.source, 3, "%s: %s", operation, msg.getText().c_str());
        disconnect();
    } else if (cc < 0) {
        int saved = errno;
        WKI18NMsg msg(26201, 3);
        msg << __LINE__ << "select()" << cc;
        std::string text = msg.getText();
        errno = saved;
        logMessage(m_reports.source, 3, "%s: %s: %m", operation, text.c_str());
    }
    logMessage(m_reports.source, 9, "%s: select returned cc=%d", operation, cc);
}

int WKCompanionProcess::writeRaw(const void* data, int length) {
    SigpipeHold hold;
    return WKUtils::b_write_fix(m_requestWrite, data, length);
}

bool WKCompanionProcess::writeAll(const char* operation, const char* data, int length,
                                  unsigned long reportedLength) {
    int cc = writeRaw(data, length);
    if (cc == length) {
        return true;
    }
    int saved = errno;
    WKI18NMsg msg(26198, 3);
    msg << "b_write_fix()" << cc << reportedLength << strerror(saved);
    std::string text = msg.getText();
    errno = saved;
    logMessage(m_reports.source, 3, "%s: %s: %m", operation, text.c_str());
    disconnect();
    return false;
}

bool WKCompanionProcess::readAnswer(const char* operation, char& answer) {
    return readExact(operation, &answer, 1);
}

bool WKCompanionProcess::readExact(const char* operation, void* buffer, int length) {
    int cc = WKUtils::nb_read_fix(m_answerRead, buffer, length);
    if (cc == length) {
        return true;
    }
    WKI18NMsg msg(26199, 3);
    msg << "nb_read_fix()" << cc;
    logMessage(m_reports.source, 3, "%s: %s", operation, msg.getText().c_str());
    disconnect();
    return false;
}
