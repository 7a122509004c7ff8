// The request wire against the real daemon: status lines, bad headers, deadlines,
// channel encryption and the refused inputs.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <chrono>
#include <future>
#include <map>
#include <string>

#include "daemon/WKCrypto.h"
#include "support/DaemonRunner.h"
#include "support/RequestClient.h"

namespace {

const char* const kBadRequest = "HTTP/1.0 400 INVALID REQUEST\nQN-ServerIntVersion: 10.201\n\n";

class RequestProtocol : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(daemon.start()) << daemon.log(); }
    DaemonRunner daemon;
};

}  // namespace

TEST_F(RequestProtocol, BadRequestLineGetsExactly400AndTheConnectionCloses) {
    RawResponse r = sendRaw(daemon.port(), "PUT /WKServerInfoService HTTP/1.0\nQN-UserName: u\n\n");
    EXPECT_EQ(r.raw, kBadRequest);
    EXPECT_TRUE(r.closedByServer);
}

TEST_F(RequestProtocol, UnregisteredServiceGets400WithItsText) {
    RawResponse r = sendRequest(daemon.port(), "WKNoSuchService", "<WK_GetJID/>");
    EXPECT_EQ(r.status, 400) << r.raw;
    EXPECT_EQ(r.body, "Bad HTTP Request");
    EXPECT_TRUE(r.closedByServer);
}

TEST_F(RequestProtocol, MissingUserNameGets400) {
    RawResponse r =
        sendRaw(daemon.port(), "POST /WKServerInfoService HTTP/1.0\nContent-Length: 0\n\n");
    EXPECT_EQ(r.raw, kBadRequest);
}

// A length that is no number is a header the daemon cannot read; a number
// beyond what any request may carry is a body too large for it, refused
// unread with what it takes.
TEST_F(RequestProtocol, InsaneContentLengthsAre400AndTooLargeOnes413) {
    for (const char* length : {"-5", "abc", "12x"}) {
        std::string header = std::string("POST /WKServerInfoService HTTP/1.0\nContent-Length: ") +
                             length + "\nQN-UserName: root\n\n<WK_GetJID/>";
        RawResponse r = sendRaw(daemon.port(), header);
        EXPECT_EQ(r.raw, kBadRequest) << length;
    }
    for (const char* length : {"99999999999", "1073741824"}) {
        std::string header = std::string("POST /WKServerInfoService HTTP/1.0\nContent-Length: ") +
                             length + "\nQN-UserName: root\n\n<WK_GetJID/>";
        RawResponse r = sendRaw(daemon.port(), header);
        EXPECT_EQ(r.status, 413) << r.raw;
        EXPECT_NE(r.headers.find(std::string("QN-Refusal: The request body of ") + length +
                                 " bytes is larger than the daemon takes: at most 67108864 "
                                 "bytes (64 MiB) for any request.\n"),
                  std::string::npos)
            << r.raw;
    }
}

TEST_F(RequestProtocol, UserNamesWithBlanksOrControlCharactersAreRefused) {
    for (const char* user : {"bob smith", "bob\tx", "bob\x01"}) {
        RawResponse r = sendRequest(daemon.port(), "WKServerInfoService", "<WK_GetJID/>", {}, user);
        EXPECT_EQ(r.status, 401) << user << ": " << r.raw;
        EXPECT_EQ(r.body, "Authentication failed: invalid user name.");
    }
    // A domain-qualified name is fine without external login.
    RawResponse ok =
        sendRequest(daemon.port(), "WKServerInfoService", "<WK_GetJID/>", {{"QN-Domain", "corp"}});
    EXPECT_EQ(ok.status, 200) << ok.raw;
}

TEST_F(RequestProtocol, ExtraBytesAfterTheBodyAreDrainedAndTheAnswerStillComes) {
    std::string body = "<WK_IsRealtime/>";
    RawResponse r =
        sendRaw(daemon.port(), buildRequest("WKServerInfoService", body) + "trailing bytes");
    EXPECT_EQ(r.status, 200) << r.raw;
    EXPECT_TRUE(r.closedByServer);
}

