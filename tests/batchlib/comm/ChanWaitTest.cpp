#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "batchlib/base/vyErrno.h"
#include "batchlib/comm/chanTable.h"

namespace {

std::string message(const std::string& body, int opcode = 1) {
    VYRHeader hdr{};
    hdr.opcode = static_cast<int16_t>(opcode);
    hdr.length = static_cast<uint32_t>(body.size());
    char buffer[24];
    EXPECT_EQ(packUXTHeaderOnly_(buffer, &hdr), 1);
    return std::string(buffer, static_cast<size_t>(vyrHeaderSize_())) + body;
}

// A buffered channel over one end of a socket pair; the test is the peer.
struct BufferedPair {
    int chan = -1;
    int peer = -1;
    explicit BufferedPair(bool polled = false) {
        EXPECT_EQ(chanLibInit_(), 0);
        int pair[2];
        EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
        chan = polled ? chanAdoptSocketPolled_(pair[0], CH_OPT_NONBLOCK, EPOLLIN)
                      : chanAdoptSocket_(pair[0], CH_OPT_NONBLOCK);
        peer = pair[1];
        EXPECT_GE(chan, 0);
    }
    ~BufferedPair() {
        chanClose_(chan);
        close(peer);
    }
    void send(const std::string& bytes) {
        ASSERT_EQ(write(peer, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    int queued() const {
        int n = 0;
        chanEntry* e = chanEntryAt_(chan);
        for (chanBuf* b = e->recv->forw; b != e->recv; b = b->forw) {
            ++n;
        }
        return n;
    }
    std::string dequeue() {
        chanBuf* buf = nullptr;
        if (chanDequeueMsg_(chan, &buf) < 0) {
            return "<none>";
        }
        std::string body(buf->data + vyrHeaderSize_(),
                         static_cast<size_t>(buf->len - vyrHeaderSize_()));
        free(buf->data);
        free(buf);
        return body;
    }
};

int selectOnce(channelSet* result, unsigned long* readAll, int waitMs = 5000) {
    channelSet sets{};
    struct timeval limit = {waitMs / 1000, (waitMs % 1000) * 1000};
    return chanSelect_(0, &sets, result, readAll, &limit);
}

int pollOnce(std::vector<int>* ready, int waitMs = 5000) {
    ready->assign(static_cast<size_t>(chanTableSize_()), -1);
    int count = 0;
    chanEntry* table = nullptr;
    struct timeval limit = {waitMs / 1000, (waitMs % 1000) * 1000};
    int rc = chanPoll2_(nullptr, 0, &table, &count, ready->data(), &limit);
    ready->resize(static_cast<size_t>(count));
    return rc;
}

}  // namespace

TEST(ChanWait, ReadAllGathersEveryMessageThatArrivedTogether) {
    BufferedPair pair;
    pair.send(message("abc") + message(""));
    channelSet result{};
    unsigned long readAll[CH_SET_BITS / (8 * sizeof(unsigned long))] = {};
    chanSetAdd_(readAll, pair.chan);
    EXPECT_GE(selectOnce(&result, readAll), 1);
    EXPECT_TRUE(chanSetHas_(result.rset, pair.chan));
    EXPECT_FALSE(chanSetHas_(result.eset, pair.chan));
    EXPECT_EQ(pair.queued(), 2);
    EXPECT_EQ(pair.dequeue(), "abc");
    EXPECT_EQ(pair.dequeue(), "");  // a header of length 0 is a whole message
    EXPECT_EQ(pair.dequeue(), "<none>");
    EXPECT_EQ(cherrno, 10);

    // Without read-all one message is gathered per wait.
    pair.send(message("one") + message("two"));
    EXPECT_GE(selectOnce(&result, nullptr), 1);
    EXPECT_EQ(pair.queued(), 1);
    EXPECT_GE(selectOnce(&result, nullptr), 1);  // ready again: the rest waits in the socket
    EXPECT_TRUE(chanSetHas_(result.rset, pair.chan));
    EXPECT_EQ(pair.queued(), 1);
    EXPECT_EQ(pair.dequeue(), "one");
    EXPECT_GE(selectOnce(&result, nullptr), 1);
    EXPECT_EQ(pair.dequeue(), "two");
}

TEST(ChanWait, PollGathersOneMessageUntilItIsDequeued) {
    for (int epoll : {0, 1}) {
        setUseEPoll(epoll);
        BufferedPair pair(epoll != 0);
        pair.send(message("first") + message("second"));
        std::vector<int> ready;
        EXPECT_GE(pollOnce(&ready), 1) << epoll;
        ASSERT_EQ(ready.size(), 1u) << epoll;
        EXPECT_EQ(ready[0], pair.chan);
        EXPECT_EQ(chanEntryAt_(pair.chan)->revents2 & CH_READY_READ, CH_READY_READ);
        EXPECT_EQ(pair.queued(), 1) << epoll;
        EXPECT_EQ(chanRecvEmpty_(pair.chan), 0);
        pollOnce(&ready);
        EXPECT_EQ(pair.queued(), 1) << epoll;
        EXPECT_EQ(pair.dequeue(), "first");
        pollOnce(&ready);
        EXPECT_EQ(pair.dequeue(), "second") << epoll;
        EXPECT_EQ(chanRecvEmpty_(pair.chan), 1);
    }
    setUseEPoll(0);
    closeEPoll_();
}

TEST(ChanWait, HalfAMessageIsNotReadyAndABadHeaderMarksTheChannel) {
    BufferedPair pair;
    std::string whole = message("0123456789");
    pair.send(whole.substr(0, whole.size() - 6));
    channelSet result{};
    selectOnce(&result, nullptr);
    EXPECT_FALSE(chanSetHas_(result.rset, pair.chan));
    EXPECT_EQ(pair.dequeue(), "<none>");
    EXPECT_EQ(cherrno, 10);
    EXPECT_EQ(chanRecvEmpty_(pair.chan), 1);
    pair.send(whole.substr(whole.size() - 6));
    selectOnce(&result, nullptr);
    EXPECT_TRUE(chanSetHas_(result.rset, pair.chan));
    EXPECT_EQ(pair.dequeue(), "0123456789");

    // A header announcing 2 GiB is no message: the channel shows an error.
    std::string huge = message("");
    huge[8] = static_cast<char>(0x80);
    pair.send(huge);
    selectOnce(&result, nullptr);
    EXPECT_TRUE(chanSetHas_(result.eset, pair.chan));
    EXPECT_EQ(chanEntryAt_(pair.chan)->chanerr, 7);

    // The peer going away shows the same way, with its own code.
    BufferedPair gone;
    close(gone.peer);
    gone.peer = -1;
    selectOnce(&result, nullptr);
    EXPECT_TRUE(chanSetHas_(result.eset, gone.chan));
    EXPECT_EQ(chanEntryAt_(gone.chan)->chanerr, 11);
}

TEST(ChanWait, QueuedMessagesMergeAndAreWrittenByTheWait) {
    BufferedPair pair;
    chanBuf* small = nullptr;
    ASSERT_EQ(chanAllocBuf_(&small, 10), 0);
    memset(small->data, 'a', 10);
    small->len = 10;
    ASSERT_EQ(chanEnqueueMerge_(pair.chan, small), 0);
    chanBuf* next = nullptr;
    ASSERT_EQ(chanAllocBuf_(&next, 100), 0);
    memset(next->data, 'b', 100);
    next->len = 100;
    ASSERT_EQ(chanEnqueueMerge_(pair.chan, next), 0);
    chanEntry* e = chanEntryAt_(pair.chan);
    ASSERT_EQ(e->send->forw, e->send->back);
    EXPECT_EQ(e->send->forw->len, 110);

    chanBuf* big = nullptr;
    ASSERT_EQ(chanAllocBuf_(&big, 3 * 1024 * 1024), 0);
    big->len = 3 * 1024 * 1024;
    ASSERT_EQ(chanEnqueueMerge_(pair.chan, big), 0);
    EXPECT_NE(e->send->forw, e->send->back);
    EXPECT_EQ(e->send->back, big);
    bufUnlink_(big);
    chanReleaseBuf_(big);

    // The wait writes what the socket takes and frees what went out.
    channelSet result{};
    selectOnce(&result, nullptr);
    EXPECT_TRUE(chanSetHas_(result.wset, pair.chan));
    EXPECT_EQ(e->send->forw, e->send);
    char got[110];
    ASSERT_EQ(read(pair.peer, got, sizeof got), 110);
    EXPECT_EQ(std::string(got, 110), std::string(10, 'a') + std::string(100, 'b'));

    // A channel still connecting takes no queue.
    chanBuf* one = nullptr;
    ASSERT_EQ(chanAllocBuf_(&one, 4), 0);
    one->len = 4;
    e->state = CH_CONNECTING;
    EXPECT_EQ(chanEnqueue_(pair.chan, one), -1);
    EXPECT_EQ(cherrno, 2);
    e->state = CH_CONNECTED;
    ASSERT_EQ(chanEnqueue_(pair.chan, one), 0);
    ASSERT_EQ(chanFlushSend_(pair.chan), 0);
    EXPECT_EQ(read(pair.peer, got, 4), 4);
    EXPECT_EQ(chanEnqueue_(-1, one), -1);
    EXPECT_EQ(cherrno, 8);
}

TEST(ChanWait, SuspendedChannelsSitOutAndBackgroundConnectsFinish) {
    BufferedPair pair;
    ASSERT_EQ(chanSuspend_(pair.chan), 0);
    EXPECT_EQ(chanSuspend_(pair.chan), -1);
    EXPECT_EQ(chanEntryAt_(pair.chan)->prestate, CH_CONNECTED);
    pair.send(message("x"));
    channelSet result{};
    EXPECT_EQ(selectOnce(&result, nullptr, 200), 0);
    EXPECT_EQ(pair.queued(), 0);
    ASSERT_EQ(chanResume_(pair.chan), 0);
    EXPECT_EQ(chanEntryAt_(pair.chan)->state, CH_CONNECTED);
    selectOnce(&result, nullptr);
    EXPECT_EQ(pair.dequeue(), "x");

    // A caller's own descriptor waits with the channels.
    int pipeFds[2];
    ASSERT_EQ(pipe2(pipeFds, O_CLOEXEC), 0);
    ASSERT_EQ(write(pipeFds[1], "!", 1), 1);
    channelSet sets{};
    chanSetAdd_(sets.rset, pipeFds[0]);
    struct timeval limit = {5, 0};
    EXPECT_GE(chanSelect_(1, &sets, &result, nullptr, &limit), 1);
    EXPECT_TRUE(chanSetHas_(sets.rset, pipeFds[0]));
    struct pollfd extra = {pipeFds[0], POLLIN, 0};
    int count = 0;
    std::vector<int> ready(static_cast<size_t>(chanTableSize_()));
    EXPECT_GE(chanPoll2_(&extra, 1, nullptr, &count, ready.data(), &limit), 1);
    EXPECT_NE(extra.revents & POLLIN, 0);
    close(pipeFds[0]);
    close(pipeFds[1]);

    // A connect that was still going on when chanOpen returned is finished by
    // the wait, with both queues made.
    int server = chanServSocketV4_(SOCK_STREAM, 0, 8, CH_OPT_REUSEADDR);
    ASSERT_GE(server, 0);
    sockaddr_storage bound{};
    socklen_t length = sizeof bound;
    getsockname(chanSocketOf_(server), reinterpret_cast<sockaddr*>(&bound), &length);
    auto* in = reinterpret_cast<sockaddr_in*>(&bound);
    int client = chanOpen(htonl(INADDR_LOOPBACK), in->sin_port, 0);
    ASSERT_GE(client, 0);
    if (chanEntryAt_(client)->state == CH_CONNECTING) {
        channelSet done{};
        selectOnce(&done, nullptr);
        EXPECT_TRUE(chanSetHas_(done.wset, client));
    }
    EXPECT_EQ(chanEntryAt_(client)->state, CH_CONNECTED);
    EXPECT_NE(chanEntryAt_(client)->send, nullptr);
    EXPECT_NE(chanEntryAt_(client)->recv, nullptr);
    chanClose_(client);
    chanClose_(server);
}

TEST(ChanWait, ChannelsOnDescriptorsAbove1024AreServed) {
    ASSERT_EQ(chanLibInit_(), 0);
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    int high = fcntl(pair[0], F_DUPFD_CLOEXEC, 1500);
    ASSERT_GE(high, 1500);
    close(pair[0]);
    int chan = chanAdoptSocket_(high, CH_OPT_NONBLOCK);
    ASSERT_GE(chan, 0);
    std::string both = message("high") + message("again");
    ASSERT_EQ(write(pair[1], both.data(), both.size()), static_cast<ssize_t>(both.size()));

    channelSet result{};
    EXPECT_GE(selectOnce(&result, nullptr), 1);
    EXPECT_TRUE(chanSetHas_(result.rset, chan));
    chanBuf* buf = nullptr;
    ASSERT_EQ(chanDequeueMsg_(chan, &buf), 0);
    EXPECT_EQ(std::string(buf->data + vyrHeaderSize_(), 4), "high");
    free(buf->data);
    free(buf);

    std::vector<int> ready;
    EXPECT_GE(pollOnce(&ready), 1);
    ASSERT_EQ(chanDequeueMsg_(chan, &buf), 0);
    EXPECT_EQ(std::string(buf->data + vyrHeaderSize_(), 5), "again");
    free(buf->data);
    free(buf);
    chanClose_(chan);
    close(pair[1]);
}

TEST(ChanWait, ARefusedBackgroundConnectIsReportedAsAnError) {
    ASSERT_EQ(chanLibInit_(), 0);
    // A port that was just let go: nobody listens on it.
    int probe = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(probe, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
    socklen_t length = sizeof to;
    getsockname(probe, reinterpret_cast<sockaddr*>(&to), &length);
    close(probe);
    for (int epoll : {0, 1}) {
        setUseEPoll(epoll);
        int chan = chanClientSocketExt_(AF_INET, SOCK_STREAM, 0, 0);
        ASSERT_GE(chan, 0);
        int rc = chanOpen2Ext_(chan, reinterpret_cast<sockaddr*>(&to));
        if (rc == 0) {  // still connecting: the wait learns of the refusal
            chanEpollChange_(chan, EPOLLOUT);
            std::vector<int> ready;
            pollOnce(&ready);
            ASSERT_EQ(ready.size(), 1u) << epoll;
            EXPECT_EQ(ready[0], chan);
            EXPECT_EQ(chanEntryAt_(chan)->revents2, CH_READY_ERROR);
            chanClose_(chan);
        } else {  // refused at once: the slot is left without a socket
            EXPECT_EQ(rc, -1);
            EXPECT_EQ(chanSocketOf_(chan), -1);
        }
    }
    setUseEPoll(0);
    closeEPoll_();
}
