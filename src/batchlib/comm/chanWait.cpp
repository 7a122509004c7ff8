// Waits on many channels and the background reading and writing of buffered
// channels. Every wait uses poll or epoll, so a descriptor of any number
// works; the 1024-bit sets carry only what fits them.

#include <errno.h>
#include <limits.h>
#include <poll.h>
#include <stdlib.h>
#include <string.h>
#include <sys/epoll.h>
#include <unistd.h>

#include <vector>

#include "batchlib/base/vyErrno.h"
#include "batchlib/base/vyLog.h"
#include "batchlib/comm/chanTable.h"
#include "batchlib/comm/fixedIo.h"

namespace {

int g_useEpoll = 0;
int g_epfd = -1;
std::vector<struct epoll_event> g_epollEvents;
int* g_simpleReady = nullptr;

constexpr int kWordBits = 8 * sizeof(unsigned long);
constexpr int kMergeLimit = 2097152;

chanEntry* entryOf(int chfd) {
    return chanEntryAt_(chfd);
}

bool buffered(const chanEntry& e) {
    return e.send != nullptr && e.recv != nullptr;
}

bool sendPending(const chanEntry& e) {
    return e.send != nullptr && e.send->forw != e.send;
}

int timevalMs(const struct timeval* limit) {
    if (limit == nullptr) {
        return -1;
    }
    long long ms = static_cast<long long>(limit->tv_sec) * 1000 + limit->tv_usec / 1000;
    return ms > INT_MAX ? INT_MAX : (ms < 0 ? 0 : static_cast<int>(ms));
}

void epollControl(int op, int chfd, int events, const char* tag) {
    chanEntry* e = entryOf(chfd);
    if (!g_useEpoll || g_epfd < 0 || e == nullptr || e->handle < 0) {
        return;
    }
    struct epoll_event event {};
    event.events = static_cast<uint32_t>(events);
    event.data.u64 = 0;
    event.data.fd = chfd;
    if (epoll_ctl(g_epfd, op, e->handle, &event) == 0) {
        return;
    }
    if (op == EPOLL_CTL_ADD && errno == EEXIST && events == 0) {
        return;
    }
    if (op == EPOLL_CTL_MOD && errno == ENOENT &&
        epoll_ctl(g_epfd, EPOLL_CTL_ADD, e->handle, &event) == 0) {
        return;
    }
    vy_syslog(LOG_ERR, "%s: %s() failed, %m.", tag, "epoll_ctl");
}

// The outcome of one background read.
enum ReadOutcome { READ_PARTIAL, READ_COMPLETE, READ_FAILED };

// Reads what the socket has into the buffer, growing it to the whole message
// once its header is in. chanerr tells why a read failed.
ReadOutcome readInto(chanEntry& e, chanBuf* buf) {
    int headerSize = vyrHeaderSize_();
    if (buf->len == 0) {
        buf->data = static_cast<char*>(malloc(static_cast<size_t>(headerSize)));
        if (buf->data == nullptr) {
            e.chanerr = 23;
            return READ_FAILED;
        }
        buf->len = headerSize;
        buf->pos = 0;
    }
    if (buf->pos == buf->len) {
        return READ_COMPLETE;
    }
    errno = 0;
    ssize_t got = read(e.handle, buf->data + buf->pos, static_cast<size_t>(buf->len - buf->pos));
    if (got == 0) {
        if (errno == EINTR) {
            vy_syslog(LOG_ERR,
                      "doread: Hmm... looks like read(2) has returned EOF when interrupted by a "
                      "signal, please report");
            return READ_PARTIAL;
        }
        e.chanerr = 11;
        return READ_FAILED;
    }
    if (got < 0) {
        if (errno == EAGAIN || errno == EINTR) {
            return READ_PARTIAL;
        }
        e.chanerr = 11;
        return READ_FAILED;
    }
    buf->pos += static_cast<int>(got);
    if (buf->len == headerSize && buf->pos == headerSize) {
        XDR xdrs;
        xdrmem_create(&xdrs, buf->data, static_cast<u_int>(headerSize), XDR_DECODE);
        VYRHeader hdr{};
        int ok = xdr_UXTHeader(&xdrs, &hdr);
        xdr_destroy(&xdrs);
        // A length that cannot be held with its header is no message of ours.
        if (!ok || hdr.length > static_cast<uint32_t>(INT_MAX - headerSize)) {
            e.chanerr = 7;
            return READ_FAILED;
        }
        if (hdr.length > 0) {
            int whole = headerSize + static_cast<int>(hdr.length);
            char* grown = static_cast<char*>(realloc(buf->data, static_cast<size_t>(whole)));
            if (grown == nullptr) {
                e.chanerr = 23;
                return READ_FAILED;
            }
            buf->data = grown;
            buf->len = whole;
            errno = 0;
            got = read(e.handle, buf->data + buf->pos, static_cast<size_t>(buf->len - buf->pos));
            if (got == 0) {
                if (errno == EINTR) {
                    vy_syslog(LOG_ERR,
                              "doread: Hmm... looks like read(2) has returned EOF when "
                              "interrupted by a signal, please report");
                } else {
                    e.chanerr = 11;
                    return READ_FAILED;
                }
            } else if (got < 0) {
                if (errno != EAGAIN && errno != EINTR) {
                    e.chanerr = 11;
                    return READ_FAILED;
                }
            } else {
                buf->pos += static_cast<int>(got);
            }
        }
    }
    return buf->pos == buf->len ? READ_COMPLETE : READ_PARTIAL;
}

chanBuf* appendNew(chanEntry& e) {
    chanBuf* buf = bufNew_();
    if (buf != nullptr) {
        bufListAppend_(buf, e.recv);
    }
    return buf;
}

// The select form: works on the last receive buffer; with read-all a
// complete one gets a new buffer behind it.
void doread(int chfd, channelSet* result, bool readAll) {
    chanEntry& e = *entryOf(chfd);
    chanBuf* buf = e.recv->back;
    if (buf == e.recv && (buf = appendNew(e)) == nullptr) {
        e.chanerr = 23;
        chanSetAdd_(result->eset, chfd);
        return;
    }
    if (buf->len != 0 && buf->pos == buf->len) {
        chanSetAdd_(result->rset, chfd);
        if (!readAll) {
            return;
        }
        if ((buf = appendNew(e)) == nullptr) {
            e.chanerr = 23;
            chanSetAdd_(result->eset, chfd);
            return;
        }
    }
    switch (readInto(e, buf)) {
        case READ_COMPLETE:
            chanSetAdd_(result->rset, chfd);
            break;
        case READ_FAILED:
            chanSetAdd_(result->eset, chfd);
            break;
        case READ_PARTIAL:
            break;
    }
}

// The poll form: one message per channel until the caller dequeues it.
void doreadPoll_(int chfd) {
    chanEntry& e = *entryOf(chfd);
    chanBuf* buf = e.recv->forw;
    if (buf == e.recv && (buf = appendNew(e)) == nullptr) {
        e.chanerr = 23;
        e.revents2 = CH_READY_ERROR;
        return;
    }
    if (buf->len != 0 && buf->pos == buf->len) {
        e.revents2 = CH_READY_READ;
        return;
    }
    switch (readInto(e, buf)) {
        case READ_COMPLETE:
            e.revents2 |= CH_READY_READ;
            break;
        case READ_FAILED:
            e.revents2 = CH_READY_ERROR;
            break;
        case READ_PARTIAL:
            break;
    }
}

// Writes once from the first queued buffer; false when the write failed.
bool writeOnce(int chfd, bool logIt) {
    chanEntry& e = *entryOf(chfd);
    chanBuf* buf = e.send->forw;
    if (buf == e.send) {
        return true;
    }
    ssize_t put = write(e.handle, buf->data + buf->pos, static_cast<size_t>(buf->len - buf->pos));
    if (put < 0) {
        if (errno == EINTR || errno == EAGAIN) {
            return true;
        }
        e.chanerr = 2;
        return false;
    }
    buf->pos += static_cast<int>(put);
    if (logIt && (logclass & LC_COMM)) {
        vy_syslog(LOG_DEBUG2, "%s: %d bytes are sent over channel %d socket %d ", "dowrite",
                  static_cast<int>(put), chfd, e.handle);
    }
    if (buf->pos == buf->len) {
        if (logIt && (logclass & LC_COMM)) {
            vy_syslog(LOG_DEBUG2,
                      "%s: one message with %d bytes is sent over channel %d socket %d ", "dowrite",
                      buf->len, chfd, e.handle);
        }
        bufUnlink_(buf);
        free(buf->data);
        free(buf);
    }
    return true;
}

void dowrite(int chfd, channelSet* result) {
    if (!writeOnce(chfd, true)) {
        chanSetAdd_(result->eset, chfd);
        chanSetAdd_(result->wset, chfd);
    }
}

void dowritePoll_(int chfd) {
    chanEntry& e = *entryOf(chfd);
    if (!writeOnce(chfd, false)) {
        e.revents2 = CH_READY_ERROR;
        return;
    }
    if (!sendPending(e)) {
        chanEpollChange_(chfd, EPOLLIN);
    }
}

bool readable(short revents) {
    return (revents & (POLLIN | POLLHUP | POLLERR)) != 0;
}

bool writable(short revents) {
    return (revents & (POLLOUT | POLLHUP | POLLERR)) != 0;
}

// Finishes a background connect that the socket reports writable; -1 when the
// socket's state cannot be read, 1 when the connect failed, 0 when connected.
int finishConnect(chanEntry& e) {
    int error = 0;
    socklen_t size = sizeof error;
    if (getsockopt(e.handle, SOL_SOCKET, SO_ERROR, &error, &size) < 0) {
        return -1;
    }
    if (error != 0) {
        return 1;
    }
    e.state = CH_CONNECTED;
    if (e.send == nullptr) {
        e.send = bufNew_();
    }
    if (e.recv == nullptr) {
        e.recv = bufNew_();
    }
    return 0;
}

// What one ready channel of chanPoll2_ gets, in both forms.
void serviceForPoll(int chfd, bool in, bool out, bool hangup, int* ready, int* readyList,
                    int* listed) {
    chanEntry& e = *entryOf(chfd);
    if (hangup) {
        e.revents2 = CH_READY_ERROR;
        readyList[(*listed)++] = chfd;
        return;
    }
    if (buffered(e) || e.state == CH_CONNECTING) {
        if (e.state == CH_CONNECTING) {
            int connected = out ? finishConnect(e) : -2;
            if (connected == 0) {
                e.revents2 |= CH_READY_WRITE;
                chanEpollChange_(chfd, EPOLLIN | EPOLLOUT);
            } else if (connected == 1) {
                // A refused connect is the caller's to close, as any error.
                e.revents2 = CH_READY_ERROR;
                readyList[(*listed)++] = chfd;
                return;
            }
        } else {
            if (in) {
                doreadPoll_(chfd);
                if (e.revents2 & (CH_READY_READ | CH_READY_ERROR)) {
                    readyList[(*listed)++] = chfd;
                } else {
                    --*ready;
                }
            }
            if (out) {
                if (!sendPending(e)) {
                    chanEpollChange_(chfd, EPOLLIN);
                } else {
                    dowritePoll_(chfd);
                }
            }
        }
        e.revents2 |= CH_READY_WRITE;
        return;
    }
    if (in) {
        e.revents2 |= CH_READY_READ;
        readyList[(*listed)++] = chfd;
    }
    if (out) {
        e.revents2 |= CH_READY_WRITE;
    }
}

int pollEpoll(struct pollfd* extras, int count, int* readyList, int* listed, int ms) {
    if (g_epfd < 0) {
        return -1;
    }
    for (int i = 0; i < count; ++i) {
        if (extras[i].fd < 0) {
            continue;
        }
        struct epoll_event event {};
        event.events = EPOLLIN;
        event.data.u64 = 0;
        event.data.fd = ~i;
        if (epoll_ctl(g_epfd, EPOLL_CTL_ADD, extras[i].fd, &event) < 0) {
            vy_syslog(LOG_ERR, "%s: %s() failed, %m.", "epoll_add_", "epoll_ctl");
            vy_syslog(LOG_ERR, "%s: %s() failed.", "chanEPoll_", "epoll_add_");
        }
        extras[i].revents = 0;
    }
    for (int chfd = 0; chfd < chanIndex; ++chfd) {
        entryOf(chfd)->revents2 = 0;
    }
    int size = chanTableSize_() > 0 ? chanTableSize_() : 1;
    if (static_cast<int>(g_epollEvents.size()) < size) {
        g_epollEvents.resize(static_cast<size_t>(size));
    }
    int ready = epoll_wait(g_epfd, g_epollEvents.data(), size, ms);
    if (ready < 0 && errno != EINTR) {
        vy_syslog(LOG_ERR, "%s: %s() failed, %m.", "chanEPoll_", "epoll_wait");
    }
    int events = ready;
    for (int i = 0; i < events; ++i) {
        const struct epoll_event& event = g_epollEvents[static_cast<size_t>(i)];
        int data = event.data.fd;
        if (count == 0 || data >= 0) {
            chanEntry* e = entryOf(data);
            if (e == nullptr || e->state == CH_SUSPENDED || e->handle < 0) {
                continue;
            }
            serviceForPoll(data, (event.events & (EPOLLIN | EPOLLERR)) != 0,
                           (event.events & EPOLLOUT) != 0,
                           (event.events & EPOLLHUP) != 0 && !(event.events & EPOLLIN), &ready,
                           readyList, listed);
        } else if (event.events & EPOLLIN) {
            extras[~data].revents = POLLIN;
        }
    }
    for (int i = 0; i < count; ++i) {
        if (extras[i].fd >= 0 && epoll_ctl(g_epfd, EPOLL_CTL_DEL, extras[i].fd, nullptr) < 0) {
            vy_syslog(LOG_ERR, "%s: %s() failed.", "chanEPoll_", "epoll_del");
        }
    }
    return ready;
}

int pollPlain(struct pollfd* extras, int count, int* readyList, int* listed, int ms) {
    std::vector<struct pollfd> fds;
    std::vector<int> owner;  // a channel, or the complement of an extra's index
    for (int i = 0; i < count; ++i) {
        extras[i].revents = 0;
        if (extras[i].fd >= 0) {
            fds.push_back({extras[i].fd, extras[i].events, 0});
            owner.push_back(~i);
        }
    }
    for (int chfd = 0; chfd < chanIndex; ++chfd) {
        chanEntry& e = *entryOf(chfd);
        e.revents2 = 0;
        if (e.state == CH_SUSPENDED || e.handle < 0) {
            continue;
        }
        bool wanted = e.type == CH_TYPE_DGRAM
                          ? e.state == CH_SERVING
                          : (e.type == CH_TYPE_LISTEN || e.state == CH_CONNECTING || buffered(e));
        if (!wanted) {
            continue;
        }
        short events = e.state == CH_CONNECTING
                           ? POLLOUT
                           : static_cast<short>(POLLIN | (sendPending(e) ? POLLOUT : 0));
        fds.push_back({e.handle, events, 0});
        owner.push_back(chfd);
    }
    if (fds.empty()) {
        return 0;
    }
    int ready = poll(fds.data(), fds.size(), ms);
    if (ready <= 0) {
        return ready;
    }
    int serviced = 0;
    for (size_t i = 0; i < fds.size(); ++i) {
        short revents = fds[i].revents;
        if (owner[i] < 0) {
            extras[~owner[i]].revents = revents;
            continue;
        }
        int chfd = owner[i];
        if (revents != 0 && (logclass & LC_COMM)) {
            vy_syslog(LOG_DEBUG, "%s: max %d nready %d chan %d z %d revents %d", "chanPoll2_()",
                      chanTableSize_(), ready, chfd, ++serviced, revents);
        }
        if (revents == 0) {
            continue;
        }
        serviceForPoll(chfd, (revents & (POLLIN | POLLERR)) != 0, (revents & POLLOUT) != 0,
                       (revents & (POLLHUP | POLLNVAL)) != 0 && !(revents & POLLIN), &ready,
                       readyList, listed);
    }
    return ready;
}

}  // namespace

