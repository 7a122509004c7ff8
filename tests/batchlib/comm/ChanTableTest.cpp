/*
 * Exercises the channel table, in which a small integer stands for a socket together with its
 * type, state and buffers. The tests adopt or open sockets as channels, send datagrams, streams
 * and request/reply pairs through them, and check which slot is used, who closes the descriptor
 * and which error code is set. Failures give -1 with the reason in vyerrno, and chanOpen also
 * reports in cherrno. The table belongs to the process and takes its size from the descriptor
 * limit, so chanLibInit_ comes first in the tests that use channels, and those that need a certain
 * size set the limit before it.
 */
#include "batchlib/comm/chanTable.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "batchlib/base/confEnv.h"
#include "batchlib/base/vyErrno.h"
#include "batchlib/support/LibLog.h"

namespace {

// Takes the port in host order, as portOf returns it, and does the conversion here.
sockaddr_in loopback(int port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

int portOf(int fd) {
    sockaddr_storage addr{};
    socklen_t length = sizeof addr;
    // After a bind to port 0 this is how the number chosen by the system is found out.
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length);
    return ntohs(reinterpret_cast<sockaddr_in*>(&addr)->sin_port);
}

// A plain UDP socket on a loopback port the system chose.
int udpPeer() {
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = loopback(0);
    EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    return fd;
}

// Encodes just a header. A test can announce any length this way without having to send a body to
// match.
std::string headerBytes(uint32_t length, int opcode = 0) {
    VYRHeader hdr{};
    hdr.opcode = static_cast<int16_t>(opcode);
    hdr.length = length;
    char buffer[24];
    // The packer returns 1 on success, unlike the channel functions, where 0 is success.
    EXPECT_EQ(packUXTHeaderOnly_(buffer, &hdr), 1);
    return std::string(buffer, static_cast<size_t>(vyrHeaderSize_()));
}

long long elapsedMs(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 since)
        .count();
}

std::string readSome(int fd, size_t n) {
    std::string out(n, '\0');
    size_t got = 0;
    // A stream read may return fewer bytes than asked for. The loop ends early at end of file or
    // on an error, and the string is then cut to what arrived, so a comparison fails cleanly.
    while (got < n) {
        ssize_t r = read(fd, out.data() + got, n - got);
        if (r <= 0)
            break;
        got += static_cast<size_t>(r);
    }
    out.resize(got);
    return out;
}

}  // namespace

