/*
 * Runs the fixed-length reads and writes, the waits, the timed connects and the signal helpers
 * against real sockets and real signal state. Pair supplies two connected local ends and Listener
 * a loopback port to connect to, so one thread can play both sides. Failures are checked by the
 * return value together with errno or vyerrno, which the tests usually clear first so that an old
 * value cannot pass for a new one. Several tests change state of the whole process or thread, such
 * as signal handlers, the signal mask and the timeout parameter.
 */
#include "batchlib/comm/fixedIo.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "batchlib/base/confEnv.h"
#include "batchlib/base/vyErrno.h"
#include "batchlib/comm/sigHelpers.h"

namespace {

// Two connected stream sockets, closed at the end of the test. A test that closes one end early
// sets its member to -1, because the destructor would otherwise close that number again, perhaps
// after another socket has taken it.
struct Pair {
    int a = -1;
    int b = -1;
    Pair() { EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, &a), 0); }
    ~Pair() {
        if (a >= 0)
            close(a);
        if (b >= 0)
            close(b);
    }
};

// A listening loopback socket on a port the system chose.
struct Listener {
    int fd = -1;
    sockaddr_in addr{};
    // The port in addr starts as 0, which asks the system for a free one. getsockname then writes
    // the real port back into addr, and that is the address the tests connect to.
    explicit Listener(int backlog = 8) {
        fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        socklen_t length = sizeof addr;
        getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length);
        EXPECT_EQ(listen(fd, backlog), 0);
    }
    ~Listener() { close(fd); }
    const sockaddr* sa() const { return reinterpret_cast<const sockaddr*>(&addr); }
};

// The steady clock ignores changes to the time of day. The cast drops fractions, so a result of
// 2000 means that at least 2000 ms have passed.
long long elapsedMs(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 since)
        .count();
}

}  // namespace

TEST(FixedIo, ExactReadsReportAPeerThatClosesEarly) {
    Pair pair;
    ASSERT_EQ(write(pair.b, "abcd", 4), 4);
    close(pair.b);
    pair.b = -1;
    char buffer[10];
    errno = 0;
    // Four of the ten bytes are there before the end of the stream. The short read counts as a
    // failure, so the result is -1 and not 4.
    EXPECT_EQ(b_read_fix(pair.a, buffer, 10), -1);
    EXPECT_EQ(errno, ECONNRESET);

    Pair whole;
    std::string text(100000, 'w');
    // The same thread writes and then reads, so the 1000 bytes must fit into the socket's buffer;
    // a much larger blocking write would wait for a reader that never comes.
    ASSERT_EQ(b_write_fix(whole.b, text.data(), 1000), 1000);
    std::vector<char> back(1000);
    EXPECT_EQ(b_read_fix(whole.a, back.data(), 1000), 1000);
    EXPECT_EQ(std::string(back.begin(), back.end()), text.substr(0, 1000));

    Pair nb;
    fcntl(nb.a, F_SETFL, O_NONBLOCK);
    ASSERT_EQ(write(nb.b, "xy", 2), 2);
    close(nb.b);
    nb.b = -1;
    errno = 0;
    // The non-blocking form must tell an early close from data that is merely late: this is
    // ECONNRESET, not a timeout.
    EXPECT_EQ(nb_read_fix(nb.a, buffer, 10), -1);
    EXPECT_EQ(errno, ECONNRESET);
}