void chanSetZero_(unsigned long* set) {
    memset(set, 0, CH_SET_BITS / 8);
}

void chanSetAdd_(unsigned long* set, int n) {
    if (n >= 0 && n < CH_SET_BITS) {
        set[n / kWordBits] |= 1ul << (n % kWordBits);
    }
}

void chanSetDel_(unsigned long* set, int n) {
    if (n >= 0 && n < CH_SET_BITS) {
        set[n / kWordBits] &= ~(1ul << (n % kWordBits));
    }
}

int chanSetHas_(const unsigned long* set, int n) {
    return n >= 0 && n < CH_SET_BITS && (set[n / kWordBits] & (1ul << (n % kWordBits))) != 0;
}

int chanUseEpoll_(void) {
    return g_useEpoll;
}

void setUseEPoll(int on) {
    g_useEpoll = on;
    if (on && g_epfd < 0) {
        g_epfd = epoll_create1(EPOLL_CLOEXEC);
        if (g_epfd < 0) {
            vy_syslog(LOG_ERR, "%s: %s() failed, %m.", "setUseEPoll", "epoll_create");
        }
    }
}

void closeEPoll_(void) {
    if (g_epfd >= 0) {
        close(g_epfd);
        g_epfd = -1;
    }
}

int epoll_del(int fd) {
    if (!g_useEpoll || g_epfd < 0) {
        return 0;
    }
    if (epoll_ctl(g_epfd, EPOLL_CTL_DEL, fd, nullptr) < 0) {
        vy_syslog(LOG_DEBUG, "%s: %s() failed, %m.", "epoll_del", "epoll_ctl");
        return -1;
    }
    return 0;
}

