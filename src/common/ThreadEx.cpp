#include "common/ThreadEx.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <ctime>

#include "common/WKSocket.h"
#include "common/logMessage.h"

ThreadEx::~ThreadEx() {
    MutexGuard guard(m_waitLock);
    if (m_hController != -1) {
        close(m_hController);
        m_hController = -1;
    }
    if (m_waiter != -1) {
        close(m_waiter);
        m_waiter = -1;
    }
    m_stopped.store(true);
}

bool ThreadEx::init() {
    MutexGuard guard(m_waitLock);
    int pair[2];
    if (WKSocket::pairsocket(AF_UNIX, SOCK_STREAM, 0, pair) != 0) {
        logMessage("ThreadEx", 4, "ThreadEx::init (): socketpair failed: %m");
        return false;
    }
    // A second init replaces the channel rather than leaking the first one.
    if (m_hController != -1) {
        close(m_hController);
    }
    if (m_waiter != -1) {
        close(m_waiter);
    }
    m_hController = pair[0];
    m_waiter = pair[1];
    return true;
}

int ThreadEx::opCtrl(int code) {
    MutexGuard guard(m_ctrlLock);
    int32_t value = code;
    // MSG_NOSIGNAL: a channel whose other end is gone must not kill the daemon.
    ssize_t written = send(m_hController, &value, sizeof value, MSG_NOSIGNAL);
    if (written != static_cast<ssize_t>(sizeof value)) {
        logMessage("ThreadEx", 4, "ThreadEx::opCtrl (): write error: %m -- m_hController <%d>",
                   m_hController);
        return -1;
    }
    return static_cast<int>(sizeof value);
}

int ThreadEx::wait(int seconds) {
    return wait(seconds, -1);
}

int ThreadEx::wait(int seconds, int other) {
    struct timespec timeout {};
    timeout.tv_sec = seconds > 0 ? seconds : 0;
    return waitFor(timeout, other);
}

int ThreadEx::waitMilliseconds(long milliseconds) {
    return waitMilliseconds(milliseconds, -1);
}

int ThreadEx::waitMilliseconds(long milliseconds, int other) {
    struct timespec timeout {};
    if (milliseconds > 0) {
        timeout.tv_sec = milliseconds / 1000;
        timeout.tv_nsec = (milliseconds % 1000) * 1000000L;
    }
    return waitFor(timeout, other);
}

int ThreadEx::waitFor(const struct timespec& timeout, int other) {
    MutexGuard guard(m_waitLock);
    if (m_stopped.load()) {
        return -1;
    }
    // poll rather than select: the daemon holds far more descriptors than a
    // select set can name, and ppoll takes any number of seconds.
    struct pollfd fds[2]{};
    fds[0].fd = m_waiter;
    fds[0].events = POLLIN;
    fds[1].fd = other;
    fds[1].events = POLLIN;
    int rc = ppoll(fds, other >= 0 ? 2 : 1, &timeout, nullptr);
    if (rc == 0) {
        return 0;
    }
    if (rc < 0) {
        if (errno != EINTR) {
            logMessage("ThreadEx", LOG_DEBUG3, "ThreadEx::wait (): select error");
        }
        return -2;
    }
    // A control code wins over the other descriptor: stopping comes first.
    if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR)) == 0) {
        return kOtherReady;
    }
    int32_t value = 0;
    ssize_t got = read(m_waiter, &value, sizeof value);
    if (got != static_cast<ssize_t>(sizeof value)) {
        logMessage("ThreadEx", 4, "ThreadEx::wait (): read error: %m");
        return -2;
    }
    return value;
}
