// The server information service and the request frame behind it, against the
// real daemon.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <regex>
#include <string>

#include "support/DaemonRunner.h"
#include "support/RequestClient.h"

namespace {

// Gives each test a daemon of its own with default options, so no test sees another's state. Tests
// that need a setting or an environment variable use TEST and build their own runner, since this
// one is started before the test body runs.
class ServerInfo : public ::testing::Test {
  protected:
    // A fatal failure in SetUp makes gtest skip the test body, so no request goes to a daemon that
    // did not start.
    void SetUp() override { ASSERT_TRUE(daemon.start()) << daemon.log(); }
    // Leaves the status unchecked, because some tests expect 407.
    RawResponse ask(const std::string& body) {
        return sendRequest(daemon.port(), "WKServerInfoService", body);
    }
    DaemonRunner daemon;
};

}  // namespace

TEST_F(ServerInfo, GetJIDAnswersVersionServerAndReturnInOrder) {
    RawResponse r = ask("<WK_GetJID/>");
    ASSERT_EQ(r.status, 200) << r.raw;
    // 19 is the length of "<WK_GetJIDResponse>".
    ASSERT_EQ(r.body.compare(0, 19, "<WK_GetJIDResponse>"), 0) << r.body;
    size_t version = r.body.find("<version>");
    size_t server = r.body.find("<server>");
    size_t ret = r.body.find("<return>0</return>");
    // A missing element gives npos, the largest value. Without version or server, one of the two
    // comparisons fails; a missing return would pass both, hence the separate check.
    EXPECT_LT(version, server);
    EXPECT_LT(server, ret);
    EXPECT_NE(ret, std::string::npos);
    EXPECT_NE(elementText(r.body, "version").find("Taskweave"), std::string::npos);
    EXPECT_NE(elementText(r.body, "server"), "");
    // The answer document is followed by CR LF CR LF.
    EXPECT_EQ(r.body.substr(r.body.size() - 4), "\r\n\r\n");
}

TEST_F(ServerInfo, IsRealtimeAnswers100) {
    RawResponse r = ask("<WK_IsRealtime/>");
    ASSERT_EQ(r.status, 200);
    EXPECT_EQ(r.body,
              "<WK_IsRealtimeResponse><return>100</return></WK_IsRealtimeResponse>\r\n\r\n");
}

TEST_F(ServerInfo, GetServerInfoAnswersTheTenAttributes) {
    RawResponse r = ask("<WK_GetServerInfo/>");
    ASSERT_EQ(r.status, 200);
    // The cluster of the configuration that lists the local host.
    EXPECT_NE(r.body.find("<hosts><item ClusterName=\"wkcluster\" ExecutionAgentConfiguration=\""),
              std::string::npos)
        << r.body;
    // These seven are empty. With ClusterName and ExecutionAgentConfiguration above, and
    // PrimaryHostName, checked in ValuesAreEscapedInTheAnswer, they make the ten.
    for (const char* name :
         {"PrimaryHostType=\"\"", "PrimaryHostStatus=\"\"", "PrimaryHostDescription=\"\"",
          "SecondaryHostName=\"\"", "SecondaryHostType=\"\"", "SecondaryHostStatus=\"\"",
          "SecondaryHostDescription=\"\""}) {
        EXPECT_NE(r.body.find(name), std::string::npos) << name;
    }
    EXPECT_NE(r.body.find("<return>0</return>"), std::string::npos);
}

TEST(ServerInfoAttributes, ValuesAreEscapedInTheAnswer) {
    DaemonRunner::Options options;
    // The value holds the characters that would break an attribute: "<" and "&" are not allowed
    // there, and the quote would end it.
    options.conf["QN_HOST"] = "a<b&\"c";
    DaemonRunner daemon(options);
    ASSERT_TRUE(daemon.start()) << daemon.log();
    RawResponse r = sendRequest(daemon.port(), "WKServerInfoService", "<WK_GetServerInfo/>");
    EXPECT_NE(r.body.find("PrimaryHostName=\"a&lt;b&amp;&quot;c\""), std::string::npos) << r.body;
}

