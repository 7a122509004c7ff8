#include "support/AsAccount.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>

#include "support/Poll.h"

namespace {

bool writeAll(int fd, const char* bytes, size_t count) {
    while (count > 0) {
        const ssize_t n = write(fd, bytes, count);
        if (n <= 0) {
            return false;
        }
        bytes += n;
        count -= static_cast<size_t>(n);
    }
    return true;
}

// Reads exactly count bytes by the deadline; false at the end or past it.
bool readAll(int fd, char* bytes, size_t count, std::chrono::steady_clock::time_point deadline) {
    while (count > 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        struct pollfd ready {
            fd, POLLIN, 0
        };
        if (left <= 0 || poll(&ready, 1, static_cast<int>(left)) <= 0) {
            return false;
        }
        const ssize_t n = read(fd, bytes, count);
        if (n <= 0) {
            return false;
        }
        bytes += n;
        count -= static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

void AccountProcess::Channel::report(const std::string& text) {
    const uint64_t size = text.size();
    (void)(writeAll(m_out, reinterpret_cast<const char*>(&size), sizeof size) &&
           writeAll(m_out, text.data(), text.size()));
}

void AccountProcess::Channel::awaitGo() {
    char word = 0;
    (void)read(m_in, &word, 1);
}

AccountProcess::AccountProcess(const std::string& account, const Work& work) {
    const struct passwd* entry = getpwnam(account.c_str());
    int reports[2];
    int orders[2];
    if (entry == nullptr || pipe2(reports, O_CLOEXEC) != 0) {
        return;
    }
    if (pipe2(orders, O_CLOEXEC) != 0) {
        close(reports[0]);
        close(reports[1]);
        return;
    }
    const uid_t uid = entry->pw_uid;
    const gid_t gid = entry->pw_gid;
    m_pid = fork();
    if (m_pid == 0) {
        close(reports[0]);
        close(orders[1]);
        if (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0) {
            _exit(2);
        }
        // A daemon that closes a connection the child still writes to must
        // not end the child.
        signal(SIGPIPE, SIG_IGN);
        Channel channel(reports[1], orders[0]);
        work(channel);
        _exit(0);
    }
    close(reports[1]);
    close(orders[0]);
    m_reports = reports[0];
    m_orders = orders[1];
    if (m_pid < 0) {
        close(m_reports);
        close(m_orders);
        m_reports = m_orders = -1;
    }
}

AccountProcess::~AccountProcess() {
    if (m_pid > 0) {
        kill(m_pid, SIGKILL);
        int status = 0;
        waitpid(m_pid, &status, 0);
    }
    for (int fd : {m_reports, m_orders}) {
        if (fd >= 0) {
            close(fd);
        }
    }
}

std::string AccountProcess::nextReport(int seconds) {
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(seconds * deadlineScale());
    uint64_t size = 0;
    if (m_reports < 0 ||
        !readAll(m_reports, reinterpret_cast<char*>(&size), sizeof size, deadline)) {
        return std::string();
    }
    std::string text(size, '\0');
    if (!readAll(m_reports, text.data(), text.size(), deadline)) {
        return std::string();
    }
    return text;
}

void AccountProcess::go() {
    if (m_orders >= 0) {
        close(m_orders);
        m_orders = -1;
    }
}

bool AccountProcess::finish() {
    go();
    if (m_pid <= 0) {
        return false;
    }
    int status = 0;
    const bool ended = waitpid(m_pid, &status, 0) == m_pid;
    m_pid = -1;
    return ended && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string asAccount(const std::string& account, const std::function<std::string()>& work) {
    AccountProcess child(account,
                         [&work](AccountProcess::Channel& channel) { channel.report(work()); });
    if (!child.started()) {
        return std::string();
    }
    std::string report = child.nextReport();
    child.finish();
    return report;
}