void chanEpollRegister_(int chfd) {
    epollControl(EPOLL_CTL_ADD, chfd, 0, "epoll_add");
}

void chanEpollChange_(int chfd, int events) {
    epollControl(EPOLL_CTL_MOD, chfd, events, "epoll_mod");
}

void chanEpollAdd_(int chfd, int events) {
    epollControl(EPOLL_CTL_ADD, chfd, events, "epoll_add_");
}

int chanSelect_(int nfdsFlag, channelSet* sets, channelSet* result, unsigned long* readAll,
                struct timeval* limit) {
    (void)nfdsFlag;  // poll needs no descriptor bound
    chanSetZero_(sets->wset);
    chanSetZero_(sets->eset);
    std::vector<struct pollfd> fds;
    std::vector<int> owner;  // a channel, or -1 for the caller's own descriptor
    for (int chfd = 0; chfd < chanIndex; ++chfd) {
        chanEntry& e = *entryOf(chfd);
        if (e.state == CH_SUSPENDED || e.handle < 0) {
            continue;
        }
        if (e.state == CH_FREE) {
            vy_syslog(LOG_ERR, "%s: channel %d has socket %d but in %s state!", "chanSelect_", chfd,
                      e.handle, "CH_FREE");
            continue;
        }
        if (e.type == CH_TYPE_DGRAM && e.state != CH_SERVING) {
            continue;
        }
        if (e.type == CH_TYPE_STREAM && !buffered(e) && e.state != CH_CONNECTING) {
            continue;
        }
        if (logclass & LC_COMM) {
            vy_syslog(LOG_DEBUG3, "chanSelect_: Considering channel %d handle %d state %d type %d",
                      chfd, e.handle, e.state, e.type);
        }
        short events;
        if (e.state == CH_CONNECTING) {
            events = POLLOUT;
        } else {
            if (logclass & LC_COMM) {
                vy_syslog(LOG_DEBUG3, "chanSelect_: Adding channel %d handle %d ", chfd, e.handle);
            }
            events = POLLIN;
            if (e.type != CH_TYPE_DGRAM) {
                events |= POLLPRI;
            }
            if (sendPending(e)) {
                events |= POLLOUT;
            }
        }
        fds.push_back({e.handle, events, 0});
        owner.push_back(chfd);
    }
    for (int fd = 0; fd < CH_SET_BITS; ++fd) {
        if (chanSetHas_(sets->rset, fd)) {
            fds.push_back({fd, POLLIN, 0});
            owner.push_back(-1);
        }
    }
    int ms = timevalMs(limit);
    int polled;
    do {
        polled = poll(fds.data(), fds.size(), ms);
    } while (polled < 0 && errno == EINTR);
    if (polled <= 0) {
        if (polled == 0) {
            chanSetZero_(sets->rset);
        }
        return polled;
    }
    // The count select would give: one per descriptor and set that is ready.
    int count = 0;
    for (const struct pollfd& p : fds) {
        count += ((p.events & POLLIN) && readable(p.revents)) ? 1 : 0;
        count += ((p.events & POLLOUT) && writable(p.revents)) ? 1 : 0;
        count += ((p.events & POLLPRI) && (p.revents & (POLLPRI | POLLNVAL))) ? 1 : 0;
    }
    if (count == 0) {
        chanSetZero_(sets->rset);
        return 0;
    }
    chanSetZero_(result->rset);
    chanSetZero_(result->wset);
    chanSetZero_(result->eset);
    chanSetZero_(sets->rset);
    for (size_t i = 0; i < fds.size(); ++i) {
        const struct pollfd& p = fds[i];
        int chfd = owner[i];
        if (chfd < 0) {
            if (readable(p.revents)) {
                chanSetAdd_(sets->rset, p.fd);
            }
            continue;
        }
        chanEntry& e = *entryOf(chfd);
        bool in = (p.events & POLLIN) && readable(p.revents);
        bool out = (p.events & POLLOUT) && writable(p.revents);
        if ((p.events & POLLPRI) && (p.revents & (POLLPRI | POLLNVAL))) {
            chanSetAdd_(result->eset, chfd);
            continue;
        }
        if (!buffered(e) && e.state != CH_CONNECTING) {
            if (in) {
                chanSetAdd_(result->rset, chfd);
            }
            if (out) {
                chanSetAdd_(result->wset, chfd);
            }
            continue;
        }
        if (e.state == CH_CONNECTING) {
            if (!out) {
                continue;
            }
            int rc = finishConnect(e);
            if (rc < 0) {
                --count;
            } else if (rc > 0) {
                chanSetAdd_(result->eset, chfd);
            } else {
                chanSetAdd_(result->wset, chfd);
            }
            continue;
        }
        if (in) {
            if (readAll != nullptr && chanSetHas_(readAll, chfd)) {
                doread(chfd, result, true);
                for (int round = 0; round < 100 && !chanSetHas_(result->eset, chfd); ++round) {
                    struct pollfd one = {e.handle, POLLIN | POLLPRI, 0};
                    if (poll(&one, 1, 0) <= 0) {
                        break;
                    }
                    if (one.revents & (POLLPRI | POLLNVAL)) {
                        chanSetAdd_(result->eset, chfd);
                        break;
                    }
                    if (!readable(one.revents)) {
                        break;
                    }
                    doread(chfd, result, true);
                }
            } else {
                doread(chfd, result, false);
            }
            if (!chanSetHas_(result->rset, chfd) && !chanSetHas_(result->eset, chfd)) {
                --count;
            }
        }
        if (sendPending(e) && out) {
            dowrite(chfd, result);
        }
        chanSetAdd_(result->wset, chfd);
    }
    return count;
}