TEST(FixedIo, NonBlockingReadGivesUpAtTheIoTimeLimit) {
    // Two seconds when VYR_IO_TIMEOUT is unset, its seconds otherwise.
    free(genParams_[GP_VYR_IO_TIMEOUT].paramValue);
    genParams_[GP_VYR_IO_TIMEOUT].paramValue = nullptr;
    // The limit is reset after each change of the parameter, so that ioTimeoutMs_ works it out
    // from the new text.
    resetIoTimeout_();
    EXPECT_EQ(ioTimeoutMs_(), 2000);

    Pair pair;
    fcntl(pair.a, F_SETFL, O_NONBLOCK);
    char buffer[8];
    auto start = std::chrono::steady_clock::now();
    errno = 0;
    EXPECT_EQ(nb_read_fix(pair.a, buffer, 8), -1);
    EXPECT_EQ(errno, ETIMEDOUT);
    EXPECT_GE(elapsedMs(start), 2000);  // never before its limit

    // Bytes that arrive within the limit complete the read.
    ASSERT_EQ(write(pair.b, "12345678", 8), 8);
    // The bytes are already waiting, so the read returns at once despite its limit of 60 seconds.
    EXPECT_EQ(nb_read_timed(pair.a, buffer, 8, 60000), 8);

    // The value must come from the heap, since this test and its start release it with free. The 5
    // is in seconds and gives 5000 ms.
    genParams_[GP_VYR_IO_TIMEOUT].paramValue = strdup("5");
    resetIoTimeout_();
    EXPECT_EQ(ioTimeoutMs_(), 5000);
    // Turns the text "5" into "x", which is no number, so the default of 2000 ms applies.
    genParams_[GP_VYR_IO_TIMEOUT].paramValue[0] = 'x';
    resetIoTimeout_();
    EXPECT_EQ(ioTimeoutMs_(), 2000);
    free(genParams_[GP_VYR_IO_TIMEOUT].paramValue);
    // Leaves the parameter unset, without a dangling pointer, for the tests that follow.
    genParams_[GP_VYR_IO_TIMEOUT].paramValue = nullptr;
}

TEST(FixedIo, NonBlockingWriteToAClosedPeerIsABrokenPipe) {
    // Without this, writing to a closed peer would raise SIGPIPE and end the test process before
    // the call could return an error.
    signal(SIGPIPE, SIG_IGN);
    Pair pair;
    close(pair.b);
    pair.b = -1;
    fcntl(pair.a, F_SETFL, O_NONBLOCK);
    char data[16] = {};
    vyerrno = 0;
    EXPECT_EQ(nb_write_timed(pair.a, data, sizeof data, 1000), -1);
    EXPECT_EQ(vyerrno, 42);
}

TEST(FixedIo, WaitsWorkOnDescriptorsAbove1024) {
    Pair pair;
    // select's fd_set ends at 1024 descriptors, so a number from 2000 up shows that the waits do
    // not depend on it. The duplicate shares the socket of pair.a and receives what pair.b writes.
    // The process's descriptor limit must lie above 2000, or the next line stops the test.
    int high = fcntl(pair.a, F_DUPFD_CLOEXEC, 2000);
    ASSERT_GE(high, 2000);
    struct timeval shortWait = {0, 700000};
    EXPECT_EQ(rd_select(high, &shortWait), 0);
    ASSERT_EQ(write(pair.b, "z", 1), 1);
    // The bits go in as the conditions asked for and come back as those that hold. Both hold here,
    // yet the result is 1, because one descriptor is ready.
    int bits = VY_SELECT_READ | VY_SELECT_WRITE;
    EXPECT_EQ(fd_select(high, &bits, nullptr), 1);
    EXPECT_EQ(bits, VY_SELECT_READ | VY_SELECT_WRITE);
    EXPECT_EQ(waitReadable_(high, 0), 0);
    char c;
    // Takes the only byte away, so that the next two calls find nothing and run into their limit.
    ASSERT_EQ(read(high, &c, 1), 1);
    vyerrno = 0;
    EXPECT_EQ(waitReadable_(high, 1), -1);
    EXPECT_EQ(vyerrno, 12);
    char buffer[4];
    vyerrno = 0;
    EXPECT_EQ(readNonBlockFix_(high, buffer, 4, 1), -1);
    EXPECT_EQ(vyerrno, 12);
    close(high);

    int none = -1;
    vyerrno = 0;
    EXPECT_EQ(fd_select(-1, &bits, nullptr), -1);
    EXPECT_EQ(vyerrno, 3);
    EXPECT_EQ(fd_select(0, nullptr, nullptr), -1);
    (void)none;
}

