/*
 * Gives each socket a channel number and keeps its type, state and buffer queues in a table
 * indexed by that number. A channel begins by connecting, serving, accepting or adopting a
 * descriptor; the read, write, datagram and chanRpc_ calls look up its handle, and chanClose_
 * gives the slot back. A slot counts as free while its handle is -1, so two allocations in a row
 * return the same slot unless a handle is stored in between. The table can move when it grows, so
 * a chanEntry pointer or reference must not be kept across a call that may allocate slots.
 */
#include "batchlib/comm/chanTable.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/tcp.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/epoll.h>
#include <time.h>
#include <unistd.h>

#include "batchlib/base/confEnv.h"
#include "batchlib/base/confServices.h"
#include "batchlib/base/numText.h"
#include "batchlib/base/vyErrno.h"
#include "batchlib/base/vyList.h"
#include "batchlib/base/vyLog.h"
#include "batchlib/comm/fixedIo.h"
#include "batchlib/comm/sockAddr.h"
#include "batchlib/comm/sockets.h"

int clockticks = 0;
int chanIndex = 0;
// Set by the chanOpen calls, chanClose_ and checkChan_: 3 after a failed socket step or connect, 4
// for an unusable address, 5 for no slot, 9 for a channel without a working socket. Lack of memory
// for the queues and numbers outside the table go to vyerrno instead.
int cherrno = 0;
int limchans_[4] = {-1, -1, -1, -1};