int chanSelectAll_(channelSet* sets, channelSet* result, unsigned long* readAll,
                   struct timeval* limit) {
    return chanSelect_(0, sets, result, readAll, limit);
}

int chanSelectStd_(channelSet* sets, channelSet* result, struct timeval* limit) {
    return chanSelect_(0, sets, result, nullptr, limit);
}

int chanSelectMax_(channelSet* sets, channelSet* result, struct timeval* limit) {
    return chanSelect_(1, sets, result, nullptr, limit);
}

int chanPoll2_(struct pollfd* extras, int count, chanEntry** table, int* readyCount, int* readyList,
               struct timeval* limit) {
    int listed = 0;
    int ms = timevalMs(limit);
    int ready = g_useEpoll ? pollEpoll(extras, count, readyList, &listed, ms)
                           : pollPlain(extras, count, readyList, &listed, ms);
    if (table != nullptr) {
        chanTablePtr_(table);
    }
    if (readyCount != nullptr) {
        *readyCount = listed;
    }
    return ready;
}

int chanPollSimple_(struct pollfd* extras, int count, chanEntry** table, struct timeval* limit) {
    if (g_simpleReady == nullptr) {
        int size = chanTableSize_() > 0 ? chanTableSize_() : 1;
        g_simpleReady = static_cast<int*>(calloc(static_cast<size_t>(size), sizeof(int)));
        if (g_simpleReady == nullptr) {
            vyerrno = 98;
            return -1;
        }
    }
    int listed = 0;
    return chanPoll2_(extras, count, table, &listed, g_simpleReady, limit);
}

