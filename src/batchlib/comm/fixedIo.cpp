#include "batchlib/comm/fixedIo.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include "batchlib/base/confEnv.h"
#include "batchlib/base/numText.h"
#include "batchlib/base/vyErrno.h"
#include "batchlib/base/vyLog.h"
#include "batchlib/comm/sigHelpers.h"

namespace {

int g_ioTimeoutMs = 0;

int secondsMs(int seconds) {
    return seconds > 2147483 ? 2147483647 : seconds * 1000;
}

long long nowMs() {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

int timevalMs(const struct timeval* limit) {
    if (limit == nullptr) {
        return -1;
    }
    long long ms = static_cast<long long>(limit->tv_sec) * 1000 + limit->tv_usec / 1000;
    return ms > 2147483647 ? 2147483647 : (ms < 0 ? 0 : static_cast<int>(ms));
}

// Waits until the descriptor may move more bytes or the pause is over; the
// pause between tries of the non-blocking loops, ended early by readiness.
void pauseFor(int fd, short events, int ms) {
    struct pollfd one = {fd, events, 0};
    (void)poll(&one, 1, ms);
}

// The non-blocking exact transfer shared by the four forms.
int transferTimed(int fd, char* buffer, int n, int limitMs, int pauseMs, bool reading) {
    if (n <= 0) {
        return n;
    }
    if (reading && (logclass & LC_TRACE)) {
        vy_syslog(LOG_DEBUG, "nb_read_fix: Entering this routine...");
    }
    long long start = nowMs();
    int done = 0;
    while (done < n) {
        ssize_t moved = reading ? read(fd, buffer + done, static_cast<size_t>(n - done))
                                : write(fd, buffer + done, static_cast<size_t>(n - done));
        if (moved > 0) {
            done += static_cast<int>(moved);
            continue;
        }
        if (moved == 0 && reading) {
            errno = ECONNRESET;
            return -1;
        }
        if (moved < 0 && errno != EINTR && errno != EAGAIN) {
            if (!reading && errno == EPIPE) {
                vyerrno = 42;
            }
            return -1;
        }
        if (nowMs() - start >= limitMs) {
            errno = ETIMEDOUT;
            return -1;
        }
        pauseFor(fd, reading ? POLLIN : POLLOUT, pauseMs > 0 ? pauseMs : 1);
    }
    return n;
}

}  // namespace

int b_read_fix(int fd, char* buffer, int n) {
    int calls = n <= 3072000 ? 3000 : 300000;
    int done = 0;
    while (done < n && calls-- > 0) {
        ssize_t got = read(fd, buffer + done, static_cast<size_t>(n - done));
        if (got == 0) {
            errno = ECONNRESET;
            return -1;
        }
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return -1;
        }
        done += static_cast<int>(got);
    }
    return done < n ? -1 : n;
}

int b_write_fix(int fd, char* buffer, int n) {
    int done = 0;
    for (int calls = 0; done < n && calls < 3000; ++calls) {
        ssize_t put = write(fd, buffer + done, static_cast<size_t>(n - done));
        if (put < 0) {
            if (errno == EINTR) {
                continue;
            }
            vyerrno = 7;
            return -1;
        }
        done += static_cast<int>(put);
    }
    if (done < n) {
        vyerrno = 7;
        if (logclass & LC_COMM) {
            vy_syslog(LOG_DEBUG2, "b_write_fix(): sent %d bytes out of %d bytes", done, n);
        }
        return -1;
    }
    return n;
}

int ioTimeoutMs_(void) {
    if (g_ioTimeoutMs <= 0) {
        const char* value = genParams_[GP_VYR_IO_TIMEOUT].paramValue;
        int seconds = value != nullptr && isIntStr_(value) ? atoi(value) : 0;
        g_ioTimeoutMs = seconds > 0 && seconds <= 2147483 ? seconds * 1000 : 2000;
    }
    return g_ioTimeoutMs;
}

void resetIoTimeout_(void) {
    g_ioTimeoutMs = 0;
}

int nb_read_fix(int fd, char* buffer, int n) {
    int limit = ioTimeoutMs_();
    return transferTimed(fd, buffer, n, limit, limit / 20, true);
}

int nb_read_timed(int fd, char* buffer, int n, int limitMs) {
    return transferTimed(fd, buffer, n, limitMs, limitMs / 2, true);
}

int nb_write_all(int fd, char* buffer, int n) {
    int limit = ioTimeoutMs_();
    return transferTimed(fd, buffer, n, limit, limit / 20, false);
}

int nb_write_timed(int fd, char* buffer, int n, int limitMs) {
    return transferTimed(fd, buffer, n, limitMs, limitMs / 2, false);
}

int readNonBlockFix_(int sock, char* buffer, int n, int limitSeconds) {
    int done = 0;
    while (done < n) {
        int bits = VY_SELECT_READ;
        if (waitReadyMs_(sock, &bits, secondsMs(limitSeconds)) < 0) {
            return -1;
        }
        ssize_t got = recv(sock, buffer + done, static_cast<size_t>(n - done), 0);
        if (got == 0) {
            errno = ECONNRESET;
            return -1;
        }
        if (got < 0) {
            if (errno == EINTR || errno == EAGAIN) {
                continue;
            }
            return -1;
        }
        done += static_cast<int>(got);
    }
    return n;
}