TEST(ChanTable, FreedSlotsAreTakenFirstAndAFullTableRefuses) {
    // A small descriptor limit gives a small table (made once per process).
    struct rlimit limit = {64, 64};
    getrlimit(RLIMIT_NOFILE, &limit);
    // Lowers the soft limit and keeps the hard one, so that the limit can be raised to 128 further
    // down.
    struct rlimit small = {64, limit.rlim_max};
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &small), 0);
    ASSERT_EQ(chanLibInit_(), 0);
    ASSERT_EQ(chanTableSize_(), 64);

    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    std::vector<int> fds;
    for (int i = 0; i < 6; ++i) {
        // Each channel gets its own duplicate, because closing a channel closes the descriptor it
        // holds.
        fds.push_back(fcntl(pair[0], F_DUPFD_CLOEXEC, 3));
        EXPECT_EQ(chanAdoptSocket_(fds.back(), CH_OPT_BLOCKING), i);
    }
    ASSERT_EQ(chanClose_(3), 0);
    EXPECT_LT(fcntl(fds[3], F_GETFD), 0);  // the channel's own descriptor is closed
    // The freed slot 3 is reused before a new one is started, so chanIndex, one past the highest
    // slot taken, stays at 6.
    EXPECT_EQ(chanAdoptSocket_(pair[1], CH_OPT_BLOCKING), 3);
    EXPECT_EQ(chanIndex, 6);

    // Every slot in use: the next opening fails and chanIndex stays at the size.
    int opened = 6;
    // Puts the same descriptor pair[0] into all the remaining slots, 6 to 63, which is also the
    // situation clean_illchannels is to clear up below.
    while (chanAdoptSocket_(pair[0], CH_OPT_BLOCKING) >= 0) {
        ++opened;
    }
    // 6 slots from before plus 58 new ones make 64.
    EXPECT_EQ(opened, 64);
    EXPECT_EQ(vyerrno, 81);
    EXPECT_EQ(chanIndex, 64);
    cherrno = 0;
    EXPECT_EQ(chanOpen(htonl(INADDR_LOOPBACK), htons(1), 0), -1);
    EXPECT_EQ(cherrno, 5);
    EXPECT_EQ(chanIndex, 64);

    // Channels that hold a descriptor someone else owns are freed and the
    // descriptor stays open.
    LibLog log;
    // Frees the channels that hold one of the listed descriptors. Slot 0 refers to the same socket
    // but through its own duplicate number, so it is left alone.
    clean_illchannels(&pair[0], 1, "test");
    EXPECT_GE(fcntl(pair[0], F_GETFD), 0);
    EXPECT_EQ(chanSocketOf_(6), -1);
    EXPECT_EQ(chanSocketOf_(0), fds[0]);
    EXPECT_TRUE(log.has("test/clean_illchannels: Internal error. The handle"));
    // Slots from 6 up are free again, and the lowest one is handed out.
    EXPECT_EQ(chanAdoptSocket_(pair[0], CH_OPT_BLOCKING), 6);

    struct rlimit larger = {128, limit.rlim_max};
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &larger), 0);
    // Raising the limit does not enlarge the table by itself; chanTableGrow_ does, and the new
    // slots read as free.
    ASSERT_EQ(chanTableGrow_(), 0);
    EXPECT_EQ(chanTableSize_(), 128);
    EXPECT_EQ(chanSocketOf_(100), -1);

    vyerrno = 0;
    // 500 lies beyond the table's 128 slots.
    EXPECT_EQ(chanClose_(500), -1);
    EXPECT_EQ(vyerrno, 83);
    EXPECT_EQ(checkChan_(-1), -1);
    EXPECT_EQ(checkChan_(0), 0);
    // Closes the channels and also puts the library's own entries in limchans_ back to -1.
    chanCloseAllReset_();
    EXPECT_EQ(limchans_[0], -1);
    EXPECT_EQ(chanSocketOf_(0), -1);
}

// The table's size is still the descriptor limit, though its slots come as
// channels take them: hundreds of channels take consecutive numbers past any
// first allocation, keep their sockets, free slots are taken first, and a
// number never used reads as a free slot up to the size.
TEST(ChanTable, SlotsComeAsChannelsTakeThemUpToTheDescriptorLimit) {
    struct rlimit limit = {1000, 1000};
    getrlimit(RLIMIT_NOFILE, &limit);
    struct rlimit set = {1000, limit.rlim_max};
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &set), 0);
    ASSERT_EQ(chanLibInit_(), 0);
    ASSERT_EQ(chanTableSize_(), 1000);
    // 999 is the last number of a table of 1000 and reads as a free slot. 1000 is out of range:
    // the result is -1 as well, so vyerrno is what tells the two apart.
    EXPECT_EQ(chanSocketOf_(999), -1);
    vyerrno = 0;
    EXPECT_EQ(chanSocketOf_(1000), -1);
    EXPECT_EQ(vyerrno, 82);

    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    std::vector<int> fds;
    for (int i = 0; i < 300; ++i) {
        fds.push_back(fcntl(pair[0], F_DUPFD_CLOEXEC, 3));
        ASSERT_GE(fds.back(), 0);
        ASSERT_EQ(chanAdoptSocket_(fds.back(), CH_OPT_BLOCKING), i);
    }
    EXPECT_EQ(chanIndex, 300);
    // Checked in a second pass, after all 300 were added, so that an entry lost while the storage
    // grew would show up.
    for (int i = 0; i < 300; ++i) {
        EXPECT_EQ(chanSocketOf_(i), fds[static_cast<size_t>(i)]) << i;
    }
    ASSERT_EQ(chanClose_(7), 0);
    ASSERT_EQ(chanClose_(250), 0);
    // Slots 7 and 250 are both free, and the lower one is taken.
    EXPECT_EQ(chanAdoptSocket_(pair[1], CH_OPT_BLOCKING), 7);
    EXPECT_EQ(chanSocketOf_(250), -1);
    EXPECT_EQ(chanSocketOf_(998), -1);
    // checkChan_ judges the range, not the use: a slot that holds no channel still passes.
    EXPECT_EQ(checkChan_(998), 0);
    chanCloseAllReset_();
    EXPECT_EQ(chanSocketOf_(299), -1);
    // pair[0] was only duplicated and remains the test's own, while pair[1] was adopted into slot
    // 7 and is closed with its channel.
    close(pair[0]);
}