TEST(FixedIo, TimedConnectLeavesTheAlarmAndItsHandlerAlone) {
    Listener listener;
    // The handler is a lambda without captures, as a signal handler must be a plain function, so
    // it can reach only a static counter.
    static int alarms = 0;
    setSigHandler_(SIGALRM, [](int) { ++alarms; });
    // A long alarm is left pending across the connects. If a connect used alarm() for its own
    // limit, this one would be replaced or cancelled.
    alarm(1000);

    int sock = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_EQ(connectTimed_(sock, listener.sa(), sizeof listener.addr, 5), 0);
    // The socket must be in blocking mode after the timed connect, as it was before.
    EXPECT_EQ(fcntl(sock, F_GETFL) & O_NONBLOCK, 0);
    close(sock);
    // No limit at all.
    sock = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_EQ(connectTimed_(sock, listener.sa(), sizeof listener.addr, 0), 0);
    close(sock);

    // alarm(0) cancels the alarm and returns the seconds it had left. More than 900 of the 1000
    // shows that it kept running undisturbed.
    unsigned left = alarm(0);
    EXPECT_GT(left, 900u);
    EXPECT_EQ(alarms, 0);
    struct sigaction current {};
    sigaction(SIGALRM, nullptr, &current);
    EXPECT_NE(current.sa_handler, SIG_DFL);

    // A port nobody listens on refuses at once.
    Listener gone;
    sockaddr_in closed = gone.addr;
    close(gone.fd);
    // Gives the destructor a descriptor to close. The old number is free after the close above, so
    // the socket opened next could take it and would then be closed a second time.
    gone.fd = socket(AF_INET, SOCK_STREAM, 0);
    sock = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    errno = 0;
    EXPECT_EQ(connectTimed_(sock, reinterpret_cast<sockaddr*>(&closed), sizeof closed, 5), -1);
    EXPECT_EQ(errno, ECONNREFUSED);
    close(sock);

    // The non-blocking form with its own wait.
    sock = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    EXPECT_EQ(connectWait_(sock, listener.sa(), sizeof listener.addr, 5), 0);
    close(sock);
    vyerrno = 0;
    EXPECT_EQ(connectWait_(-1, listener.sa(), sizeof listener.addr, 5), -1);
    EXPECT_EQ(vyerrno, 3);

    sockaddr_in from{};
    socklen_t length = sizeof from;
    // The earlier connects still sit in the listener's queue, so this accept does not block, even
    // though their clients have closed.
    int accepted = acceptNoSigs_(listener.fd, reinterpret_cast<sockaddr*>(&from), &length);
    ASSERT_GE(accepted, 0);
    EXPECT_NE(fcntl(accepted, F_GETFD) & FD_CLOEXEC, 0);
    close(accepted);
}

TEST(FixedIo, TimedConnectToAPeerThatNeverAnswersTimesOut) {
    // A listener whose queue is full drops further connection requests, so
    // the connect can only end by its limit.
    Listener listener(0);
    std::vector<int> fillers;
    for (int i = 0; i < 8; ++i) {
        // Non-blocking, so that a filler that finds the queue full does not hang the test itself.
        // The fillers stay open until the end to keep the queue occupied.
        int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        connect(s, listener.sa(), sizeof listener.addr);
        fillers.push_back(s);
    }
    int sock = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    errno = 0;
    EXPECT_EQ(connectTimed_(sock, listener.sa(), sizeof listener.addr, 1), -1);
    EXPECT_EQ(errno, ETIMEDOUT);
    close(sock);
    for (int s : fillers)
        close(s);
}

