/*
 * Exercises WKSocket over real loopback connections, as a server, as a client and as a connected
 * pair. The fixture sends the log to a temporary directory, because several checks read the logged
 * text as well as the return values. Servers come from listenSomewhere, which probes for a port
 * with freePort and retries; their peers are either plain sockets from connectLoopback or
 * WKSocket's own client form. Each test plays both ends in one thread.
 */
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "common/WKCfgMgr.h"
#include "common/WKException.h"
#include "common/WKLogger.h"
#include "common/WKSocket.h"
#include "support/TempDir.h"

namespace {

bool closeOnExec(int fd) {
    int flags = fcntl(fd, F_GETFD);
    // The test for -1 matters: that value has every bit set, so a bad descriptor would otherwise
    // pass as close-on-exec.
    return flags != -1 && (flags & FD_CLOEXEC) != 0;
}

// A port the kernel just handed out, so very likely still free.
int freePort() {
    int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The zeroed address leaves the port at 0, which asks the kernel to choose one; getsockname
    // then tells which. The probe is closed before returning so that the caller can bind the port,
    // and in that gap another process may take it.
    struct sockaddr_in addr {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_ANY);
    socklen_t length = sizeof addr;
    int port = -1;
    if (bind(s, reinterpret_cast<struct sockaddr*>(&addr), sizeof addr) == 0 &&
        getsockname(s, reinterpret_cast<struct sockaddr*>(&addr), &length) == 0) {
        port = ntohs(addr.sin_port);
    }
    close(s);
    return port;
}

int connectLoopback(int port) {
    int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    struct sockaddr_in addr {};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(s, reinterpret_cast<struct sockaddr*>(&addr), sizeof addr) != 0) {
        close(s);
        return -1;
    }
    return s;
}

// Every line of every level goes to a log file in a temporary directory.
class WKSocketTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Both parameters have to be in place before WKLogger::init() starts the log.
        WKCfgMgr::getCfgMgr()->setParam("QN_LOGDIR", m_dir.path());
        WKCfgMgr::getCfgMgr()->setParam("QN_LOG_MASK", "LOG_DEBUG3");
        WKLogger::init();
    }

    std::string log() const {
        // The zeroed buffer and the length one short of its size keep the name terminated even if
        // gethostname cuts it off.
        char host[128] = {};
        gethostname(host, sizeof host - 1);
        return readFile(m_dir.file(std::string("wksrv.log.") + host));
    }

    // Listens on a fresh port, trying again should another process take it first.
    std::unique_ptr<WKSocket> listenSomewhere(int& port) {
        // Each failed attempt probes a new port. After 20 failures the result is null, so callers
        // check it before use; on success, port holds the number being listened on.
        for (int attempt = 0; attempt < 20; ++attempt) {
            port = freePort();
            try {
                return std::make_unique<WKSocket>(port);
            } catch (const WKCommonException&) {
            }
        }
        return nullptr;
    }

    TempDir m_dir;
};

TEST_F(WKSocketTest, AcceptsLoopbackClientsOnCloseOnExecDescriptorsAndTimesOutWithoutOne) {
    int port = -1;
    std::unique_ptr<WKSocket> server = listenSomewhere(port);
    ASSERT_NE(server, nullptr);
    EXPECT_TRUE(closeOnExec(server->getSocket()));
    server->setTimeout(1);
    EXPECT_EQ(server->accept_connection(), -1) << "no client within the time-out";

    int client = connectLoopback(port);
    ASSERT_GE(client, 0);
    // The kernel completes the client's connect from the listen queue, which is why connecting
    // first and accepting afterwards works without a second thread.
    int connection = server->accept_connection();
    ASSERT_GE(connection, 0);
    EXPECT_TRUE(closeOnExec(connection));
    ASSERT_EQ(write(client, "ping", 4), 4);
    // Four of the eight zeroed bytes are filled, so the text stays terminated for the comparison.
    char buffer[8] = {};
    EXPECT_EQ(read(connection, buffer, sizeof buffer), 4);
    EXPECT_STREQ(buffer, "ping");
    close(connection);
    close(client);

    std::string text = log();
    EXPECT_NE(text.find("WKSocket::accept_connection(): Received connection from IPv4 client "),
              std::string::npos)
        << text;
}

TEST_F(WKSocketTest, SecondSocketOnTheSamePortIsRefusedAfterLoggingTheBindFailure) {
    int port = -1;
    std::unique_ptr<WKSocket> first = listenSomewhere(port);
    ASSERT_NE(first, nullptr);
    try {
        WKSocket second(port);
        FAIL() << "the port is taken";
    } catch (const WKCommonException& e) {
        EXPECT_EQ(e.getCode(), 14);
    }
    std::string text = log();
    size_t bindLine = text.find("WKSocket::createSocket(): ");
    // Searching on from the first hit ties bind() to the createSocket line or a later one. If the
    // first search fails, the second starts at npos and fails too, so one assertion covers both.
    bindLine = text.find("bind()", bindLine);
    size_t refusal = text.find("WKSocket::WKSocket(): Unable to create socket.");
    ASSERT_NE(bindLine, std::string::npos) << text;
    ASSERT_NE(refusal, std::string::npos) << text;
    EXPECT_LT(bindLine, refusal);
}

TEST_F(WKSocketTest, ClientFormConnectsAndKeepsAtMost63CharactersOfTheServerText) {
    int port = -1;
    std::unique_ptr<WKSocket> server = listenSomewhere(port);
    ASSERT_NE(server, nullptr);
    server->setTimeout(30);

    WKSocket client("127.0.0.1", port);
    EXPECT_TRUE(closeOnExec(client.getSocket()));
    // Constructing the client form gives it a descriptor, and connect() returns that same
    // descriptor, not a new one. It still belongs to the client object, so only the accepted
    // connection is closed here.
    EXPECT_EQ(client.connect(), client.getSocket());
    int connection = server->accept_connection();
    EXPECT_GE(connection, 0);
    close(connection);

    // The name has 68 characters, 63 times a and then bcdef. The log must show a comma straight
    // after the 63rd a, which proves that the rest was cut.
    WKSocket unnamed(std::string(63, 'a') + "bcdef", port);
    EXPECT_EQ(unnamed.connect(), -1) << "not an address";
    std::string text = log();
    EXPECT_NE(text.find("Failed to connect to server " + std::string(63, 'a') + ", port " +
                        std::to_string(port) + ": "),
              std::string::npos)
        << text;
}

TEST(WKSocketPair, EndsAreConnectedAndCloseOnExec) {
    int pair[2] = {-1, -1};
    ASSERT_EQ(WKSocket::pairsocket(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    EXPECT_TRUE(closeOnExec(pair[0]));
    EXPECT_TRUE(closeOnExec(pair[1]));
    // Data written to one end must come out of the other, which shows the two are joined and not
    // merely open.
    ASSERT_EQ(write(pair[0], "x", 1), 1);
    char c = 0;
    EXPECT_EQ(read(pair[1], &c, 1), 1);
    EXPECT_EQ(c, 'x');
    close(pair[0]);
    close(pair[1]);
}

}  // namespace