TEST(ChanTable, DatagramsWithTimeLimits) {
    ASSERT_EQ(chanLibInit_(), 0);
    int server = chanServSocketV4_(SOCK_DGRAM, 0, 0, CH_OPT_REUSEADDR);
    ASSERT_GE(server, 0);
    int client = chanClientSocketExt_(AF_INET, SOCK_DGRAM, 0, 0);
    ASSERT_GE(client, 0);
    // The server was opened on port 0, so its real port is read from the socket behind the
    // channel.
    sockaddr_in to = loopback(portOf(chanSocketOf_(server)));

    char buffer[32];
    sockaddr_in from{};
    auto start = std::chrono::steady_clock::now();
    vyerrno = 0;
    // Nothing has been sent yet, so the call has to wait out its 1500 milliseconds before it
    // reports 12, the time-out code.
    EXPECT_EQ(chanRcvDgram_(server, buffer, sizeof buffer, &from, 1500), -1);
    EXPECT_EQ(vyerrno, 12);
    EXPECT_GE(elapsedMs(start), 1500);

    // A datagram fills the front of the buffer; what an older one left behind
    // it is cleared.
    memset(buffer, 'X', sizeof buffer);
    char data[] = "hello";
    ASSERT_EQ(chanSendDgram_(client, data, 5, &to), 0);
    EXPECT_EQ(chanRcvDgram_(server, buffer, sizeof buffer, &from, 0), 5);
    EXPECT_EQ(std::string(buffer, 5), "hello");
    EXPECT_EQ(std::string(buffer + 5, sizeof buffer - 5), std::string(sizeof buffer - 5, '\0'));
    // The client did not bind a port itself. The system gave it one on the first send, and the
    // receiver must see that same port.
    EXPECT_EQ(ntohs(from.sin_port), portOf(chanSocketOf_(client)));

    // The answer goes back to the sender's address.
    char reply[] = "ok";
    ASSERT_EQ(chanSendDgramExt_(server, reply, 2, reinterpret_cast<sockaddr*>(&from)), 0);
    sockaddr_storage back{};
    EXPECT_EQ(
        chanRcvDgramExt_(client, buffer, sizeof buffer, reinterpret_cast<sockaddr*>(&back), 5000),
        2);

    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    int stream = chanAdoptSocket_(pair[0], CH_OPT_BLOCKING);
    vyerrno = 0;
    // A stream channel is refused at once with 83, a different code from the time-out above.
    EXPECT_EQ(chanRcvDgram_(stream, buffer, sizeof buffer, &from, 10), -1);
    EXPECT_EQ(vyerrno, 83);
    chanClose_(stream);
    close(pair[1]);
    chanClose_(client);
    chanClose_(server);
}