const int* chanPollSimpleList_(void) {
    return g_simpleReady;
}

int chanCheckUsable_(int chfd) {
    chanEntry* e = entryOf(chfd);
    if (e == nullptr) {
        cherrno = 8;
        return -1;
    }
    if (e->handle < 0 || e->state == CH_CONNECTING) {
        cherrno = 2;
        return -1;
    }
    return 0;
}

int chanEnqueue_(int chfd, chanBuf* buffer) {
    if (chanCheckUsable_(chfd) < 0) {
        return -1;
    }
    chanEntry& e = *entryOf(chfd);
    if (e.send == nullptr) {
        cherrno = 2;
        return -1;
    }
    bufListAppend_(buffer, e.send);
    chanEpollChange_(chfd, EPOLLIN | EPOLLOUT);
    return 0;
}

int chanEnqueueMerge_(int chfd, chanBuf* buffer) {
    if (chanCheckUsable_(chfd) < 0) {
        return -1;
    }
    chanEntry& e = *entryOf(chfd);
    if (!sendPending(e)) {
        return chanEnqueue_(chfd, buffer);
    }
    chanEpollChange_(chfd, EPOLLIN | EPOLLOUT);
    chanBuf* last = e.send->back;
    if (static_cast<long long>(last->len) + buffer->len > kMergeLimit) {
        bufListAppend_(buffer, e.send);
        return 0;
    }
    char* grown =
        static_cast<char*>(realloc(last->data, static_cast<size_t>(last->len + buffer->len)));
    if (grown == nullptr) {
        cherrno = 6;
        return -1;
    }
    memcpy(grown + last->len, buffer->data, static_cast<size_t>(buffer->len));
    last->data = grown;
    last->len += buffer->len;
    free(buffer->data);
    free(buffer);
    return 0;
}