namespace {

chanEntry* g_table = nullptr;
// Descriptors that chanAcceptConn_ has moved up, -1 for an unused entry. The array grows with
// g_table, but its index is not a channel number: chanClose_ searches it for the descriptor.
int* g_reserved = nullptr;
// The table's size (what a channel number must stay below) and the slots
// allocated so far: the table grows as channels are used, since a table as
// large as the descriptor limit (65,535 slots, MBs written at start) was most
// of a short-lived command's start-up.
int g_size = 0;
int g_allocated = 0;
bool g_libReady = false;
// Lets chanClose_ skip the search of g_reserved in a process that has not called chanAcceptConn_.
bool g_acceptUsed = false;
int g_udpPortRange = 0;
// The privileged-port counters of the two client-socket forms (0: unused).
int g_extPort = 0;
int g_v4Port = 0;

const char* const kPerfName = "chanRpc_()";

bool perfOn() {
    return (logclass & (LC_COMM | LC_PERFM)) != 0;
}

// Allocates the slots up to chfd (new ones free, their reserved entries
// unused); false when memory runs out.
bool haveSlot(int chfd) {
    if (chfd < g_allocated) {
        return true;
    }
    // The size doubles from 64 and is then capped: channel 200 takes it over 128 to 256, or to
    // g_size if that is smaller. Callers must check chfd against g_size first, because a capped
    // table could otherwise end before it.
    int count = g_allocated > 0 ? g_allocated : 64;
    while (count <= chfd) {
        count *= 2;
    }
    count = count < g_size ? count : g_size;
    auto* table =
        static_cast<chanEntry*>(realloc(g_table, sizeof(chanEntry) * static_cast<size_t>(count)));
    if (table == nullptr) {
        return false;
    }
    // Stored at once, since realloc has already given up the old block. If the second realloc
    // fails, g_allocated keeps its old value, so the extra slots stay unused and the next call
    // tries again.
    g_table = table;
    auto* reserved =
        static_cast<int*>(realloc(g_reserved, sizeof(int) * static_cast<size_t>(count)));
    if (reserved == nullptr) {
        return false;
    }
    g_reserved = reserved;
    for (int i = g_allocated; i < count; ++i) {
        memset(&g_table[i], 0, sizeof(chanEntry));
        g_table[i].handle = -1;
        g_reserved[i] = -1;
    }
    g_allocated = count;
    return true;
}

// Before the table exists g_size is 0, so each number fails here and a null table is not touched.
// A valid number without a slot gets one, which can move the table; references must therefore be
// taken after this call.
bool inTable(int chfd) {
    return chfd >= 0 && chfd < g_size && haveSlot(chfd);
}

// The queue pointers are dropped without freeing, so closeSlot frees the queues first. The type
// stays from the last use; each way of opening a channel sets it anew.
void resetSlot(chanEntry& entry) {
    entry.handle = -1;
    entry.state = CH_FREE;
    entry.prestate = CH_FREE;
    entry.send = nullptr;
    entry.recv = nullptr;
    entry.chanerr = 0;
    entry.revents2 = 0;
    entry.flag = 0;
}

// The first free slot below chanIndex, else chanIndex itself; -1 when every
// slot is in use.
int allocSlot() {
    if (g_table == nullptr && chanLibInit_() < 0) {
        return -1;
    }
    int slot = 0;
    while (slot < chanIndex && g_table[slot].handle != -1) {
        ++slot;
    }
    if (slot == chanIndex) {
        // Raised before the slot is known to exist and taken back on failure: with five channels
        // in use and no sixth slot, it goes to 6 and back to 5. Loops up to chanIndex rely on the
        // slots below it being allocated.
        ++chanIndex;
    }
    if (slot == g_size || !haveSlot(slot)) {
        if (slot == chanIndex - 1) {
            --chanIndex;
        }
        return -1;
    }
    resetSlot(g_table[slot]);
    return slot;
}

// A free slot for a socket call; -1 with vyerrno 81 when the table is full.
int takeSlot() {
    int chfd = allocSlot();
    if (chfd < 0) {
        vyerrno = 81;
    }
    return chfd;
}

void freeQueue(chanBuf*& head) {
    if (head == nullptr) {
        return;
    }
    // The queue is a ring whose head carries no message. Buffers are taken off until the head
    // points to itself, then the head is freed and the caller's pointer cleared, so a second call
    // does nothing.
    while (head->forw != head) {
        chanBuf* buffer = head->forw;
        bufUnlink_(buffer);
        free(buffer->data);
        free(buffer);
    }
    free(head);
    head = nullptr;
}

// Both queues of a buffered channel; false (nothing left over) when memory
// runs out.
bool makeQueues(chanEntry& entry) {
    // Queues that already exist are kept with their waiting buffers, so this may be called again
    // for the same channel.
    if (entry.send == nullptr) {
        entry.send = bufNew_();
    }
    if (entry.recv == nullptr) {
        entry.recv = bufNew_();
    }
    if (entry.send == nullptr || entry.recv == nullptr) {
        freeQueue(entry.send);
        freeQueue(entry.recv);
        return false;
    }
    return true;
}

void keepAlive(int sock) {
    // Keep-alive is on unless the parameter is n or N; a missing parameter also means on.
    const char* value = genParams_[GP_VYR_PYD_TCP_KEEPALIVE].paramValue;
    if (value == nullptr || strcasecmp(value, "n") != 0) {
        int on = 1;
        (void)setsockopt(sock, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    }
}

void closeSlot(chanEntry& entry) {
    // openClient leaves the closing of its socket to this step, while chanClose_ has already dealt
    // with the descriptor and sets the handle to -1 so that it is not closed twice.
    if (entry.handle >= 0) {
        close(entry.handle);
    }
    freeQueue(entry.send);
    freeQueue(entry.recv);
    resetSlot(entry);
}

const char* peerText(const struct sockaddr* addr, char* buffer, int size) {
    const char* text = addrToStr_(addr, buffer, size, 1);
    return text != nullptr ? text : "<unknown>";
}

// Logs a failed connect with the local and the peer address.
void logConnectFailure(const char* name, int cc, int sock, const struct sockaddr* peer,
                       const char* peerWord) {
    int saved = errno;
    vy_syslog(LOG_ERR, "%s: connect() failed, cc=%d, errno=%d", name, cc, saved);
    struct sockaddr_storage local;
    socklen_t length = sizeof local;
    if (getsockname(sock, reinterpret_cast<struct sockaddr*>(&local), &length) == 0) {
        char a[128];
        char b[128];
        vy_syslog(LOG_ERR, "%s: connect() failed, laddr=%s, %s=%s", name,
                  peerText(reinterpret_cast<struct sockaddr*>(&local), a, sizeof a), peerWord,
                  peerText(peer, b, sizeof b));
    }
    errno = saved;
}

// The open of a buffered client channel shared by chanOpen and chanOpenExt_.
int openClient(const struct sockaddr* peer, socklen_t length, int options, const char* name) {
    // The number comes back both for a finished connect (CH_CONNECTED, queues made) and for one
    // still running (CH_CONNECTING, no queues yet), so the caller has to look at the state before
    // using the channel.
    int chfd = allocSlot();
    if (chfd < 0) {
        cherrno = 5;
        return -1;
    }
    chanEntry& entry = g_table[chfd];
    entry.type = CH_TYPE_STREAM;
    int sock = CreateSock_(peer->sa_family, SOCK_STREAM, (options & CH_OPT_PRIVILEGED) ? 3 : 1);
    // Until the handle is stored the slot still counts as free, so the early failures have at most
    // the socket to close.
    if (sock < 0) {
        cherrno = 3;
        return -1;
    }
    if (io_nonblock_(sock) < 0) {
        close(sock);
        cherrno = 3;
        return -1;
    }
    entry.handle = sock;
    int cc = connect(sock, peer, length);
    if (cc == 0) {
        entry.state = CH_CONNECTED;
        if (!makeQueues(entry)) {
            closeSlot(entry);
            vyerrno = 23;
            return -1;
        }
        entry.revents2 = 0;
        chanEpollAdd_(chfd, EPOLLIN);
        return chfd;
    }
    // The end of a running connect shows as the socket becoming writable, hence EPOLLOUT here and
    // EPOLLIN for a finished one.
    if (errno == EINPROGRESS) {
        entry.state = CH_CONNECTING;
        chanEpollAdd_(chfd, EPOLLOUT);
        return chfd;
    }
    logConnectFailure(name, cc, sock, peer, "addr");
    closeSlot(entry);
    cherrno = 3;
    return -1;
}

// Binds port 0 and, when that is taken, one port made of the time and the
// process id; the counter takes that port.
int bindAnyPort(int sock, struct sockaddr* addr, socklen_t length, int* counter) {
    addrSetPort_(addr, 0);
    if (bind(sock, addr, length) == 0) {
        return 0;
    }
    if (logclass & LC_COMM) {
        vy_syslog(LOG_DEBUG, "%s: %s(%d, %d) failed, %m.", "chanClientSocketExt_", "bind#1", sock,
                  0);
    }
    if (errno != EADDRINUSE) {
        return -1;
    }
    // Time and process id are combined with OR and cut to 16 bits. A result in the privileged
    // range is lifted out of it: 500 becomes 1524.
    int port = static_cast<uint16_t>(static_cast<unsigned>(time(nullptr)) |
                                     static_cast<unsigned>(getpid()));
    if (port < 1024) {
        port += 1024;
    }
    *counter = port;
    addrSetPort_(addr, htons(static_cast<uint16_t>(port)));
    if (bind(sock, addr, length) == 0) {
        return 0;
    }
    if (logclass & LC_COMM) {
        vy_syslog(LOG_DEBUG, "%s: %s(%d) failed, %m.", "chanClientSocketExt_", "bind#2", port);
    }
    return -1;
}

// Up to 512 binds on the counter from 1023 down to 512; 0, -1 on another
// error, -2 when every port was busy.
int bindPrivileged(int sock, struct sockaddr* addr, socklen_t length, int* counter) {
    if (*counter == 0 || *counter < 512) {
        *counter = 1023;
    }
    // From 1023, 512 tries are one full round down to port 512. The counter lives on between
    // calls, so the next socket starts below the port the last one got instead of running into the
    // same busy ports again.
    for (int tries = 0; tries < 512; ++tries) {
        int port = *counter;
        --*counter;
        addrSetPort_(addr, htons(static_cast<uint16_t>(port)));
        if (bind(sock, addr, length) == 0) {
            return 0;
        }
        if (logclass & LC_COMM) {
            vy_syslog(LOG_DEBUG, "%s: %s(%d, %d) failed, %m.", "chanClientSocketExt_", "bind#1",
                      sock, port);
        }
        // A busy or unavailable port is worth a try with the next number. Other errors, such as
        // missing rights, would come back for each port, so they end the search.
        if (errno != EADDRINUSE && errno != EADDRNOTAVAIL) {
            return -1;
        }
        if (*counter < 512) {
            *counter = 1023;
        }
    }
    return -2;
}

// Tries each port of VYR_UDP_PORT_RANGE (or port 0 when the switch is off);
// 0, 1 when the range is not valid, -1 when no port binds.
int bindUdpRange(int sock, struct sockaddr* addr, socklen_t length) {
    uint16_t low = 0;
    uint16_t high = 0;
    if (g_udpPortRange) {
        // These start values form an empty range, low above high. If parsePortRange_ leaves them
        // as they are, the test below fails and returns 1, upon which chanClientSocketExt_ binds
        // any port.
        uint16_t parsedLow = 0xffff;
        uint16_t parsedHigh = 0;
        parsePortRange_(genParams_[GP_VYR_UDP_PORT_RANGE].paramValue, &parsedLow, &parsedHigh);
        if (!(parsedLow > 1023 && parsedHigh >= parsedLow && parsedHigh != 0)) {
            return 1;
        }
        low = parsedLow;
        high = parsedHigh;
    }
    int lastError = 0;
    // The counter is an int because a uint16_t would wrap from 65535 to 0 and the loop would not
    // end for a high of 65535. With the switch off both ends are 0, which gives a single bind that
    // lets the system choose the port.
    for (int port = low; port <= high; ++port) {
        addrSetPort_(addr, htons(static_cast<uint16_t>(port)));
        if (bind(sock, addr, length) == 0) {
            return 0;
        }
        lastError = errno;
        if (logclass & LC_COMM) {
            vy_syslog(LOG_DEBUG, "%s: %s(%d) failed, %m.", "chanClientSocketExt_", "bind#2", port);
        }
    }
    vy_syslog(LOG_ERR,
              "%s: All ports in the range <%d-%d> are in use. Set a different port range with the "
              "VYR_UDP_PORT_RANGE parameter in the vyr.conf file.",
              "chanClientSocketExt_", low, high);
    errno = lastError;
    return -1;
}

// A new close-on-exec socket, kept alive when it is a stream; -1 with
// vyerrno 7 (errno kept for the caller's log).
int openSocket(int family, int type, int protocol) {
    // Close-on-exec is set by the socket call itself, so another thread cannot fork and exec
    // before the descriptor is marked.
    int sock = socket(family, type | SOCK_CLOEXEC, protocol);
    if (sock < 0) {
        vyerrno = 7;
        return -1;
    }
    if (type == SOCK_STREAM) {
        keepAlive(sock);
    }
    return sock;
}

// The slot of a client socket of an accepted family, typed by the socket
// type; -1 with vyerrno 83 (family) or 81 (no slot).
int clientSlot(bool familyOk, int type) {
    if (!familyOk) {
        vyerrno = 83;
        return -1;
    }
    int chfd = takeSlot();
    if (chfd < 0) {
        return -1;
    }
    g_table[chfd].type = type == SOCK_STREAM ? CH_TYPE_STREAM : CH_TYPE_DGRAM;
    return chfd;
}

int failSlot(chanEntry& entry, int number) {
    // For channels that have no queues yet, since resetSlot would drop them unfreed. errno is kept
    // across close so that the caller can still log the first error.
    int saved = errno;
    if (entry.handle >= 0) {
        close(entry.handle);
    }
    resetSlot(entry);
    errno = saved;
    vyerrno = number;
    return -1;
}

// Makes sock the unconnected handle of the slot, moved above the standard
// descriptors so that a child's stdio cannot land on it; -1 (slot freed,
// vyerrno 7) when it cannot be moved.
int takeClientSocket(chanEntry& entry, int sock) {
    entry.handle = sock;
    entry.state = CH_UNCONNECTED;
    if (sock <= 2) {
        int high = fdAboveStdio_(sock);
        if (high < 0) {
            return failSlot(entry, 7);
        }
        entry.handle = high;
    }
    return entry.handle;
}

int serverEntry(int chfd, int sock, int type, int family) {
    // Once the handle is stored the slot is taken, and chanClose_ becomes responsible for the
    // socket. Only a datagram channel is marked CH_FLAG_IPV6; a listening one keeps flag 0
    // whatever its family.
    chanEntry& entry = g_table[chfd];
    entry.handle = sock;
    entry.state = CH_SERVING;
    entry.flag = 0;
    if (type == SOCK_DGRAM) {
        entry.type = CH_TYPE_DGRAM;
        if (family == AF_INET6) {
            entry.flag |= CH_FLAG_IPV6;
        }
    } else {
        entry.type = CH_TYPE_LISTEN;
    }
    entry.revents2 = 0;
    chanEpollRegister_(chfd);
    chanEpollChange_(chfd, EPOLLIN);
    return chfd;
}

int acceptOn(int chfd, struct sockaddr* from) {
    if (!inTable(chfd) || g_table[chfd].type != CH_TYPE_LISTEN) {
        vyerrno = 83;
        return -1;
    }
    // accept4 may write up to this many bytes, so from must point to at least 128 bytes, not to a
    // bare sockaddr_in. It may be null when the address is not wanted.
    socklen_t length = 128;
    int fd = accept4(g_table[chfd].handle, from, &length, SOCK_CLOEXEC);
    if (fd < 0) {
        vyerrno = 7;
        return -1;
    }
    return fd;
}

int rcvDgram(int chfd, char* buffer, int size, struct sockaddr* from, socklen_t fromSize,
             int timeoutMs, const char* name, bool ext) {
    if (!inTable(chfd) || g_table[chfd].type != CH_TYPE_DGRAM || buffer == nullptr || size < 0) {
        vyerrno = 83;
        return -1;
    }
    chanEntry& entry = g_table[chfd];
    if (logclass & (LC_TRACE | LC_COMM)) {
        vy_syslog(LOG_DEBUG2, "%s: Receive on chan %d timeout=%d", name, chfd, timeoutMs);
    }
    int bits = VY_SELECT_READ;
    // A negative timeout skips the wait and goes straight to the receive call. Zero is handed on
    // as -1, a positive value unchanged.
    if (timeoutMs >= 0 && waitReadyMs_(entry.handle, &bits, timeoutMs == 0 ? -1 : timeoutMs) < 0) {
        return -1;
    }
    ssize_t got;
    if (entry.state == CH_CONNECTED) {
        got = recv(entry.handle, buffer, static_cast<size_t>(size), 0);
    } else {
        struct sockaddr_storage sender;
        socklen_t length = sizeof sender;
        got = recvfrom(entry.handle, buffer, static_cast<size_t>(size), 0,
                       reinterpret_cast<struct sockaddr*>(&sender), &length);
        // The sender is received into full-size storage and copied up to fromSize bytes, so a
        // longer address cannot overrun a caller's sockaddr_in. On a connected channel from is
        // left untouched.
        if (got >= 0 && from != nullptr) {
            memcpy(from, &sender, length < fromSize ? length : fromSize);
        }
        if (got >= 0 && (logclass & (LC_COMM | LC_XDR))) {
            char text[128];
            const char* shown =
                addrToStr_(reinterpret_cast<struct sockaddr*>(&sender), text, sizeof text, 0);
            vy_syslog(LOG_DEBUG, ext ? "%s: datagram comes from <%s>" : "%s: datagram is from <%s>",
                      name, shown != nullptr ? shown : "<unknown>");
        }
    }
    if (got < 0) {
        // A connected datagram socket learns of a closed port at the peer as ECONNREFUSED on a
        // later call. With a timeout of 0 or more this is reported as 5, any other failure as 2.
        vyerrno = (timeoutMs >= 0 && entry.state == CH_CONNECTED && errno == ECONNREFUSED) ? 5 : 2;
        return -1;
    }
    // The caller decodes from this buffer: nothing of an older datagram may
    // stay behind the new one.
    memset(buffer + got, 0, static_cast<size_t>(size - got));
    return static_cast<int>(got);
}

int sendDgram(int chfd, char* data, int length, const struct sockaddr* peer, socklen_t peerLength,
              const char* name) {
    if (logclass & (LC_TRACE | LC_COMM)) {
        char text[128];
        vy_syslog(LOG_DEBUG3, "%s: Sending message size=%d peer=%s chan=%d", name, length,
                  peer != nullptr ? peerText(peer, text, sizeof text) : "", chfd);
    }
    if (!inTable(chfd) || g_table[chfd].type != CH_TYPE_DGRAM) {
        vyerrno = 83;
        return -1;
    }
    chanEntry& entry = g_table[chfd];
    // A connected channel ignores peer, whose address connect has already fixed; otherwise peer is
    // required. A datagram goes out whole or not at all, so there is no partial count to handle.
    ssize_t sent =
        entry.state == CH_CONNECTED
            ? send(entry.handle, data, static_cast<size_t>(length), 0)
            : sendto(entry.handle, data, static_cast<size_t>(length), 0, peer, peerLength);
    if (sent < 0) {
        vyerrno = 2;
        return -1;
    }
    return 0;
}

int connectChannel(int chfd, const struct sockaddr* peer, int timeoutMs, const char* name) {
    if (!inTable(chfd) || g_table[chfd].state != CH_UNCONNECTED || peer == nullptr) {
        vyerrno = 83;
        return -1;
    }
    chanEntry& entry = g_table[chfd];
    if (logclass & LC_COMM) {
        char text[128];
        vy_syslog(LOG_DEBUG2, "%s: Connecting chan=%d to peer %s timeout %d", name, chfd,
                  peerText(peer, text, sizeof text), timeoutMs);
    }
    socklen_t length = static_cast<socklen_t>(addrLength_(peer));
    if (entry.type == CH_TYPE_STREAM) {
        if (timeoutMs < 0) {
            entry.state = CH_CONNECTED;
            return 0;
        }
        // connectTimed_ gets whole seconds, so 2500 ms becomes 2.
        if (connectTimed_(entry.handle, peer, length, timeoutMs / 1000) < 0) {
            // 12 sets a timeout apart from other connect failures, which give 70. The state stays
            // CH_UNCONNECTED and the socket open, so the caller still has to close the channel.
            vyerrno = errno == ETIMEDOUT ? 12 : 70;
            return -1;
        }
        entry.state = CH_CONNECTED;
        return 0;
    }
    // On a datagram socket connect sends nothing and only fixes the peer, so the timeout plays no
    // part. Afterwards sendDgram and rcvDgram use send and recv.
    if (connect(entry.handle, peer, length) < 0) {
        vyerrno = 70;
        return -1;
    }
    entry.state = CH_CONNECTED;
    return 0;
}

}  // namespace

int chanTableInit_(void) {
    if (g_table != nullptr) {
        return 0;
    }
    long limit = sysconf(_SC_OPEN_MAX);
    // This bounds the valid channel numbers, not the memory taken: 256 when the system names no
    // limit, 65535 at most. chanTableGrow_ can raise it later.
    g_size = limit < 0 ? 256 : (limit > 65535 ? 65535 : static_cast<int>(limit));
    chanIndex = 0;
    // haveSlot can fail after g_table has been set, so both blocks are freed and the sizes put
    // back to 0. Otherwise the null test at the top would take a half-built table for a finished
    // one on the next call.
    if (!haveSlot(0)) {
        free(g_table);
        free(g_reserved);
        g_table = nullptr;
        g_reserved = nullptr;
        g_size = 0;
        g_allocated = 0;
        return -1;
    }
    return 0;
}

// allocSlot calls this when there is no table, so the first channel needs no explicit set-up.
// g_libReady is set last, so a failed attempt is repeated by the next call.
int chanLibInit_(void) {
    if (g_libReady) {
        return 0;
    }
    clockticks = static_cast<int>(sysconf(_SC_CLK_TCK));
    if (chanTableInit_() < 0) {
        vyerrno = 23;
        return -1;
    }
    g_libReady = true;
    return 0;
}

// For a process that has raised its descriptor limit since the table was made. A lower limit
// leaves the size alone, so channel numbers already given out stay valid.
int chanTableGrow_(void) {
    long limit = sysconf(_SC_OPEN_MAX);
    int size = limit < 0 ? 256 : (limit > 1048576 ? 1048576 : static_cast<int>(limit));
    if (g_table == nullptr || size <= g_size) {
        return 0;
    }
    // The slots themselves come as channels take them.
    g_size = size;
    return 0;
}

int chanTableSize_(void) {
    return g_size;
}

// One past the highest slot taken so far. Closing a channel does not lower it, so loops up to here
// must skip free slots.
int chanHighWater_(void) {
    return chanIndex;
}

// The pointer is good until the table grows. It has to be fetched again after any call that may
// open a channel.
int chanTablePtr_(chanEntry** table) {
    if (g_table == nullptr) {
        return -1;
    }
    *table = g_table;
    return 0;
}

chanEntry* chanEntryAt_(int chfd) {
    return inTable(chfd) ? &g_table[chfd] : nullptr;
}

int chanSocketOf_(int chfd) {
    if (!inTable(chfd)) {
        vyerrno = 82;
        return -1;
    }
    return g_table[chfd].handle;
}

void chanSetUdpPortRange_(int on) {
    g_udpPortRange = on;
}

int chanUseUdpPortRange_(void) {
    return g_udpPortRange;
}

// Address and port are stored as given, so both must be in network byte order. The chanServSocket
// calls take their port in host order instead.
int chanOpen(in_addr_t address, unsigned short port, int options) {
    struct sockaddr_in peer {};
    peer.sin_family = AF_INET;
    peer.sin_port = port;
    peer.sin_addr.s_addr = address;
    return openClient(reinterpret_cast<struct sockaddr*>(&peer), sizeof peer, options, "chanOpen");
}

int chanOpenExt_(const struct sockaddr* address, unsigned short port, int options) {
    if (address == nullptr) {
        cherrno = 4;
        return -1;
    }
    int length = addrLength_(address);
    if (length < 0) {
        cherrno = 4;
        return -1;
    }
    struct sockaddr_storage peer;
    memcpy(&peer, address, static_cast<size_t>(length));
    addrSetPort_(reinterpret_cast<struct sockaddr*>(&peer), port);
    return openClient(reinterpret_cast<struct sockaddr*>(&peer), static_cast<socklen_t>(length),
                      options, "chanOpenExt_");
}

int chanClientSocketExt_(int family, int type, int protocol, int options) {
    int chfd = clientSlot(family == AF_INET || family == AF_INET6, type);
    if (chfd < 0) {
        return -1;
    }
    chanEntry& entry = g_table[chfd];
    // Under nonPrivilegedPorts() a request for a privileged port is dropped unless
    // isVyadminRoot_() holds. isForcePrivPortRoot_() is asked afterwards and selects one whatever
    // the options say.
    if (nonPrivilegedPorts() && (options & CH_OPT_PRIVILEGED) && !isVyadminRoot_()) {
        options &= ~CH_OPT_PRIVILEGED;
    }
    bool privileged = (options & CH_OPT_PRIVILEGED) || isForcePrivPortRoot_();
    if (logclass & (LC_TRACE | LC_COMM)) {
        vy_syslog(LOG_DEBUG2, "%s: Enter. options <0x%x>", "chanClientSocketExt_",
                  options | (isForcePrivPortRoot_() ? CH_OPT_PRIVILEGED : 0));
    }
    int sock = openSocket(family, type, protocol);
    if (sock < 0) {
        if (logclass & LC_COMM) {
            vy_syslog(LOG_DEBUG, "%s: %s() failed, %m.", "chanClientSocketExt_", "socket");
        }
        return -1;
    }
    entry.revents2 = 0;
    sock = takeClientSocket(entry, sock);
    if (sock < 0) {
        return -1;
    }
    struct sockaddr_storage addr {};
    addr.ss_family = static_cast<sa_family_t>(family);
    addrSetSpecial_(reinterpret_cast<struct sockaddr*>(&addr), VY_ADDR_WILDCARD);
    auto* sa = reinterpret_cast<struct sockaddr*>(&addr);
    socklen_t length = static_cast<socklen_t>(addrLength_(sa));
    int rc;
    // VYR_UDP_PORT_RANGE applies to datagram sockets that are not privileged. An invalid range
    // falls back to any port, but a valid range with no port left is an error, so no port outside
    // the configured range is taken then.
    if (privileged) {
        rc = bindPrivileged(sock, sa, length, &g_extPort);
        if (rc == -2 && (logclass & LC_COMM)) {
            vy_syslog(LOG_DEBUG, "%s: Failed: all ports are in use", "chanClientSocketExt_");
        }
    } else if (type == SOCK_DGRAM) {
        rc = bindUdpRange(sock, sa, length);
        if (rc == 1) {
            rc = bindAnyPort(sock, sa, length, &g_extPort);
        }
    } else {
        rc = bindAnyPort(sock, sa, length, &g_extPort);
    }
    if (rc != 0) {
        return failSlot(entry, 7);
    }
    chanEpollRegister_(chfd);
    chanEpollChange_(chfd, type == SOCK_STREAM ? (EPOLLIN | EPOLLOUT) : EPOLLIN);
    return chfd;
}

// The IPv4-only form: another family gives vyerrno 83, the ports are counted in g_v4Port, and
// datagram sockets do not use VYR_UDP_PORT_RANGE. With nonPrivilegedPorts() on, a privileged
// request gets an ordinary port.
int chanClientSocketV4_(int family, int type, int privileged) {
    int chfd = clientSlot(family == AF_INET, type);
    if (chfd < 0) {
        return -1;
    }
    chanEntry& entry = g_table[chfd];
    int sock = openSocket(AF_INET, type, 0);
    if (sock < 0 || (sock = takeClientSocket(entry, sock)) < 0) {
        return -1;
    }
    struct sockaddr_in addr {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_ANY);
    auto* sa = reinterpret_cast<struct sockaddr*>(&addr);
    int rc = privileged && !nonPrivilegedPorts() ? bindPrivileged(sock, sa, sizeof addr, &g_v4Port)
                                                 : bindAnyPort(sock, sa, sizeof addr, &g_v4Port);
    if (rc != 0) {
        return failSlot(entry, 7);
    }
    chanEpollRegister_(chfd);
    chanEpollChange_(chfd, EPOLLIN);
    return chfd;
}

int chanConnect_(int chfd, const struct sockaddr_in* peer, int timeoutMs) {
    return connectChannel(chfd, reinterpret_cast<const struct sockaddr*>(peer), timeoutMs,
                          "chanConnect_");
}

int chanConnectExt_(int chfd, const struct sockaddr* peer, int timeoutMs) {
    return connectChannel(chfd, peer, timeoutMs, "chanConnectExt_");
}

// Connects a channel made by one of the chanClientSocket calls and leaves its epoll events as they
// are. It returns chfd when connected at once and 0 while the connect is still running. As 0 can
// also be a channel number, the state is the sure way to tell the two apart.
int chanOpen2Ext_(int chfd, const struct sockaddr* peer) {
    if (!inTable(chfd) || g_table[chfd].state != CH_UNCONNECTED || peer == nullptr) {
        vyerrno = 83;
        return -1;
    }
    chanEntry& entry = g_table[chfd];
    char text[128];
    if (logclass & (LC_TRACE | LC_COMM)) {
        const char* shown = addrToStr_(peer, text, sizeof text, 1);
        vy_syslog(LOG_DEBUG2, "chanOpen2Ext_: Connecting chan=%d to peer %s ", chfd,
                  shown != nullptr ? shown : "");
    }
    auto failed = [&]() {
        close(entry.handle);
        // With the handle at -1 the slot can be given out again, although its state still reads
        // CH_UNCONNECTED. The caller must not use chfd after this.
        entry.handle = -1;
        entry.state = CH_UNCONNECTED;
        entry.revents2 = 0;
        cherrno = 3;
        return -1;
    };
    if (io_nonblock_(entry.handle) < 0) {
        return failed();
    }
    int cc = connect(entry.handle, peer, static_cast<socklen_t>(addrLength_(peer)));
    if (cc == 0) {
        entry.state = CH_CONNECTED;
        if (!makeQueues(entry)) {
            vyerrno = 23;
            return -1;
        }
        return chfd;
    }
    if (errno == EINPROGRESS) {
        entry.state = CH_CONNECTING;
        return 0;
    }
    logConnectFailure("chanOpen2Ext_", cc, entry.handle, peer, "peer");
    return failed();
}

int chanServSocketExt_(int type, int port, int backlog, int options) {
    int chfd = takeSlot();
    if (chfd < 0) {
        return -1;
    }
    struct addrinfo* list = nullptr;
    int family = hasUsableIPv6Addr_() == 1 ? AF_INET6 : AF_INET;
    int rc = makeAddr_(nullptr, port, AI_PASSIVE, family, type, &list);
    if (rc != 0) {
        vy_syslog(LOG_ERR, "%s: %s() failed, %s.", "chanServSocketExt_", "getaddrinfo",
                  gai_strerror(rc));
        return -1;
    }
    int sock = -1;
    int boundFamily = 0;
    // The addresses are tried in list order and the first that binds is kept; a failed one is
    // closed before the next try.
    for (struct addrinfo* at = list; at != nullptr && sock < 0; at = at->ai_next) {
        int candidate = socket(at->ai_family, at->ai_socktype | SOCK_CLOEXEC, 0);
        if (candidate < 0) {
            vyerrno = 7;
            continue;
        }
        if (type == SOCK_STREAM) {
            keepAlive(candidate);
        }
        // Takes effect only if set before bind. It lets a restarted server bind its port while old
        // connections are still in TIME_WAIT.
        if (options & CH_OPT_REUSEADDR) {
            int on = 1;
            (void)setsockopt(candidate, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        }
        if (bind(candidate, at->ai_addr, at->ai_addrlen) == 0) {
            sock = candidate;
            boundFamily = at->ai_family;
        } else {
            close(candidate);
            vyerrno = 7;
        }
    }
    freeAddrinfo_(list);
    if (sock < 0) {
        vyerrno = 7;
        return -1;
    }
    // Datagram servers pass a backlog of 0, because listen fails on such a socket. A failed listen
    // gives -3, finding no address to bind gives -1.
    if (backlog > 0 && listen(sock, backlog) < 0) {
        close(sock);
        vyerrno = 7;
        return -3;
    }
    return serverEntry(chfd, sock, type, boundFamily);
}

// The result tells the failed step: -1 no slot or socket, -2 bind, -3 listen. Nothing needs
// undoing in the table, since the slot is taken only by serverEntry at the end.
int chanServSocketV4_(int type, int port, int backlog, int options) {
    int chfd = takeSlot();
    if (chfd < 0) {
        return -1;
    }
    int sock = openSocket(AF_INET, type, 0);
    if (sock < 0) {
        return -1;
    }
    if (options & CH_OPT_REUSEADDR) {
        int on = 1;
        (void)setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    }
    struct sockaddr_in addr {};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_ANY);
    if (bind(sock, reinterpret_cast<struct sockaddr*>(&addr), sizeof addr) < 0) {
        close(sock);
        vyerrno = 7;
        return -2;
    }
    if (backlog >= 1 && listen(sock, backlog) < 0) {
        close(sock);
        vyerrno = 7;
        return -3;
    }
    return serverEntry(chfd, sock, type, AF_INET);
}

int chanAdoptServer_(int fd, int type, int flagValue) {
    if (fd < 0) {
        return -1;
    }
    int chfd = takeSlot();
    if (chfd < 0) {
        return -1;
    }
    serverEntry(chfd, fd, type, AF_INET);
    // serverEntry is told AF_INET whatever the real family is, so an IPv6 datagram socket needs
    // CH_FLAG_IPV6 in flagValue. The value replaces the whole flag word.
    if (type == SOCK_DGRAM) {
        g_table[chfd].flag = flagValue;
    }
    return chfd;
}

// Makes a connected channel from a stream descriptor. With CH_OPT_BLOCKING it gets no queues and
// serves the direct read and write calls. It is not added to epoll here; chanAdoptSocketPolled_
// and chanAcceptPolled_ do that afterwards.
int chanAdoptSocket_(int fd, int options) {
    int chfd = takeSlot();
    if (chfd < 0) {
        return -1;
    }
    chanEntry& entry = g_table[chfd];
    if ((options & CH_OPT_NONBLOCK) && io_nonblock_(fd) < 0) {
        vyerrno = 7;
        return -1;
    }
    entry.handle = fd;
    entry.type = CH_TYPE_STREAM;
    entry.state = CH_CONNECTED;
    entry.revents2 = 0;
    if (options & CH_OPT_BLOCKING) {
        return chfd;
    }
    if (!makeQueues(entry)) {
        close(fd);
        entry.handle = -1;
        entry.state = CH_UNCONNECTED;
        vyerrno = 23;
        return -1;
    }
    return chfd;
}

int chanAdoptSocketPolled_(int fd, int options, int events) {
    int chfd = chanAdoptSocket_(fd, options);
    if (chfd >= 0) {
        chanEpollAdd_(chfd, events);
    }
    return chfd;
}

int chanAcceptConn_(int chfd, struct sockaddr* from) {
    g_acceptUsed = true;
    int fd = acceptOn(chfd, from);
    if (fd < 0) {
        return -1;
    }
    // Accepted connections are moved up, away from the low descriptors the
    // process keeps for itself. The move takes a descriptor the system says
    // is free, so nothing open is ever replaced.
    for (int i = 0; i < g_size; ++i) {
        if (!haveSlot(i)) {
            break;
        }
        if (g_reserved[i] != -1) {
            continue;
        }
        // The first unused entry i sets the lowest descriptor asked for: fd 5 with entry 0 gives
        // 37 or the next free one above, with entry 3 at least 40. Only one try is made; if it
        // fails, the connection keeps its descriptor.
        int high = fcntl(fd, F_DUPFD_CLOEXEC, fd + 32 + i);
        if (high >= 0) {
            g_reserved[i] = high;
            close(fd);
            fd = high;
        }
        break;
    }
    int accepted = chanAdoptSocket_(fd, CH_OPT_NONBLOCK);
    if (accepted < 0) {
        close(fd);
    }
    return accepted;
}

int chanAcceptConnExt_(int chfd, struct sockaddr* from) {
    return chanAcceptConn_(chfd, from);
}

// Unlike chanAcceptConn_, this leaves the descriptor where it is and registers the new channel
// with epoll for input.
int chanAcceptPolled_(int chfd, struct sockaddr* from) {
    int fd = acceptOn(chfd, from);
    if (fd < 0) {
        return -1;
    }
    int accepted = chanAdoptSocket_(fd, CH_OPT_NONBLOCK);
    if (accepted < 0) {
        close(fd);
        return -1;
    }
    chanEpollRegister_(accepted);
    chanEpollChange_(accepted, EPOLLIN);
    return accepted;
}

int chanAcceptPolledExt_(int chfd, struct sockaddr* from) {
    return chanAcceptPolled_(chfd, from);
}

// The result of b_read_fix is passed on unchanged, so callers compare it with n, as chanRpc_ does.
// chanRpc_ also hands this function to readHdrOnly_ as its reader.
int chanRead_(int chfd, char* buffer, int n) {
    if (!inTable(chfd)) {
        vyerrno = 82;
        return -1;
    }
    return b_read_fix(g_table[chfd].handle, buffer, n);
}

int chanWriteFix_(int chfd, char* buffer, int n) {
    if (!inTable(chfd)) {
        vyerrno = 82;
        return -1;
    }
    return b_write_fix(g_table[chfd].handle, buffer, n);
}

int chanReadNonBlock_(int chfd, char* buffer, int n, int timeoutSeconds) {
    if (!inTable(chfd)) {
        vyerrno = 82;
        return -1;
    }
    // The socket stays non-blocking after this call; chanSetMode with CH_MODE_BLOCK turns it back.
    if (io_nonblock_(g_table[chfd].handle) < 0) {
        vyerrno = 69;
        vy_syslog(LOG_ERR, "%s: %s() failed, %m.", "chanReadNonBlock_", "io_nonblock_");
        return -1;
    }
    return readNonBlockFix_(g_table[chfd].handle, buffer, n, timeoutSeconds);
}

int chanSendDgram_(int chfd, char* data, int length, const struct sockaddr_in* peer) {
    return sendDgram(chfd, data, length, reinterpret_cast<const struct sockaddr*>(peer),
                     sizeof(struct sockaddr_in), "chanSendDgram_");
}

int chanSendDgramExt_(int chfd, char* data, int length, const struct sockaddr* peer) {
    int peerLength = peer != nullptr ? addrLength_(peer) : 0;
    return sendDgram(chfd, data, length, peer,
                     static_cast<socklen_t>(peerLength < 0 ? 0 : peerLength), "chanSendDgramExt_");
}

int chanRcvDgram_(int chfd, char* buffer, int size, struct sockaddr_in* from, int timeoutMs) {
    return rcvDgram(chfd, buffer, size, reinterpret_cast<struct sockaddr*>(from),
                    sizeof(struct sockaddr_in), timeoutMs, "chanRcvDgram_", false);
}

int chanRcvDgramExt_(int chfd, char* buffer, int size, struct sockaddr* from, int timeoutMs) {
    return rcvDgram(chfd, buffer, size, from, 128, timeoutMs, "chanRcvDgramExt_", true);
}

// Writes the request, waits, then reads the reply's header and body. The request data goes out as
// it is, with nothing added in front. The reply gets malloc'ed data that the caller frees, or null
// data for an empty body. A null request skips the writing, a null reply ends the call after it.
int chanRpc_(int chfd, chanBuf* request, chanBuf* reply, VYRHeader* hdr, int timeoutMs) {
    if (!inTable(chfd) || g_table[chfd].handle < 0) {
        vyerrno = 82;
        return -1;
    }
    VYRHeader ownHeader{};
    if (hdr == nullptr) {
        hdr = &ownHeader;
    }
    if (logclass & LC_COMM) {
        vy_syslog(LOG_DEBUG1, "%s: Entering ... chfd=%d", kPerfName, chfd);
    }
    if (request != nullptr) {
        if (perfOn()) {
            vy_syslog(LOG_DEBUG, "%s: sending %d bytes", kPerfName, request->len);
        }
        if (chanWriteFix_(chfd, request->data, request->len) != request->len) {
            return -1;
        }
        // One extra buffer can follow, led by its length as 4 bytes in network order: 300 goes out
        // as 00 00 01 2c. forw must be null when there is none, because a buffer fresh from
        // bufNew_ points to itself and would be sent again as its own extra part.
        chanBuf* extra = request->forw;
        if (extra != nullptr) {
            if (logclass & LC_COMM) {
                vy_syslog(LOG_DEBUG1, "%s: sending %d extra bytes", kPerfName, extra->len);
            }
            uint32_t word = htonl(static_cast<uint32_t>(extra->len));
            if (chanWriteFix_(chfd, reinterpret_cast<char*>(&word), 4) != 4 ||
                chanWriteFix_(chfd, extra->data, extra->len) != extra->len) {
                return -1;
            }
        }
    }
    if (reply == nullptr) {
        return 0;
    }
    if (perfOn()) {
        vy_syslog(LOG_DEBUG, "%s: waiting for reply timeout=%d ms", kPerfName, timeoutMs);
    }
    int bits = VY_SELECT_READ;
    // The timeout covers the wait for the reply to begin, not the reads that follow. Zero and
    // negative values are both passed as -1, whereas rcvDgram skips its wait for a negative one.
    if (waitReadyMs_(g_table[chfd].handle, &bits, timeoutMs > 0 ? timeoutMs : -1) < 0) {
        return -1;
    }
    if (perfOn()) {
        vy_syslog(LOG_DEBUG2, "%s: reading reply header", kPerfName);
    }
    int rc = readHdrOnly_(chfd, chanRead_, hdr);
    if (rc < 0) {
        return -1;
    }
    uint32_t size = hdr->length;
    if (size > 1048576 && perfOn()) {
        vy_syslog(LOG_DEBUG, "%s: reading reply size=%u", kPerfName, size);
    }
    // No peer sends 2 GiB in one reply: such a length is a broken or hostile
    // stream, and the channel cannot be read in step again.
    if (size >= 0x80000000u || (size > 536870912u && g_table[chfd].type != CH_TYPE_STREAM)) {
        // A length from 0x80000000 up would turn negative in reply->len. That channel is closed
        // here, so chfd must not be used again. On a channel that is not a stream, more than 512
        // MiB also gives 84, but the channel stays open.
        vyerrno = 84;
        if (size >= 0x80000000u) {
            chanClose_(chfd);
        }
        return -1;
    }
    reply->len = static_cast<int>(size);
    reply->data = nullptr;
    if (size == 0) {
        return 0;
    }
    reply->data = static_cast<char*>(malloc(size));
    if (reply->data == nullptr) {
        vyerrno = 23;
        return -1;
    }
    // The body must arrive whole. After a short read data is null again and the caller has nothing
    // to free, though len still holds the expected size.
    if (chanRead_(chfd, reply->data, reply->len) != reply->len) {
        free(reply->data);
        reply->data = nullptr;
        if (perfOn()) {
            vy_syslog(LOG_DEBUG, "%s: read only %d bytes", kPerfName, reply->len);
        }
        vyerrno = 2;
        return -1;
    }
    if (perfOn()) {
        vy_syslog(LOG_DEBUG, "%s: Leaving...repy_size=%d", kPerfName, reply->len);
    }
    return 0;
}

// The bits are applied in a fixed order, so a mode with both CH_MODE_NONBLOCK and CH_MODE_BLOCK
// ends up blocking, with queues in place. A failure does not undo the steps before it.
int chanSetMode(int chfd, int mode) {
    if (!inTable(chfd) || g_table[chfd].state == CH_FREE || g_table[chfd].handle < 0) {
        vyerrno = 82;
        return -1;
    }
    chanEntry& entry = g_table[chfd];
    if (mode & CH_MODE_NONBLOCK) {
        if (io_nonblock_(entry.handle) < 0) {
            vyerrno = 7;
            return -1;
        }
        if (!makeQueues(entry)) {
            vyerrno = 23;
            return -1;
        }
    }
    if ((mode & CH_MODE_BLOCK) && io_block_(entry.handle) < 0) {
        vyerrno = 7;
        return -1;
    }
    if (mode & CH_MODE_NODELAY) {
        int on = 1;
        (void)setsockopt(entry.handle, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    }
    return 0;
}

int chanClose_(int chfd) {
    if (!inTable(chfd)) {
        vyerrno = 83;
        return -1;
    }
    if (logclass & LC_COMM) {
        dump_channel(chfd, LOG_DEBUG, "chanClose_");
    }
    chanEntry& entry = g_table[chfd];
    if (entry.handle < 0) {
        cherrno = 9;
        return -1;
    }
    // A foreign descriptor has another owner in the process, so only the slot and its queues are
    // given up and the descriptor stays open.
    if (!(entry.flag & CH_FLAG_FOREIGN)) {
        if (g_acceptUsed) {
            for (int i = 0; i < g_allocated; ++i) {
                if (g_reserved[i] == entry.handle) {
                    g_reserved[i] = -1;
                    break;
                }
            }
        }
        // Taken out of epoll while the descriptor is still open; after close the same number may
        // already belong to another file.
        epoll_del(entry.handle);
        close(entry.handle);
    }
    entry.handle = -1;
    closeSlot(entry);
    return 0;
}

// The variable becomes -1 even when the close fails. A second call then returns 0 and cannot close
// a channel that has been given the same number since.
int chanCloseVar_(int* chfd) {
    if (chfd == nullptr) {
        return -1;
    }
    if (*chfd == -1) {
        return 0;
    }
    int rc = chanClose_(*chfd);
    *chfd = -1;
    return rc < 0 ? -1 : 0;
}

void chanCloseAllExcept_(int keep) {
    for (int i = 0; i < chanIndex; ++i) {
        if (i != keep && g_table[i].state != CH_FREE) {
            chanClose_(i);
        }
    }
}

void chanCloseAllReset_(void) {
    for (int i = 0; i < chanIndex; ++i) {
        if (g_table[i].state != CH_FREE) {
            chanClose_(i);
        }
    }
    // Otherwise these would go on naming closed channels, whose numbers are given to the next
    // sockets opened.
    for (int& chan : limchans_) {
        chan = -1;
    }
}

void clean_illchannels(const int* fds, int count, const char* caller) {
    if (fds == nullptr || count < 1 || caller == nullptr) {
        vy_syslog(LOG_ERR, "%s: Invalid argument.( openfd %#lx num %d caller %#lx)",
                  "clean_illchannels", reinterpret_cast<unsigned long>(fds), count,
                  reinterpret_cast<unsigned long>(caller));
        return;
    }
    for (int chfd = 0; chfd < chanIndex; ++chfd) {
        chanEntry& entry = g_table[chfd];
        if (entry.state == CH_FREE || entry.handle < 0) {
            continue;
        }
        for (int i = 0; i < count; ++i) {
            if (fds[i] != entry.handle) {
                continue;
            }
            vy_syslog(LOG_WARNING,
                      "%s/%s: Internal error. The handle %d in the channel is invalid. The "
                      "channel will be freed.",
                      caller, "clean_illchannels", entry.handle);
            dump_channel(chfd, LOG_WARNING, caller);
            // With this flag chanClose_ leaves the descriptor open and also skips its own
            // epoll_del, which is why that call is made here.
            entry.flag |= CH_FLAG_FOREIGN;
            epoll_del(entry.handle);
            chanClose_(chfd);
            break;
        }
    }
}

int checkChan_(int chfd) {
    if (!inTable(chfd)) {
        vyerrno = 83;
        return -1;
    }
    chanEntry& entry = g_table[chfd];
    if (entry.state == CH_FREE || entry.state == CH_SUSPENDED) {
        return 0;
    }
    int error = 0;
    socklen_t size = sizeof error;
    // This asks whether the handle is still an open socket: getsockopt fails on a closed
    // descriptor and on one that is not a socket. The pending error is read, which clears it, but
    // its value does not affect the result.
    if (entry.handle >= 0 && getsockopt(entry.handle, SOL_SOCKET, SO_ERROR, &error, &size) == 0) {
        return 0;
    }
    if (logclass & LC_COMM) {
        vy_syslog(LOG_DEBUG, "%s: Channel (%d) has bad socket (%d) errno (%d).", "checkChan_", chfd,
                  entry.handle, errno);
    }
    cherrno = 9;
    return -1;
}

// A buffer linked to itself is an empty ring, so the same structure serves as the head of a queue
// and as a single message.
chanBuf* bufNew_(void) {
    auto* buffer = static_cast<chanBuf*>(calloc(1, sizeof(chanBuf)));
    if (buffer != nullptr) {
        buffer->forw = buffer;
        buffer->back = buffer;
    }
    return buffer;
}

int chanAllocBuf_(chanBuf** buffer, int size) {
    *buffer = nullptr;
    if (size < 0) {
        return -1;
    }
    chanBuf* fresh = bufNew_();
    if (fresh == nullptr) {
        return -1;
    }
    // Size 0 still gets one byte, so data is not null after success. len stays 0; the caller sets
    // it after filling the buffer.
    fresh->data = static_cast<char*>(calloc(1, size > 0 ? static_cast<size_t>(size) : 1));
    if (fresh->data == nullptr) {
        free(fresh);
        return -1;
    }
    *buffer = fresh;
    return 0;
}

// A stashed buffer is left alone with result 0; chanReleaseStashed_ is the call that frees it.
// Neither takes the buffer off a ring, so bufUnlink_ has to come first or the neighbours keep
// pointers to freed memory.
int chanReleaseBuf_(chanBuf* buffer) {
    if (buffer == nullptr || buffer->stashed) {
        return 0;
    }
    free(buffer->data);
    free(buffer);
    return 0;
}

int chanReleaseStashed_(chanBuf* buffer) {
    if (buffer == nullptr) {
        return -1;
    }
    buffer->stashed = 0;
    return chanReleaseBuf_(buffer);
}

// In a ring the place before the head is the end, so buffers read from head->forw come out in the
// order they were added.
void bufListAppend_(chanBuf* buffer, chanBuf* head) {
    ringLinkBefore_(head, buffer);
}

void bufUnlink_(chanBuf* buffer) {
    ringUnlink_(buffer);
    buffer->forw = buffer;
    buffer->back = buffer;
}

void dump_buffer(chanBuf* buffer, int level) {
    if (buffer == nullptr) {
        vy_syslog(LOG_ERR, "%s: Invalid argument. The buffer is NULL.", "dump_buffer");
        return;
    }
    vy_syslog(
        level, "%s: Dumping buffer %#lx (forw %#lx back %#lx data %#lx pos %d len %d stashed %d)",
        "dump_buffer", reinterpret_cast<unsigned long>(buffer),
        reinterpret_cast<unsigned long>(buffer->forw),
        reinterpret_cast<unsigned long>(buffer->back),
        reinterpret_cast<unsigned long>(buffer->data), buffer->pos, buffer->len, buffer->stashed);
    // Data shorter than a header cannot be decoded, so just the pointers and counts are logged.
    if (buffer->data == nullptr || buffer->len < vyrHeaderSize_()) {
        return;
    }
    XDR xdrs;
    xdrmem_create(&xdrs, buffer->data, static_cast<u_int>(buffer->len), XDR_DECODE);
    VYRHeader hdr{};
    if (!xdr_UXTHeader(&xdrs, &hdr)) {
        vy_syslog(LOG_ERR, "%s: %s() failed.", "dump_buffer", "xdr_UXTHeader");
    } else {
        vy_syslog(level,
                  "%s: Dumping header of data %#lx (opcode %d refcode %d version %d pktnum %d "
                  "reserved0 %#x length %d, reserved1 %#x reserved2 %#x checkSum %d)",
                  "dump_buffer", reinterpret_cast<unsigned long>(buffer->data), hdr.opcode,
                  hdr.refcode, hdr.version, hdr.pktnum, hdr.reserved0, static_cast<int>(hdr.length),
                  hdr.reserved1, hdr.reserved2, static_cast<int>(hdr.checkSum));
    }
    xdr_destroy(&xdrs);
}

void dump_channel(int chfd, int level, const char* caller) {
    // Tested against chanIndex and not with inTable, so that dumping a channel does not allocate
    // slots.
    if (chfd < 0 || chfd >= chanIndex || caller == nullptr) {
        vy_syslog(LOG_ERR, "%s: Invalid argument.( chfd %d chanIndex %d caller %#lx)",
                  "dump_channel", chfd, chanIndex, reinterpret_cast<unsigned long>(caller));
        return;
    }
    chanEntry& e = g_table[chfd];
    vy_syslog(level,
              "%s/%s: Dumping channel %d (handle %d type %d state %d prestate %d chanerr %d send "
              "%#lx recv %#lx revents2 %d flag %#x)",
              caller, "dump_channel", chfd, e.handle, e.type, e.state, e.prestate, e.chanerr,
              reinterpret_cast<unsigned long>(e.send), reinterpret_cast<unsigned long>(e.recv),
              e.revents2, e.flag);
    struct {
        chanBuf* head;
        const char* title;
    } queues[] = {{e.send, "%s/%s: Dumping sending buffer list of the channel :"},
                  {e.recv, "%s/%s: Dumping receiving buffer list of the channel :"}};
    for (auto& queue : queues) {
        if (queue.head == nullptr) {
            continue;
        }
        vy_syslog(level, queue.title, caller, "dump_channel");
        dump_buffer(queue.head, level);
        for (chanBuf* b = queue.head->forw; b != queue.head; b = b->forw) {
            dump_buffer(b, level);
        }
    }
}

void chanStats_(const char* caller, int level, int chfd) {
    if (chfd == -1 || !inTable(chfd)) {
        return;
    }
    chanEntry& e = g_table[chfd];
    vy_syslog(level,
              "%s: channel id: <%d>, socket <%d>, type <%d>, state <%d>, prestate <%d>, "
              "chanerr<%d>.",
              caller, chfd, e.handle, e.type, e.state, e.prestate, e.chanerr);
    struct {
        chanBuf* head;
        const char* name;
    } queues[] = {{e.send, "send"}, {e.recv, "recv"}};
    for (auto& queue : queues) {
        int total = 0;
        int sent = 0;
        int count = 0;
        if (queue.head != nullptr) {
            // The head is left out of the sums. Buffers of 100 and 50 bytes with 40 and 0 sent
            // give total 150, sent 40, left 110 and a count of 2.
            for (chanBuf* b = queue.head->forw; b != queue.head; b = b->forw) {
                total += b->len;
                sent += b->pos;
                ++count;
            }
        }
        vy_syslog(level, "\t%s: totalLen <%d>, totalSent <%d>, totalLeft <%d>, totalNum <%d>",
                  queue.name, total, sent, total - sent, count);
    }
}