TEST(ServerTime, LocalTimeWithItsOffset) {
    DaemonRunner::Options options;
    // POSIX counts the offset as west of Greenwich, so "+5:30" means behind UTC and the answer
    // shows GMT-05:30. The half hour proves that minutes are kept.
    options.env["TZ"] = "XST+5:30";
    DaemonRunner daemon(options);
    ASSERT_TRUE(daemon.start()) << daemon.log();
    RawResponse r = sendRequest(daemon.port(), "WKServerInfoService", "<WK_GetServerTime/>");
    ASSERT_EQ(r.status, 200);
    std::string time = elementText(r.body, "time");
    // regex_match needs the whole text to fit, so nothing may stand before the weekday or after
    // the year.
    EXPECT_TRUE(std::regex_match(
        time,
        std::regex("[A-Z][a-z]{2} [A-Z][a-z]{2} \\d\\d \\d\\d:\\d\\d:\\d\\d GMT-05:30 \\d{4}")))
        << time;
    RawResponse zone = sendRequest(daemon.port(), "WKServerInfoService", "<WK_GetServerTimeZone/>");
    EXPECT_EQ(elementText(zone.body, "timezone"), "GMT-05:30");
}

TEST_F(ServerInfo, UnknownRequestNameAnswers407WithoutBodyAndServingGoesOn) {
    RawResponse r = ask("<WK_NoSuchMethod/>");
    // The raw comparison covers the bare line feeds and shows that nothing follows the empty line
    // after the headers.
    EXPECT_EQ(r.raw,
              "HTTP/1.0 407 EXCEPTION\nQN-ServerIntVersion: 10.201\nQN-Refusal: The service has no "
              "request method WK_NoSuchMethod.\n\n");
    EXPECT_TRUE(daemon.waitForLog("16005"));
    EXPECT_EQ(ask("<WK_IsRealtime/>").status, 200);
}

TEST_F(ServerInfo, MalformedBodiesAnswer407) {
    // An unclosed root, an unclosed inner element, an empty body and plain text all get the same
    // refusal.
    for (const char* body : {"<WK_GetJID>", "<WK_GetJID><a></WK_GetJID>", "", "not xml"}) {
        RawResponse r = ask(body);
        EXPECT_EQ(r.raw,
                  "HTTP/1.0 407 EXCEPTION\nQN-ServerIntVersion: 10.201\nQN-Refusal: The request "
                  "body is not a well-formed XML document.\n\n")
            << body;
    }
}

// A body whose DOCTYPE names a file or a URL must not make the daemon read it.
// The file is a FIFO without a writer, so a daemon that opened it would hang and
// never answer; the URL is a local listener that must see no connection.
TEST_F(ServerInfo, ExternalEntitiesAndDtdsAreNotLoaded) {
    std::string fifo = daemon.dir().file("secret.fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0666), 0);
    int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(listen(listener, 5), 0);
    // The address was bound with port 0, so the system chose a free port; getsockname reads it
    // back for the URL.
    socklen_t len = sizeof addr;
    getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
    std::string url = "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/x.dtd";

    std::string body = "<!DOCTYPE WK_GetJID SYSTEM \"" + url + "\" [<!ENTITY x SYSTEM \"file://" +
                       fifo + "\">]><WK_GetJID><KRBTGT>&x;</KRBTGT></WK_GetJID>";
    // The limit of 30 keeps the test from hanging with the daemon. An answer that never came shows
    // as closedByServer being false.
    RawResponse r = sendRaw(daemon.port(), buildRequest("WKServerInfoService", body), 30);
    EXPECT_TRUE(r.closedByServer) << "the daemon did not answer: it may have opened the FIFO";
    // A request takes no document type at all.
    EXPECT_EQ(r.status, 407) << r.raw;

    // A listening socket becomes readable when a connection waits, even without accept. A result
    // of 0 after 200 milliseconds means that none came.
    pollfd p{listener, POLLIN, 0};
    EXPECT_EQ(poll(&p, 1, 200), 0) << "the daemon fetched the external DTD";
    close(listener);
}
