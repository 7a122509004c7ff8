// Silent, slow and half-finished clients against the real daemon: each costs it a
// descriptor and a small buffer, never a service thread, and each is closed by
// the deadline. The number of open connections is bounded.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "support/DaemonRunner.h"
#include "support/Poll.h"
#include "support/RequestClient.h"

namespace {

const char* const kBadRequest = "HTTP/1.0 400 INVALID REQUEST\nQN-ServerIntVersion: 10.201\n\n";
const char* const kHalfHeader = "POST /WKServerInfoService HTTP/1.0\nContent-Length: 12\nQN-Us";
const char* const kHeaderAndHalfBody =
    "POST /WKServerInfoService HTTP/1.0\nContent-Length: 100\nQN-UserName: root\n\n<WK_Get";

std::vector<ClientConnection> openClients(int port, size_t count, const std::string& bytes) {
    std::vector<ClientConnection> clients;
    for (size_t i = 0; i < count; ++i) {
        clients.emplace_back(port);
        clients.back().send(bytes);
    }
    return clients;
}

bool allConnected(const std::vector<ClientConnection>& clients) {
    for (const ClientConnection& c : clients) {
        if (!c.connected()) {
            return false;
        }
    }
    return true;
}

size_t countQuiet(const std::vector<ClientConnection>& clients) {
    size_t quiet = 0;
    for (const ClientConnection& c : clients) {
        quiet += c.quiet() ? 1 : 0;
    }
    return quiet;
}

}  // namespace

TEST(SlowClients, WellFormedRequestIsAnsweredWhileHundredsOfSlowPeersAreOpen) {
    // The default minute: every peer must still be open when the measured
    // request is answered, and on two loaded cores taking 450 peers, counting
    // the daemon's descriptors and sending the request can take longer than
    // a shorter deadline.
    DaemonRunner::Options options;
    options.conf["QN_REQUEST_HEADER_TIMEOUT"] = "60";
    options.conf["QN_REQUEST_BODY_TIMEOUT"] = "60";
    DaemonRunner daemon(options);
    ASSERT_TRUE(daemon.start()) << daemon.log();
    ASSERT_EQ(sendRequest(daemon.port(), "WKServerInfoService", "<WK_GetJID/>").status, 200);
    const long residentBefore = daemon.residentKb();
    const int descriptorsBefore = daemon.openDescriptors();
    const int socketsBefore = daemon.openSockets();
    ASSERT_GT(residentBefore, 0);

    const auto opened = std::chrono::steady_clock::now();
    std::vector<ClientConnection> silent = openClients(daemon.port(), 200, "");
    std::vector<ClientConnection> halfHeader = openClients(daemon.port(), 200, kHalfHeader);
    std::vector<ClientConnection> halfBody = openClients(daemon.port(), 50, kHeaderAndHalfBody);
    ASSERT_TRUE(allConnected(silent) && allConnected(halfHeader) && allConnected(halfBody));
    // The daemon holds every one of them (a silent peer is taken once a second
    // has passed without its first bytes). Its sockets are counted: a file it
    // had open at the count before may be closed since.
    ASSERT_TRUE(eventually([&] { return daemon.openSockets() >= socketsBefore + 450; }))
        << daemon.openSockets() << " sockets, " << socketsBefore << " before; "
        << daemon.openDescriptors() << " descriptors, " << descriptorsBefore << " before";
    // A descriptor and a small buffer each: the whole crowd fits in a few MiB.
    const long residentWhileOpen = daemon.residentKb();
    EXPECT_LT(residentWhileOpen - residentBefore, 32 * 1024)
        << residentBefore << " KiB before, " << residentWhileOpen << " KiB with 450 slow peers";

    auto start = std::chrono::steady_clock::now();
    RawResponse answer = sendRequest(daemon.port(), "WKServerInfoService", "<WK_GetJID/>");
    auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
                    std::chrono::steady_clock::now() - start)
                    .count();
    RecordProperty("answer_ms", static_cast<int>(took));
    ASSERT_EQ(answer.status, 200) << answer.raw;
    EXPECT_NE(answer.body.find("<WK_GetJIDResponse>"), std::string::npos) << answer.body;
    // Answered while every slow peer is still open: it waited for none of them.
    const auto sinceOpened =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - opened)
            .count();
    EXPECT_EQ(countQuiet(silent), silent.size()) << sinceOpened << " s since the first peer";
    EXPECT_EQ(countQuiet(halfHeader), halfHeader.size())
        << sinceOpened << " s since the first peer";
    EXPECT_EQ(countQuiet(halfBody), halfBody.size()) << sinceOpened << " s since the first peer";

    // Once the deadline has passed, each of them gets its answer and the end of
    // its connection.
    for (ClientConnection& c : silent) {
        EXPECT_EQ(c.answer(150).raw, kBadRequest);
    }
    for (ClientConnection& c : halfHeader) {
        EXPECT_EQ(c.answer(150).raw, kBadRequest);
    }
    for (ClientConnection& c : halfBody) {
        // The body that never came whole is refused, never served.
        EXPECT_EQ(c.answer(150).raw, kBadRequest);
    }
    // Their descriptors are given back (the daemon's own files come and go).
    EXPECT_TRUE(eventually([&] { return daemon.openDescriptors() < descriptorsBefore + 10; }))
        << daemon.openDescriptors() << " descriptors, " << descriptorsBefore << " before";
}

TEST(SlowClients, BeyondTheBoundTheConnectionIdleLongestIsClosed) {
    DaemonRunner::Options options;
    options.conf["QN_MAX_CONNECTIONS"] = "20";
    DaemonRunner daemon(options);
    ASSERT_TRUE(daemon.start()) << daemon.log();

    // Taken in the order they come, each read as it is taken: the first is the
    // one idle longest. (The runner's own probe of the port may still count as
    // open for a moment, which would make the second one go as well.)
    std::vector<ClientConnection> clients = openClients(daemon.port(), 20, kHalfHeader);
    ClientConnection newcomer(daemon.port());
    ASSERT_TRUE(newcomer.send(kHalfHeader));
    RawResponse first = clients[0].answer(60);
    EXPECT_TRUE(first.closedByServer);
    EXPECT_EQ(first.raw, "") << "closed without an answer";
    EXPECT_TRUE(daemon.waitForLog("closing the connection idle longest")) << daemon.log();
    for (size_t i = 2; i < clients.size(); ++i) {
        EXPECT_TRUE(clients[i].quiet()) << i;
    }
    EXPECT_TRUE(newcomer.quiet());

    // A well-formed request still gets its answer, making room the same way.
    EXPECT_EQ(sendRequest(daemon.port(), "WKServerInfoService", "<WK_GetJID/>").status, 200);
}