int chanDequeueMsg_(int chfd, chanBuf** buffer) {
    if (chanCheckUsable_(chfd) < 0) {
        return -1;
    }
    chanEntry& e = *entryOf(chfd);
    chanBuf* first = e.recv != nullptr ? e.recv->forw : nullptr;
    if (first == nullptr || first == e.recv || first->len == 0 || first->pos != first->len) {
        cherrno = 10;
        return -1;
    }
    bufUnlink_(first);
    *buffer = first;
    return 0;
}

int chanRecvEmpty_(int chfd) {
    chanEntry* e = entryOf(chfd);
    if (e == nullptr || e->recv == nullptr || e->recv->forw == e->recv) {
        return 1;
    }
    chanBuf* first = e->recv->forw;
    return first->len == 0 || first->pos != first->len ? 1 : 0;
}

int chanFlushSend_(int chfd) {
    chanEntry* e = entryOf(chfd);
    if (e == nullptr || e->send == nullptr) {
        return 0;
    }
    while (e->send->forw != e->send) {
        chanBuf* buf = e->send->forw;
        int left = buf->len - buf->pos;
        if (b_write_fix(e->handle, buf->data + buf->pos, left) != left) {
            return -1;
        }
        bufUnlink_(buf);
        free(buf->data);
        free(buf);
    }
    return 0;
}

int chanSuspend_(int chfd) {
    chanEntry* e = entryOf(chfd);
    if (e == nullptr || e->state == CH_SUSPENDED) {
        return -1;
    }
    e->prestate = e->state;
    e->state = CH_SUSPENDED;
    if (e->handle >= 0) {
        epoll_del(e->handle);
    }
    return 0;
}

int chanResume_(int chfd) {
    chanEntry* e = entryOf(chfd);
    if (e == nullptr || e->state != CH_SUSPENDED) {
        return -1;
    }
    e->state = e->prestate;
    chanEpollRegister_(chfd);
    chanEpollChange_(chfd, EPOLLIN);
    return 0;
}
