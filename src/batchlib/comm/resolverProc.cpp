// The time-limited resolver process: with a limit set, a system look-up is
// first tried in a long-lived child, whose one-byte verdict is awaited no longer
// than the limit, so that a name server that does not answer cannot hold up
// the caller.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/select.h>
#include <sys/wait.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "batchlib/base/threadLayer.h"
#include "batchlib/base/vyLog.h"
#include "batchlib/comm/addrOrder.h"
#include "batchlib/comm/nameService.h"
#include "batchlib/comm/nsState.h"
#include "batchlib/comm/sigHelpers.h"
#include "batchlib/comm/sockAddr.h"

namespace {

constexpr int kRequestMax = 1023;
constexpr int kBigBody = 3072001;

// Moves exactly count bytes; false on end of file or an error.
bool transferExact(int fd, void* data, size_t count, bool writing) {
    auto* p = static_cast<char*>(data);
    int calls = 0;
    int limit = count >= static_cast<size_t>(kBigBody) ? 300000 : 3000;
    size_t done = 0;
    while (done < count) {
        if (++calls > limit) {
            return false;
        }
        ssize_t n = writing ? write(fd, p + done, count - done) : read(fd, p + done, count - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n == 0 && !writing) {
            errno = ECONNRESET;
            return false;
        }
        if (n <= 0) {
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

void closePipes(NsState& s) {
    if (s.requestFd >= 0) {
        close(s.requestFd);
    }
    if (s.replyFd >= 0) {
        close(s.replyFd);
    }
    s.requestFd = -1;
    s.replyFd = -1;
    s.resolverRunning = false;
}

// Ends the resolver process and reaps it when it goes at once.
void killResolver(NsState& s) {
    if (s.resolverPid > 0) {
        kill(s.resolverPid, SIGTERM);
        for (int i = 0; i < 100; ++i) {
            pid_t gone = waitpid(s.resolverPid, nullptr, WNOHANG);
            if (gone != 0) {
                break;
            }
            struct timespec pause {
                0, 1000000
            };
            nanosleep(&pause, nullptr);
        }
    }
    s.resolverPid = -1;
}

// The child: serves requests until its pipe closes.
[[noreturn]] void serveRequests(int requestFd, int replyFd) {
    static const char kFn[] = "resolveHostByDNS";
    defaultAllSigs_();
    for (;;) {
        unsigned char header[4];
        if (!transferExact(requestFd, header, sizeof header, false)) {
            ns_log_(LOG_ERR, "%s: my_b_read_fix failed, cc=%d: %s", kFn, -1, strerror(errno));
            break;
        }
        uint32_t length = (static_cast<uint32_t>(header[0]) << 24) |
                          (static_cast<uint32_t>(header[1]) << 16) |
                          (static_cast<uint32_t>(header[2]) << 8) | header[3];
        char request[kRequestMax + 1] = {};
        char reply = '0';
        if (length > kRequestMax) {
            // Longer than the buffer: read past it and refuse, so the next
            // request still starts at its length.
            char sink[4096];
            bool ok = true;
            for (uint32_t left = length; left > 0 && ok;) {
                uint32_t part = left < sizeof sink ? left : static_cast<uint32_t>(sizeof sink);
                ok = transferExact(requestFd, sink, part, false);
                left -= part;
            }
            if (!ok) {
                break;
            }
            ns_log_(LOG_ERR, "%s: request of %u bytes refused", kFn, length);
        } else {
            if (!transferExact(requestFd, request, length, false)) {
                ns_log_(LOG_ERR, "%s: my_b_read_fix failed, cc=%d: %s", kFn, -1, strerror(errno));
                break;
            }
            if (nsTrace_(LC_TRACE)) {
                ns_log_(LOG_DEBUG, "%s: got host <%s>", kFn, request);
            }
            const char* text = length >= 4 ? request + 4 : "";
            if (strstr(request, "NAME") != nullptr) {
                struct addrinfo* chain = nullptr;
                if (makeAddr_(text, -1, AI_CANONNAME, AF_UNSPEC, SOCK_STREAM, &chain) != 0) {
                    ns_log_(LOG_ERR, "%s: getaddrinfo(%s) failed", kFn, text);
                } else {
                    freeAddrinfo_(chain);
                    reply = '1';
                }
            } else {
                struct sockaddr_storage address {};
                char host[1025];
                if (sockaddr_pton(&address, text) != 0 ||
                    sysGetnameinfo_(reinterpret_cast<struct sockaddr*>(&address),
                                    static_cast<socklen_t>(
                                        addrLength_(reinterpret_cast<struct sockaddr*>(&address))),
                                    host, sizeof host, nullptr, 0, NI_NAMEREQD) != 0) {
                    ns_log_(LOG_ERR, "%s: getnameinfo() failed for %s", kFn, text);
                } else {
                    reply = '1';
                }
            }
        }
        if (!transferExact(replyFd, &reply, 1, true)) {
            ns_log_(LOG_ERR, "%s: my_b_write_fix <%s> failed, cc=%d: %s", kFn, request, -1,
                    strerror(errno));
            break;
        }
    }
    close(requestFd);
    close(replyFd);
    _exit(255);
}

// Whether the reply pipe is ready: 1 ready, 0 not, -1 the test failed.
int replyReady(int fd, int milliseconds) {
    for (;;) {
        fd_set set;
        FD_ZERO(&set);
        FD_SET(fd, &set);
        struct timeval wait {};
        // A limit of a second or more stays a limit: the seconds go in the
        // seconds field, only the rest in microseconds.
        wait.tv_sec = milliseconds / 1000;
        wait.tv_usec = static_cast<suseconds_t>(milliseconds % 1000) * 1000;
        int rc = select(fd + 1, &set, nullptr, nullptr, &wait);
        if (rc < 0 && errno == EINTR) {
            continue;
        }
        return rc < 0 ? -1 : (rc > 0 ? 1 : 0);
    }
}

}  // namespace

void ns_setLookupTimeout_(int milliseconds) {
    ns_lock_();
    nsState_().lookupTimeout = milliseconds < 0 ? -1 : milliseconds;
    ns_unlock_();
}

int ns_resolverPid_(void) {
    ns_lock_();
    int pid = nsState_().resolverRunning ? nsState_().resolverPid : -1;
    ns_unlock_();
    return pid;
}

int ns_resolverRequest_(int isName, const char* text, unsigned char* buffer, int size) {
    if (text == nullptr || buffer == nullptr) {
        return -1;
    }
    size_t length = strlen(text) + 4;
    if (length > kRequestMax || static_cast<size_t>(size) < length + 4) {
        return -1;
    }
    buffer[0] = static_cast<unsigned char>(length >> 24);
    buffer[1] = static_cast<unsigned char>(length >> 16);
    buffer[2] = static_cast<unsigned char>(length >> 8);
    buffer[3] = static_cast<unsigned char>(length);
    memcpy(buffer + 4, isName ? "NAME" : "ADDR", 4);
    memcpy(buffer + 8, text, length - 4);
    return static_cast<int>(length + 4);
}

int resolveHostByDNS(const char* text, int isName, int milliseconds) {
    static const char kFn[] = "resolveHostByDNS";
    if (nsTrace_(LC_TRACE)) {
        ns_log_(LOG_DEBUG, "%s: Entering ...", kFn);
    }
    if (text == nullptr) {
        return 3;
    }
    ns_lock_();
    NsState& s = nsState_();
    int result = 3;
    unsigned char request[kRequestMax + 8];
    int requestLength = ns_resolverRequest_(isName, text, request, sizeof request);
    if (requestLength < 0) {
        ns_unlock_();
        return 3;
    }
    if (s.resolverRunning) {
        int ready = replyReady(s.replyFd, 0);
        if (ready != 0) {
            if (ready > 0) {
                ns_log_(LOG_ERR, "%s: got exception", "my_rd_select_");
            } else if (nsTrace_(LC_TRACE)) {
                ns_log_(LOG_ERR, "%s: %s() failed, %s", "my_rd_select_", "select", strerror(errno));
            }
            closePipes(s);
            killResolver(s);
        }
    }
    if (!s.resolverRunning) {
        int toChild[2];
        int fromChild[2];
        if (pipe2(toChild, O_CLOEXEC) < 0) {
            ns_log_(LOG_ERR, "%s: %s() failed, %s", kFn, "pipe(in)", strerror(errno));
            ns_unlock_();
            return 3;
        }
        if (pipe2(fromChild, O_CLOEXEC) < 0) {
            ns_log_(LOG_ERR, "%s: %s() failed, %s", kFn, "pipe(out)", strerror(errno));
            close(toChild[0]);
            close(toChild[1]);
            ns_unlock_();
            return 3;
        }
        pid_t pid = forkSafe_();
        if (pid < 0) {
            ns_log_(LOG_ERR, "%s: %s() failed, %s", kFn, "fork", strerror(errno));
            close(toChild[0]);
            close(toChild[1]);
            close(fromChild[0]);
            close(fromChild[1]);
            ns_unlock_();
            return 3;
        }
        if (pid == 0) {
            close(toChild[1]);
            close(fromChild[0]);
            serveRequests(toChild[0], fromChild[1]);
        }
        close(toChild[0]);
        close(fromChild[1]);
        s.requestFd = toChild[1];
        s.replyFd = fromChild[0];
        s.resolverPid = pid;
        s.resolverRunning = true;
        ns_log_(LOG_INFO, "%s: new name resolution server <%d> created", kFn, pid);
    }
    // A resolver process that died must not kill the caller with SIGPIPE.
    sigset_t block;
    sigset_t old;
    sigemptyset(&block);
    sigaddset(&block, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &block, &old);
    bool sent = transferExact(s.requestFd, request, static_cast<size_t>(requestLength), true);
    if (!sent) {
        int saved = errno;
        struct timespec none {
            0, 0
        };
        while (sigtimedwait(&block, nullptr, &none) > 0) {
        }
        errno = saved;
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    if (!sent) {
        ns_log_(LOG_ERR, "%s: my_b_write_fix <%s> failed, cc=%d: %s", kFn, text, -1,
                strerror(errno));
        closePipes(s);
        killResolver(s);
        ns_unlock_();
        return 3;
    }
    if (nsTrace_(LC_TRACE)) {
        ns_log_(LOG_DEBUG, "%s: my_b_write_fix <%s> ok", kFn, text);
    }
    int ready = replyReady(s.replyFd, milliseconds);
    if (ready == 0) {
        ns_log_(LOG_ERR, "%s: failed to resolve host <%s>: communication  timeout", kFn, text);
        closePipes(s);
        killResolver(s);
        result = 2;
    } else if (ready < 0) {
        ns_log_(LOG_ERR, "%s: %s() failed, %s", kFn, "rd_select", strerror(errno));
        closePipes(s);
        killResolver(s);
        result = 3;
    } else {
        char reply = 0;
        if (!transferExact(s.replyFd, &reply, 1, false)) {
            ns_log_(LOG_ERR, "%s: my_b_read_fix failed, cc=%d: %s", kFn, -1, strerror(errno));
            closePipes(s);
            killResolver(s);
            result = 3;
        } else if (reply == '0') {
            if (nsTrace_(LC_TRACE)) {
                ns_log_(LOG_INFO, "%s: host <%s> resolution failed, in time", kFn, text);
            }
            result = 1;
        } else {
            if (nsTrace_(LC_TRACE)) {
                ns_log_(LOG_DEBUG, "%s: host <%s> successfully resolved in time", kFn, text);
            }
            result = 0;
        }
    }
    ns_unlock_();
    return result;
}

namespace {

// Without a limit the resolver process has no use: it goes.
void dropResolverWithoutLimit() {
    NsState& s = nsState_();
    if (s.resolverRunning || s.resolverPid > 0) {
        closePipes(s);
        killResolver(s);
    }
}

}  // namespace

int nb_getnameinfo(const struct sockaddr* addr, socklen_t length, char* host, socklen_t hostSize,
                   char* service, socklen_t serviceSize, int flags) {
    static const char kFn[] = "nb_getnameinfo";
    char text[64];
    bool haveText = addrToStr_(addr, text, sizeof text, 0) != nullptr;
    if (nsTrace_(LC_TRACE)) {
        ns_log_(LOG_DEBUG, "%s: Entering ... for %s", kFn, haveText ? text : "<unknown>");
    }
    ns_lock_();
    int limit = nsState_().lookupTimeout;
    if (limit < 0) {
        dropResolverWithoutLimit();
    } else if (haveText) {
        int verdict = resolveHostByDNS(text, 0, limit);
        if (verdict == 1 || verdict == 2) {
            ns_unlock_();
            return EAI_NONAME;
        }
    }
    ns_unlock_();
    return sysGetnameinfo_(addr, length, host, hostSize, service, serviceSize, flags);
}

struct addrinfo* _getAddrinfoByName_(const char* name, const char* /*caller*/) {
    static const char kFn[] = "_getAddrinfoByName_";
    if (nsTrace_(LC_TRACE)) {
        ns_log_(LOG_DEBUG, "%s: entering...for %s", kFn, name != nullptr ? name : "NULL");
    }
    ns_setErrno_(0);
    if (name == nullptr || name[0] == '\0') {
        return nullptr;
    }
    if (nsTrace_(LC_TRACE)) {
        ns_log_(LOG_DEBUG, "%s: Entering ... for %s", "nb_my_getaddrinfo_", name);
    }
    ns_lock_();
    NsState& s = nsState_();
    int error = 0;
    struct addrinfo* chain = nullptr;
    if (s.lookupTimeout < 0) {
        dropResolverWithoutLimit();
    } else {
        int verdict = resolveHostByDNS(name, 1, s.lookupTimeout);
        if (verdict == 1 || verdict == 2) {
            error = EAI_NONAME;
        }
    }
    if (error == 0) {
        error = makeAddr_(name, -1, AI_CANONNAME, AF_UNSPEC, SOCK_STREAM, &chain);
    }
    if (error != 0) {
        ns_setErrno_(error);
        ns_unlock_();
        return nullptr;
    }
    int failed = 0;
    struct addrinfo* copy = dupAddrinfo(chain, &failed);
    freeAddrinfo_(chain);
    if (copy != nullptr) {
        if (s.haveMask) {
            orderAddrinfoByMaskText_(&copy, s.mask.c_str());
        }
        orderAddrinfoByFamily_(&copy, s.preferIPv6 ? 1 : 0);
        if (copy->ai_canonname != nullptr) {
            char* unified = unifyOfficialName(copy->ai_canonname);
            if (unified != nullptr) {
                free(copy->ai_canonname);
                copy->ai_canonname = unified;
            }
        }
    }
    ns_unlock_();
    return copy;
}