TEST(ChanTable, RequestAndReplyOverAStream) {
    ASSERT_EQ(chanLibInit_(), 0);
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    int chan = chanAdoptSocket_(pair[0], CH_OPT_BLOCKING);
    ASSERT_GE(chan, 0);

    // A reply of length 0 gives no data.
    std::string empty = headerBytes(0, 7);
    // The reply is written before the request is made. chanRpc_ sends, then finds the answer
    // already waiting in the socket's buffer, so the test needs no second thread.
    ASSERT_EQ(write(pair[1], empty.data(), empty.size()), static_cast<ssize_t>(empty.size()));
    char request[] = "REQ!";
    chanBuf req{};
    req.data = request;
    req.len = 4;
    chanBuf rep{};
    // An arbitrary non-null pointer; the reply must overwrite it with null and not leave it for
    // the caller to free.
    rep.data = reinterpret_cast<char*>(&rep);  // must be replaced
    VYRHeader hdr{};
    ASSERT_EQ(chanRpc_(chan, &req, &rep, &hdr, 5000), 0);
    EXPECT_EQ(rep.data, nullptr);
    EXPECT_EQ(rep.len, 0);
    EXPECT_EQ(hdr.opcode, 7);
    // A request without an extra buffer travels as its bare bytes, with no length in front.
    EXPECT_EQ(readSome(pair[1], 4), "REQ!");

    // A request with an extra buffer and a reply with a body.
    char more[] = "extra";
    chanBuf extra{};
    extra.data = more;
    extra.len = 5;
    // An extra buffer linked through forw is sent after the request, with its length ahead of it
    // as four bytes, high byte first: 4 + 4 + 5 = 13 bytes. The expected string needs its explicit
    // size because of the zero bytes in it.
    req.forw = &extra;
    std::string full = headerBytes(3) + "abc";
    ASSERT_EQ(write(pair[1], full.data(), full.size()), static_cast<ssize_t>(full.size()));
    ASSERT_EQ(chanRpc_(chan, &req, &rep, &hdr, 0), 0);
    ASSERT_EQ(rep.len, 3);
    EXPECT_EQ(std::string(rep.data, 3), "abc");
    // The body is allocated for the caller, who frees it.
    free(rep.data);
    EXPECT_EQ(readSome(pair[1], 13), std::string("REQ!\0\0\0\x05"
                                                 "extra",
                                                 13));

    // No reply within the limit.
    vyerrno = 0;
    // With a null request nothing is sent and the call just waits for a reply. A time-out leaves
    // the channel usable, as the next call on it shows.
    EXPECT_EQ(chanRpc_(chan, nullptr, &rep, &hdr, 300), -1);
    EXPECT_EQ(vyerrno, 12);

    // A stream reply announcing 2 GiB is refused and the channel closed.
    std::string huge = headerBytes(0x80000000u);
    ASSERT_EQ(write(pair[1], huge.data(), huge.size()), static_cast<ssize_t>(huge.size()));
    vyerrno = 0;
    EXPECT_EQ(chanRpc_(chan, nullptr, &rep, &hdr, 5000), -1);
    EXPECT_EQ(vyerrno, 84);
    // Here the call has closed the channel itself, and with it pair[0], so only the other end is
    // left to close.
    EXPECT_EQ(chanSocketOf_(chan), -1);
    close(pair[1]);
}

TEST(ChanTable, DatagramReplyAbove512MiBIsAProtocolError) {
    ASSERT_EQ(chanLibInit_(), 0);
    int peer = udpPeer();
    int chan = chanClientSocketExt_(AF_INET, SOCK_DGRAM, 0, 0);
    ASSERT_GE(chan, 0);
    sockaddr_in to = loopback(portOf(peer));
    // Connecting a UDP socket gives it a local port, which the next lines need in order to address
    // the reply to it.
    ASSERT_EQ(chanConnect_(chan, &to, 1000), 0);
    EXPECT_EQ(chanEntryAt_(chan)->state, CH_CONNECTED);
    sockaddr_in back = loopback(portOf(chanSocketOf_(chan)));
    // 512 * 1024 * 1024 is 536870912, so this is one byte above the limit. No body follows; the
    // header alone has to be refused.
    std::string header = headerBytes(536870913u);
    ASSERT_EQ(sendto(peer, header.data(), header.size(), 0, reinterpret_cast<sockaddr*>(&back),
                     sizeof back),
              static_cast<ssize_t>(header.size()));
    chanBuf rep{};
    VYRHeader hdr{};
    vyerrno = 0;
    EXPECT_EQ(chanRpc_(chan, nullptr, &rep, &hdr, 5000), -1);
    EXPECT_EQ(vyerrno, 84);
    EXPECT_EQ(rep.data, nullptr);
    chanClose_(chan);
    close(peer);
}

