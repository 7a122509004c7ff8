// However a request's bytes are cut into segments on their way, the real daemon
// answers it as if it had come whole: the header ends at its empty line and the
// body's end is taken from Content-Length, never from where a segment ends.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "support/DaemonRunner.h"
#include "support/RequestClient.h"

namespace {

class RequestArrival : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(daemon.start()) << daemon.log();
        // The answers as they come for requests sent in one piece.
        jidAnswer = sendRequest(daemon.port(), "WKServerInfoService", "<WK_GetJID/>");
        realtimeAnswer = sendRequest(daemon.port(), "WKServerInfoService", "<WK_IsRealtime/>");
        ASSERT_EQ(jidAnswer.status, 200) << jidAnswer.raw;
        ASSERT_EQ(realtimeAnswer.status, 200) << realtimeAnswer.raw;
        ASSERT_NE(jidAnswer.body, realtimeAnswer.body);
    }

    DaemonRunner daemon;
    RawResponse jidAnswer;
    RawResponse realtimeAnswer;
};

}  // namespace

TEST_F(RequestArrival, ByteByByteWithPausesIsAnsweredAsTheWholeRequest) {
    const std::string request = buildRequest("WKServerInfoService", "<WK_GetJID/>");
    ClientConnection client(daemon.port());
    ASSERT_TRUE(client.connected());
    for (char byte : request) {
        ASSERT_TRUE(client.send(std::string(1, byte)));
        // Each byte travels on its own: the daemon sees a trickle, not a request.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    RawResponse r = client.answer();
    EXPECT_TRUE(r.closedByServer);
    EXPECT_EQ(r.raw, jidAnswer.raw);
}

TEST_F(RequestArrival, SegmentsCutAnywhereGiveTheSameAnswer) {
    const std::string body = "<WK_GetJID/>";
    const std::string request = buildRequest("WKServerInfoService", body);
    const size_t headerEnd = request.size() - body.size();
    struct Case {
        const char* what;
        std::vector<size_t> cuts;
    };
    const std::vector<Case> cases = {
        {"whole request in one segment", {}},
        {"header, then body", {headerEnd}},
        {"between the empty line's two line feeds", {headerEnd - 1}},
        {"inside the request line and inside the body", {7, headerEnd + 5}},
        {"one byte of header, then all the rest", {1}},
        {"all but the body's last byte, then that byte", {request.size() - 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ClientConnection client(daemon.port());
        ASSERT_TRUE(client.connected());
        size_t from = 0;
        for (size_t cut : c.cuts) {
            ASSERT_TRUE(client.send(request.substr(from, cut - from)));
            from = cut;
            // The daemon reads what has come before the next piece leaves.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ASSERT_TRUE(client.send(request.substr(from)));
        RawResponse r = client.answer();
        EXPECT_EQ(r.raw, jidAnswer.raw);
    }
}

// Two requests back to back in one segment, both ways round: the first is
// answered; the second's bytes are no part of its body and are never served
// (one request per connection).
TEST_F(RequestArrival, TwoRequestsInOneSegmentAnswerTheFirstOnly) {
    const std::string jid = buildRequest("WKServerInfoService", "<WK_GetJID/>");
    const std::string realtime = buildRequest("WKServerInfoService", "<WK_IsRealtime/>");
    struct Case {
        std::string segment;
        const RawResponse* expected;
    };
    const Case cases[] = {{jid + realtime, &jidAnswer}, {realtime + jid, &realtimeAnswer}};
    for (const Case& c : cases) {
        ClientConnection client(daemon.port());
        ASSERT_TRUE(client.connected());
        ASSERT_TRUE(client.send(c.segment));
        RawResponse r = client.answer();
        EXPECT_TRUE(r.closedByServer);
        EXPECT_EQ(r.raw, c.expected->raw);
    }
}

// A body of megabytes that arrives in pieces is gathered whole and answered as
// one request.
TEST_F(RequestArrival, ALargeBodyInPiecesIsGatheredWhole) {
    const std::string body = "<WK_GetJID/>" + std::string(2 * 1024 * 1024, ' ');
    const std::string request = buildRequest("WKServerInfoService", body);
    ClientConnection client(daemon.port());
    ASSERT_TRUE(client.connected());
    ASSERT_TRUE(client.send(request.substr(0, request.size() / 2)));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_TRUE(client.send(request.substr(request.size() / 2)));
    RawResponse r = client.answer();
    EXPECT_EQ(r.raw, jidAnswer.raw);
}