// A header that never ends, a client that sends nothing and a body shorter than
// its Content-Length each get their answer once the deadline passes, so none of
// them holds a service thread for good. The three wait together, on deadlines
// set far below the default minute: each answer comes before the minute.
TEST(RequestDeadlines, StalledClientsAreAnsweredWithinTheSetDeadlines) {
    DaemonRunner::Options options;
    options.conf["QN_REQUEST_HEADER_TIMEOUT"] = "2";
    options.conf["QN_REQUEST_BODY_TIMEOUT"] = "2";
    DaemonRunner daemon(options);
    ASSERT_TRUE(daemon.start()) << daemon.log();
    auto stalled = [&daemon](std::string bytes) {
        return std::async(std::launch::async, [&daemon, bytes] {
            auto start = std::chrono::steady_clock::now();
            RawResponse r = sendRaw(daemon.port(), bytes, 150);
            auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
                               std::chrono::steady_clock::now() - start)
                               .count();
            return std::make_pair(r, seconds);
        });
    };
    auto neverEnds = stalled("POST /WKServerInfoService HTTP/1.0\nQN-UserName: root\n");
    auto silent = stalled("");
    auto shortBody = stalled(
        "POST /WKServerInfoService HTTP/1.0\nContent-Length: 500\n"
        "QN-UserName: root\n\n<WK_GetJID>");
    for (auto* f : {&neverEnds, &silent, &shortBody}) {
        auto [r, seconds] = f->get();
        EXPECT_TRUE(r.closedByServer) << r.raw;
        EXPECT_LT(seconds, 60);
        EXPECT_NE(r.status, 200) << r.raw;
    }
    // And the daemon keeps serving.
    EXPECT_EQ(sendRequest(daemon.port(), "WKServerInfoService", "<WK_IsRealtime/>").status, 200);
}

TEST(RequestEncryption, BodyTravelsAsChannelTextAndTheStatusLineStaysPlain) {
    DaemonRunner::Options options;
    options.conf["QN_ENCRYPTION"] = "true";
    DaemonRunner daemon(options);
    ASSERT_TRUE(daemon.start()) << daemon.log();

    std::string body;
    ASSERT_EQ(WKCrypto::marshalChannel("<WK_GetJID/>", body), 0);
    std::string header =
        "POST /WKServerInfoService HTTP/1.0\nContent-Length: " + std::to_string(body.size()) +
        "\nQN-UserName: root\n";
    std::string channelHeader;
    ASSERT_EQ(WKCrypto::marshalChannel(header, channelHeader), 0);
    RawResponse r = sendRaw(daemon.port(), channelHeader + "\n\n" + body);
    ASSERT_EQ(r.statusLine, "HTTP/1.0 200 OK") << r.raw;
    EXPECT_EQ(r.headers, "QN-ServerIntVersion: 10.201\n");
    EXPECT_EQ(r.body.find("<WK_GetJID"), std::string::npos) << "the body must not be plain";
    std::string plain;
    ASSERT_EQ(WKCrypto::unmarshallChannel(r.body, plain), 0);
    EXPECT_EQ(plain.find("<WK_GetJIDResponse>"), 0u) << plain;
    EXPECT_NE(plain.find("<return>0</return>"), std::string::npos) << plain;
}

// A user or domain name too long for any account is refused as a name that
// cannot be checked, with a text, not by closing the connection without an
// answer; a name just short enough goes to the check (the stand-in program
// accepts it) and is served.
TEST_F(RequestProtocol, AUserNameTooLongToCheckIsRefusedWithAText) {
    struct Case {
        std::string user;
        std::string domain;
        int status;
        std::string body;
    };
    const std::string invalid = "Authentication failed: invalid user name.";
    const Case cases[] = {
        {std::string(10000, 'u'), "", 401, invalid},
        {std::string(256, 'u'), "", 401, invalid},
        {"root", std::string(10000, 'd'), 401, invalid},
        {std::string(255, 'u'), "", 200, "<return>0</return>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.user.size()) + " bytes, domain of " +
                     std::to_string(c.domain.size()));
        std::map<std::string, std::string> fields;
        if (!c.domain.empty()) {
            fields["QN-Domain"] = c.domain;
        }
        const RawResponse r =
            sendRequest(daemon.port(), "WKServerInfoService", "<WK_GetJID/>", fields, c.user);
        EXPECT_EQ(r.status, c.status) << r.raw.substr(0, 500);
        EXPECT_NE(r.body.find(c.body), std::string::npos) << r.body;
    }
}