TEST(ChanTable, ConnectingListeningAndAccepting) {
    ASSERT_EQ(chanLibInit_(), 0);
    int server = chanServSocketV4_(SOCK_STREAM, 0, 8, CH_OPT_REUSEADDR);
    ASSERT_GE(server, 0);
    EXPECT_EQ(chanEntryAt_(server)->type, CH_TYPE_LISTEN);
    EXPECT_EQ(chanEntryAt_(server)->state, CH_SERVING);
    sockaddr_in to = loopback(portOf(chanSocketOf_(server)));

    int client = chanClientSocketExt_(AF_INET, SOCK_STREAM, 0, 0);
    ASSERT_GE(client, 0);
    EXPECT_EQ(chanEntryAt_(client)->state, CH_UNCONNECTED);
    // The connection completes although nothing has been accepted yet, because the kernel finishes
    // it in the listening socket's queue. That lets one thread play both sides.
    ASSERT_EQ(chanConnectExt_(client, reinterpret_cast<sockaddr*>(&to), 5000), 0);
    EXPECT_EQ(chanEntryAt_(client)->state, CH_CONNECTED);
    vyerrno = 0;
    // A channel that is already connected cannot be connected a second time.
    EXPECT_EQ(chanConnect_(client, &to, 5000), -1);
    EXPECT_EQ(vyerrno, 83);

    sockaddr_storage from{};
    int accepted = chanAcceptConn_(server, reinterpret_cast<sockaddr*>(&from));
    ASSERT_GE(accepted, 0);
    // An accepted channel arrives ready for use: connected, with send and receive buffers, closed
    // on exec and non-blocking.
    chanEntry* e = chanEntryAt_(accepted);
    EXPECT_EQ(e->state, CH_CONNECTED);
    EXPECT_NE(e->send, nullptr);
    EXPECT_NE(e->recv, nullptr);
    EXPECT_NE(fcntl(e->handle, F_GETFD) & FD_CLOEXEC, 0);
    EXPECT_NE(fcntl(e->handle, F_GETFL) & O_NONBLOCK, 0);

    // Bytes written on one channel arrive on the other.
    char hello[] = "hi there";
    ASSERT_EQ(chanWriteFix_(client, hello, 8), 8);
    char got[8];
    ASSERT_EQ(chanReadNonBlock_(accepted, got, 8, 5), 8);
    EXPECT_EQ(std::string(got, 8), "hi there");

    // A negative limit only marks a stream channel connected.
    int marked = chanClientSocketExt_(AF_INET, SOCK_STREAM, 0, 0);
    ASSERT_EQ(chanConnect_(marked, &to, -1), 0);
    EXPECT_EQ(chanEntryAt_(marked)->state, CH_CONNECTED);

    // The buffered client: connected at once or connecting in the background.
    int opened = chanOpen(to.sin_addr.s_addr, to.sin_port, 0);
    ASSERT_GE(opened, 0);
    int state = chanEntryAt_(opened)->state;
    // A non-blocking connect to loopback may finish at once or still be under way, so both states
    // are correct.
    EXPECT_TRUE(state == CH_CONNECTED || state == CH_CONNECTING) << state;
    ASSERT_EQ(chanSetMode(marked, CH_MODE_NONBLOCK | CH_MODE_NODELAY), 0);
    EXPECT_NE(chanEntryAt_(marked)->send, nullptr);

    // The descriptor number has to be read before the close, because afterwards the channel no
    // longer gives it.
    int handle = chanSocketOf_(accepted);
    ASSERT_EQ(chanClose_(accepted), 0);
    EXPECT_LT(fcntl(handle, F_GETFD), 0);
    chanCloseAllExcept_(server);
    EXPECT_EQ(chanSocketOf_(client), -1);
    EXPECT_GE(chanSocketOf_(server), 0);
    int var = server;
    // Closes the channel and sets the variable to -1. A second call on -1 does nothing and returns
    // 0, so repeated clean-up is harmless.
    EXPECT_EQ(chanCloseVar_(&var), 0);
    EXPECT_EQ(var, -1);
    EXPECT_EQ(chanCloseVar_(&var), 0);
}

