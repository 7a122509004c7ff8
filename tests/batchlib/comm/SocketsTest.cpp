#include "batchlib/comm/sockets.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "batchlib/base/vyErrno.h"
#include "batchlib/comm/hostName.h"
#include "batchlib/comm/msgHeader.h"
#include "batchlib/support/LibLog.h"
#include "support/TempDir.h"

namespace {

int boundPort(int sock) {
    sockaddr_storage addr{};
    socklen_t length = sizeof addr;
    getsockname(sock, reinterpret_cast<sockaddr*>(&addr), &length);
    return ntohs(reinterpret_cast<sockaddr_in*>(&addr)->sin_port);
}

int connectLoopback(int port) {
    int sock = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(connect(sock, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
    return sock;
}

bool closeOnExec(int fd) {
    return (fcntl(fd, F_GETFD) & FD_CLOEXEC) != 0;
}

std::string slurp(const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

TEST(Sockets, ServerRecordReportsTheChosenPortAndAccepts) {
    setVirtualHostName_(1, "hostA");
    svrsock* server = svrsockCreate_(0, 0, nullptr, 42);
    ASSERT_NE(server, nullptr);
    EXPECT_GT(server->port, 0);
    EXPECT_EQ(server->port, boundPort(server->sock));
    EXPECT_EQ(server->backlog, 1024);
    EXPECT_EQ(server->value, 42);
    EXPECT_TRUE(closeOnExec(server->sock));
    char* text = svrsockHostPort_(server);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::string(text), "hostA:" + std::to_string(server->port));
    free(text);

    int client = connectLoopback(server->port);
    int accepted = svrsockAccept_(server);
    ASSERT_GE(accepted, 0);
    EXPECT_TRUE(closeOnExec(accepted));
    close(accepted);
    close(client);
    svrsockDestroy_(server);
    vyerrno = 0;
    EXPECT_EQ(svrsockAccept_(nullptr), -1);
    EXPECT_EQ(vyerrno, 3);
    setVirtualHostName_(0, nullptr);
}

TEST(Sockets, ListeningSocketsOnAPortOrARange) {
    vyerrno = 0;
    EXPECT_EQ(TcpCreate_(0, 0, 0), -1);
    EXPECT_EQ(vyerrno, 3);
    int plain = TcpCreate_(AF_INET, 0, 0);
    ASSERT_GE(plain, 3);
    EXPECT_TRUE(closeOnExec(plain));
    close(plain);

    // An empty or reversed range listens on a port the system chooses.
    for (auto range : {std::pair<int, int>{0, 0}, std::pair<int, int>{9000, 8000}}) {
        int sock = createSock2PortRange(AF_INET, range.first, range.second);
        ASSERT_GE(sock, 0);
        EXPECT_GT(boundPort(sock), 0);
        close(sock);
    }

    // A range whose only port is taken fails with the range in the message.
    LibLog log;
    int busy = TcpCreate_(AF_INET, 1, 0);
    ASSERT_GE(busy, 0);
    int port = boundPort(busy);
    EXPECT_EQ(createSock2PortRange(AF_INET, port, port), -1);
    EXPECT_TRUE(log.has("All ports in the range <" + std::to_string(port) + "-" +
                        std::to_string(port) + "> are in use."));
    // The next port of a range is taken when the first is busy.
    int next = createSock2PortRange(AF_INET, port, port + 40);
    ASSERT_GE(next, 0);
    EXPECT_GT(boundPort(next), port);
    close(next);
    close(busy);
}

TEST(Sockets, ReadsOneHeadedMessageBody) {
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    char header[24];
    VYRHeader hdr{};
    hdr.length = 5;
    ASSERT_EQ(packUXTHeaderOnly_(header, &hdr), 1);
    ASSERT_EQ(write(pair[1], header, 16), 16);
    ASSERT_EQ(write(pair[1], "hello", 5), 5);
    int length = 0;
    char* body = readMsgBody_(pair[0], &length);
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(length, 5);
    EXPECT_EQ(std::string(body, 5), "hello");
    free(body);

    struct Case {
        uint32_t announced;
        int length;
        int error;
    } cases[] = {{0, 0, 0}, {0x80000000u, -1, 84}, {0xffffffffu, -1, 84}};
    for (const Case& c : cases) {
        hdr.length = c.announced;
        ASSERT_EQ(packUXTHeaderOnly_(header, &hdr), 1);
        ASSERT_EQ(write(pair[1], header, 16), 16);
        vyerrno = 99;
        EXPECT_EQ(readMsgBody_(pair[0], &length), nullptr);
        EXPECT_EQ(length, c.length) << c.announced;
        EXPECT_EQ(vyerrno, c.error) << c.announced;
    }
    close(pair[1]);
    EXPECT_EQ(readMsgBody_(pair[0], &length), nullptr);
    EXPECT_EQ(length, -1);
    EXPECT_EQ(vyerrno, 2);
    close(pair[0]);
}

TEST(Sockets, TimedConnectToAHostName) {
    int server = TcpCreate_(AF_INET, 1, 0);
    ASSERT_GE(server, 0);
    struct timeval limit = {10, 0};
    int sock = tcpConnectHost_("127.0.0.1", boundPort(server), &limit);
    ASSERT_GE(sock, 0);
    EXPECT_NE(fcntl(sock, F_GETFL) & O_NONBLOCK, 0);
    EXPECT_TRUE(closeOnExec(sock));
    close(sock);
    close(server);
}

TEST(Sockets, ListenQueueLimitIsRaisedOnlyWhenLower) {
    TempDir dir;
    std::string path = dir.file("somaxconn");
    setSomaxconnPath_(path.c_str());
    struct Case {
        const char* before;
        int backlog;
        const char* after;
    } cases[] = {{"100", 128, "100"}, {"8192", 4096, "8192"}, {"100", 4096, "4096"}};
    for (const Case& c : cases) {
        {
            std::ofstream out(path);
            out << c.before;
        }
        adjust_osmaxbacklog(c.backlog);
        EXPECT_EQ(slurp(path), c.after) << c.before << " " << c.backlog;
    }
    setSomaxconnPath_(nullptr);
}

TEST(Sockets, RootBindsPrivilegedPortsFromTheTopDown) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "privileged ports need root";
    }
    std::vector<int> ports;
    for (int i = 0; i < 3; ++i) {
        int sock = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in any{};
        any.sin_family = AF_INET;
        ASSERT_EQ(bindPrivPort(sock, reinterpret_cast<sockaddr*>(&any), sizeof any), 0);
        ports.push_back(boundPort(sock));
        close(sock);
    }
    for (size_t i = 0; i < ports.size(); ++i) {
        EXPECT_GE(ports[i], 512);
        EXPECT_LE(ports[i], 1023);
        if (i > 0) {
            EXPECT_LT(ports[i], ports[i - 1]);
        }
    }
    int sock = CreateSock_(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(sock, 0);
    EXPECT_LE(boundPort(sock), 1023);
    EXPECT_TRUE(closeOnExec(sock));
    close(sock);
    vyerrno = 0;
    EXPECT_EQ(bindPrivPort(-1, nullptr, 0), -1);
    EXPECT_EQ(vyerrno, 3);
    vyerrno = 0;
    EXPECT_EQ(CreateSock_(AF_UNIX, SOCK_STREAM, 0), -1);
    EXPECT_EQ(vyerrno, 3);
}

TEST(Sockets, DescriptorsStayAboveStandardOnes) {
    // A socket made while descriptor 0 is free never lands on it.
    int saved = fcntl(0, F_DUPFD_CLOEXEC, 10);
    close(0);
    int sock = Socket_(AF_INET, SOCK_DGRAM, 0);
    int high = socketHigh_(AF_INET, SOCK_DGRAM, 0);
    bool zeroFree = fcntl(0, F_GETFD) < 0;
    dup2(saved, 0);
    close(saved);
    EXPECT_GT(sock, 2);
    EXPECT_GT(high, 2);
    EXPECT_TRUE(zeroFree);
    close(sock);
    close(high);
}