// Names work with or without the SIG prefix, and a number may be given as text: "65" is accepted,
// "66" is not. The bare prefix "SIG" gives 0, while an empty, null or unknown name gives -1. The
// expected numbers are those of Linux.
TEST(SignalMap, NamesNumbersAndIndexes) {
    struct Name {
        const char* text;
        int number;
    } names[] = {{"TERM", 15}, {"SIGTERM", 15}, {"BUS", 7}, {"65", 65},   {"66", -1},
                 {"NOPE", -1}, {"", -1},        {"SIG", 0}, {"USR1", 10}, {"SIGCHLD", 17}};
    for (const Name& n : names) {
        EXPECT_EQ(sigNameToNum_(n.text), n.number) << n.text;
    }
    EXPECT_EQ(sigNameToNum_(nullptr), -1);

    // The index is a numbering of its own: signal 10 has index 30 and 17 has 19, while 7 and 40
    // keep their number. A negative value passes through unchanged, and 31 has no index and gives
    // 0.
    struct Index {
        int number;
        int index;
    } indexes[] = {{7, 7}, {40, 40}, {31, 0}, {-3, -3}, {10, 30}, {17, 19}};
    for (const Index& i : indexes) {
        EXPECT_EQ(sigNumToIndex_(i.number), i.index) << i.number;
    }
    EXPECT_EQ(sigIndexToNum_(12), 29);
    EXPECT_EQ(sigIndexToNum_(40), 40);
    EXPECT_EQ(sigIndexToNum_(70), 0);
    EXPECT_EQ(sigIndexToNum_(-2), -2);
    EXPECT_STREQ(sigIndexToName_(15), "TERM");
    EXPECT_STREQ(sigIndexToName_(32), "UNKNOWN");
    std::string list = sigSymbolList_();
    // A blank follows the last name too, so the list ends in "USR2 " and the final ten characters
    // hold two whole names.
    EXPECT_EQ(list.substr(0, 13), "HUP INT QUIT ");
    EXPECT_EQ(list.substr(list.size() - 10), "USR1 USR2 ");
}

TEST(SignalMap, MasksAddToWhatTheThreadBlocks) {
    sigset_t start;
    sigset_t mask;
    sigset_t old;
    sigemptyset(&start);
    sigaddset(&start, SIGTERM);
    // Replaces the whole mask, so the test starts with SIGTERM alone blocked, whatever ran before.
    pthread_sigmask(SIG_SETMASK, &start, nullptr);
    ASSERT_EQ(blockSigsExcept_(SIGUSR1, &mask, &old), 0);
    sigset_t now;
    pthread_sigmask(SIG_SETMASK, nullptr, &now);
    EXPECT_TRUE(sigismember(&now, SIGTERM));  // left to whoever blocked it
    EXPECT_TRUE(sigismember(&now, SIGUSR2));
    EXPECT_FALSE(sigismember(&now, SIGUSR1));
    // The fault signals stay unblocked. If one is raised by a fault while it is blocked, the
    // behaviour is undefined, and on Linux the process is killed without its handler running.
    EXPECT_FALSE(sigismember(&now, SIGSEGV));
    ASSERT_EQ(unblockSig_(SIGUSR2), 0);
    pthread_sigmask(SIG_SETMASK, nullptr, &now);
    EXPECT_FALSE(sigismember(&now, SIGUSR2));
    ASSERT_EQ(blockAllSigs_(&mask, &old), 0);
    pthread_sigmask(SIG_SETMASK, nullptr, &now);
    EXPECT_TRUE(sigismember(&now, SIGUSR2));
    EXPECT_FALSE(sigismember(&now, SIGBUS));

    setSigHandler2_(SIGUSR1, ignoreAlarm_, SIGUSR2);
    struct sigaction action {};
    sigaction(SIGUSR1, nullptr, &action);
    EXPECT_EQ(action.sa_handler, ignoreAlarm_);
    // The third argument goes into the handler's mask, so SIGUSR2 is held back while the SIGUSR1
    // handler runs.
    EXPECT_TRUE(sigismember(&action.sa_mask, SIGUSR2));
}