TEST(ChanTable, UdpClientPortsFromTheConfiguredRange) {
    ASSERT_EQ(chanLibInit_(), 0);
    LibLog log;
    // Switches the use of the port range on for the whole process; it is switched off and the
    // setting cleared at the end.
    chanSetUdpPortRange_(1);
    // The setting owns a heap string, so the old value is freed and a fresh copy stored, never a
    // literal.
    auto setRange = [](const char* text) {
        free(genParams_[GP_VYR_UDP_PORT_RANGE].paramValue);
        genParams_[GP_VYR_UDP_PORT_RANGE].paramValue = strdup(text);
    };
    // A range whose high end is below its low end is no range: any port.
    setRange("2000-1999");
    int any = chanClientSocketExt_(AF_INET, SOCK_DGRAM, 0, 0);
    ASSERT_GE(any, 0);
    EXPECT_GT(portOf(chanSocketOf_(any)), 0);
    chanClose_(any);

    int busy = udpPeer();
    int port = portOf(busy);
    sockaddr_in wildcard{};
    wildcard.sin_family = AF_INET;
    wildcard.sin_port = htons(static_cast<uint16_t>(port));
    int holder = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    // The port is already held on loopback by busy. The result of this bind is not checked,
    // because a refusal also means that the port is taken.
    bind(holder, reinterpret_cast<sockaddr*>(&wildcard), sizeof wildcard);
    // Low and high end are the same, so the range is a single port and being occupied makes it
    // fully used.
    std::string range = std::to_string(port) + "-" + std::to_string(port);
    setRange(range.c_str());
    int high = chanIndex;
    vyerrno = 0;
    EXPECT_EQ(chanClientSocketExt_(AF_INET, SOCK_DGRAM, 0, 0), -1);
    EXPECT_EQ(vyerrno, 7);
    EXPECT_TRUE(log.has("All ports in the range <" + range + "> are in use."));
    // The slot stays free.
    EXPECT_EQ(chanSocketOf_(high - 1), -1);

    // A free port of the range is bound.
    close(holder);
    close(busy);
    int ranged = chanClientSocketExt_(AF_INET, SOCK_DGRAM, 0, 0);
    if (ranged >= 0) {  // another process may have taken the port meanwhile
        EXPECT_EQ(portOf(chanSocketOf_(ranged)), port);
        chanClose_(ranged);
    }
    chanSetUdpPortRange_(0);
    free(genParams_[GP_VYR_UDP_PORT_RANGE].paramValue);
    // Set to null after the free so that no later reader or setter meets a dangling pointer.
    genParams_[GP_VYR_UDP_PORT_RANGE].paramValue = nullptr;
}

TEST(ChanTable, BuffersAndTheirLists) {
    chanBuf* head = bufNew_();
    ASSERT_NE(head, nullptr);
    // An empty list is a head that points to itself, so appending and unlinking need no null
    // checks at the ends.
    EXPECT_EQ(head->forw, head);
    chanBuf* a = nullptr;
    chanBuf* b = nullptr;
    ASSERT_EQ(chanAllocBuf_(&a, 10), 0);
    ASSERT_EQ(chanAllocBuf_(&b, 20), 0);
    // The size asked for is capacity; len counts the bytes in use and starts at 0. The last of the
    // 10 bytes is checked to show that the whole block is cleared.
    EXPECT_EQ(a->len, 0);
    EXPECT_EQ(a->data[9], 0);
    bufListAppend_(a, head);
    bufListAppend_(b, head);
    EXPECT_EQ(head->forw, a);
    // Appending goes to the tail, so forw from the head is the oldest buffer and back the newest.
    EXPECT_EQ(head->back, b);
    // Unlinking only takes the buffer out of the list. It stays allocated and is still the test's
    // to release.
    bufUnlink_(a);
    EXPECT_EQ(head->forw, b);
    a->stashed = 1;
    EXPECT_EQ(chanReleaseBuf_(a), 0);  // kept: stashed
    EXPECT_NE(a->data, nullptr);
    // Releases the buffer in spite of its mark, so a may not be touched after this.
    EXPECT_EQ(chanReleaseStashed_(a), 0);
    EXPECT_EQ(chanReleaseStashed_(nullptr), -1);
    // Unlinked before it is released, or the head would keep pointing at freed memory.
    bufUnlink_(b);
    chanReleaseBuf_(b);
    free(head);
}