int fd_select(int fd, int* bits, struct timeval* limit) {
    if (bits == nullptr || fd < 0) {
        vyerrno = 3;
        return -1;
    }
    if (fd >= 1024 && (logclass & LC_TRACE)) {
        vy_syslog(LOG_DEBUG, "fd_select: fd <%d>, rweEvent <%d>, using poll()", fd, *bits);
    }
    struct pollfd one = {fd, 0, 0};
    if (*bits & VY_SELECT_READ) {
        one.events |= POLLIN;
    }
    if (*bits & VY_SELECT_WRITE) {
        one.events |= POLLOUT;
    }
    if (*bits & VY_SELECT_EXCEPT) {
        one.events |= POLLPRI;
    }
    int ms = timevalMs(limit);
    int count;
    do {
        count = poll(&one, 1, ms);
    } while (count < 0 && errno == EINTR);
    if (count < 0) {
        return -1;
    }
    // The answer select would give: an error or hang-up makes the descriptor
    // readable and writable (the next call reports it) and, when asked,
    // exceptional.
    int asked = *bits;
    int answer = 0;
    if ((asked & VY_SELECT_READ) && (one.revents & (POLLIN | POLLHUP | POLLERR))) {
        answer |= VY_SELECT_READ;
    }
    if ((asked & VY_SELECT_WRITE) && (one.revents & (POLLOUT | POLLHUP | POLLERR))) {
        answer |= VY_SELECT_WRITE;
    }
    if ((asked & VY_SELECT_EXCEPT) && (one.revents & (POLLPRI | POLLERR | POLLHUP | POLLNVAL))) {
        answer |= VY_SELECT_EXCEPT;
    }
    if (one.revents & POLLNVAL) {
        errno = EBADF;
        return -1;
    }
    *bits = answer;
    return answer != 0 ? 1 : 0;
}

int rd_select(int fd, struct timeval* limit) {
    int bits = VY_SELECT_READ;
    return fd_select(fd, &bits, limit);
}

int waitReadable_(int fd, int seconds) {
    int bits = VY_SELECT_READ;
    return waitReadyMs_(fd, &bits, seconds == 0 ? -1 : secondsMs(seconds));
}

int waitReadyMs_(int fd, int* bits, int ms) {
    struct timeval limit = {ms / 1000, (ms % 1000) * 1000};
    int ready = fd_select(fd, bits, ms < 0 ? nullptr : &limit);
    if (ready > 0) {
        return 0;
    }
    vyerrno = ready == 0 ? 12 : 71;
    return -1;
}

int connectWait_(int sock, const struct sockaddr* addr, socklen_t length, int seconds) {
    if (sock < 0 || addr == nullptr || static_cast<int>(length) <= 0) {
        vyerrno = 3;
        return -1;
    }
    if (connect(sock, addr, length) == 0) {
        return 0;
    }
    if (errno != EINPROGRESS) {
        return -1;
    }
    int bits = VY_SELECT_WRITE | VY_SELECT_EXCEPT;
    if (waitReadyMs_(sock, &bits, seconds < 0 ? -1 : secondsMs(seconds)) < 0) {
        return -1;
    }
    int error = 0;
    socklen_t size = sizeof error;
    if (getsockopt(sock, SOL_SOCKET, SO_ERROR, &error, &size) < 0) {
        return -1;
    }
    if (error != 0) {
        errno = error;
        return -1;
    }
    if (bits & VY_SELECT_EXCEPT) {
        return -1;
    }
    return 0;
}

int connectTimed_(int sock, const struct sockaddr* addr, socklen_t length, int seconds) {
    // A SIGALRM-bounded connect would race the daemon's signal thread, which
    // takes every signal: the connect runs non-blocking and is polled instead.
    int flags = fcntl(sock, F_GETFL);
    if (flags < 0 || fcntl(sock, F_SETFL, flags | O_NONBLOCK) < 0) {
        return -1;
    }
    int result = 0;
    int saved = 0;
    if (connect(sock, addr, length) < 0) {
        if (errno != EINPROGRESS) {
            saved = errno;
            result = -1;
        } else {
            long long deadline = nowMs() + static_cast<long long>(seconds) * 1000;
            struct pollfd one = {sock, POLLOUT, 0};
            int ready;
            for (;;) {
                int wait = -1;
                if (seconds > 0) {
                    long long left = deadline - nowMs();
                    wait = left > 0 ? static_cast<int>(left) : 0;
                }
                ready = poll(&one, 1, wait);
                if (ready >= 0 || errno != EINTR) {
                    break;
                }
            }
            int error = 0;
            socklen_t size = sizeof error;
            if (ready == 0) {
                saved = ETIMEDOUT;
                result = -1;
            } else if (ready < 0) {
                saved = errno;
                result = -1;
            } else if (getsockopt(sock, SOL_SOCKET, SO_ERROR, &error, &size) < 0 || error != 0) {
                saved = error != 0 ? error : errno;
                result = -1;
            }
        }
    }
    (void)fcntl(sock, F_SETFL, flags);
    if (result < 0) {
        errno = saved;
    }
    return result;
}

int acceptNoSigs_(int sock, struct sockaddr* addr, socklen_t* length) {
    sigset_t newMask;
    sigset_t oldMask;
    blockSigsExcept_(0, &newMask, &oldMask);
    int fd = accept4(sock, addr, length, SOCK_CLOEXEC);
    int saved = errno;
    pthread_sigmask(SIG_SETMASK, &oldMask, nullptr);
    errno = saved;
    return fd;
}
