// The request body as the XML parser reads it: exactly the announced bytes,
// deciphered first under channel encryption.

#include "daemon/WKInputStream.h"

#include <gtest/gtest.h>
#include <sys/ioctl.h>

#include <memory>
#include <string>

#include "common/WKCfgMgr.h"
#include "daemon/WKCrypto.h"
#include "daemon/WKRequestImpl.h"
#include "support/Watchdog.h"
#include "support/daemon/DaemonTestSupport.h"

namespace {

// Reads the stream to its end in small steps.
std::string drain(xercesc::BinInputStream& stream) {
    std::string out;
    XMLByte buffer[3];
    for (int guard = 0; guard < 10000; ++guard) {
        XMLSize_t n = stream.readBytes(buffer, sizeof buffer);
        if (n == 0) {
            break;
        }
        out.append(reinterpret_cast<const char*>(buffer), n);
    }
    return out;
}

int pending(int fd) {
    int n = -1;
    ioctl(fd, FIONREAD, &n);
    return n;
}

TEST(BodyStream, ZeroLengthEndsAtOnceWithoutTouchingTheSocket) {
    daemontest::Connection connection;
    connection.send("<x/>");
    WKInputStream source(connection.server(), 0);
    std::unique_ptr<xercesc::BinInputStream> stream(source.makeStream());
    XMLByte buffer[16];
    EXPECT_EQ(0u, stream->readBytes(buffer, sizeof buffer));
    EXPECT_EQ(0u, stream->curPos());
    EXPECT_EQ(4, pending(connection.server()));
}

TEST(BodyStream, OnlyTheAnnouncedBytesAreRead) {
    daemontest::Connection connection;
    connection.send("<a/>\nREST");
    WKInputStream source(connection.server(), 5);
    std::unique_ptr<xercesc::BinInputStream> stream(source.makeStream());
    EXPECT_EQ("<a/>\n", drain(*stream));
    EXPECT_EQ(5u, stream->curPos());
    EXPECT_EQ(4, pending(connection.server()));
}

// A client that stops sending in the middle of its body is given up after
// QN_REQUEST_BODY_TIMEOUT seconds; the watchdog fails the test long before the
// default minute would pass.
TEST(BodyStream, AClientThatStopsSendingIsGivenUpAfterTheSetTime) {
    WKCfgMgr::getCfgMgr()->setParam("QN_REQUEST_BODY_TIMEOUT", "1");
    Watchdog watchdog("a stalled body under a one-second setting", 30);
    daemontest::Connection connection;
    connection.send("<a>");
    WKInputStream source(connection.server(), 100);
    std::unique_ptr<xercesc::BinInputStream> stream(source.makeStream());
    EXPECT_EQ("<a>", drain(*stream));
    EXPECT_EQ(3u, stream->curPos());
}

// Both waits of a request's arrival are settings; anything but a positive
// number keeps the minute.
TEST(BodyStream, HeaderAndBodyWaitsAreSettingsWithAMinuteByDefault) {
    struct Case {
        const char* value;
        int seconds;
    };
    const Case cases[] = {{"5", 5}, {"0", 60}, {"-3", 60}, {"soon", 60}, {"", 60}};
    for (const Case& c : cases) {
        for (const char* key : {"QN_REQUEST_HEADER_TIMEOUT", "QN_REQUEST_BODY_TIMEOUT"}) {
            WKCfgMgr::getCfgMgr()->setParam(key, c.value);
        }
        EXPECT_EQ(WKRequestImpl::headerSeconds(), c.seconds) << c.value;
        EXPECT_EQ(WKBinInputStream::readTimeoutSetting(), c.seconds) << c.value;
    }
}

TEST(BodyStream, BodyCutShortByTheClientEndsEarly) {
    daemontest::Connection connection;
    connection.send("<a>");
    shutdown(connection.client(), SHUT_WR);
    WKInputStream source(connection.server(), 100);
    std::unique_ptr<xercesc::BinInputStream> stream(source.makeStream());
    EXPECT_EQ("<a>", drain(*stream));
    EXPECT_EQ(3u, stream->curPos());
}

TEST(BodyStream, EncipheredBodyIsDeliveredPlainAndGarbageAsNothing) {
    WKCfgMgr::getCfgMgr()->setParam("QN_ENCRYPTION", "TRUE");
    std::string channel;
    ASSERT_EQ(0, WKCrypto::marshalChannel("<WK_GetJID/>", channel));
    struct Case {
        const char* what;
        std::string body;
        std::string plain;
    };
    const Case cases[] = {
        {"channel text", channel, "<WK_GetJID/>"},
        {"not Base64", std::string(24, '!'), ""},
        {"not whole blocks", "QUJD", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        daemontest::Connection connection;
        connection.send(c.body + "tail");
        WKInputStream source(connection.server(), static_cast<int>(c.body.size()));
        std::unique_ptr<xercesc::BinInputStream> stream(source.makeStream());
        EXPECT_EQ(c.plain, drain(*stream));
        // The whole channel text was taken, and nothing beyond it.
        EXPECT_EQ(4, pending(connection.server()));
    }
}

}  // namespace
