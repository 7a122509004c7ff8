// The answer on a connection: the status line, the body sent at once or all at
// the end, the drain of unread input and the close.

#include "daemon/WKResponseImpl.h"

#include <gtest/gtest.h>
#include <sys/ioctl.h>

#include <cerrno>
#include <string>
#include <thread>
#include <vector>

#include "common/WKCfgMgr.h"
#include "support/daemon/DaemonTestSupport.h"

using daemontest::Connection;
using daemontest::statusHead;

namespace {

TEST(Response, StatusLineCarriesTheTextOfItsCode) {
    struct Case {
        int status;  // 0: never set
        const char* line;
    };
    const std::vector<Case> cases = {
        {200, "200 OK"},        {400, "400 INVALID REQUEST"}, {401, "401 ACCESS DENIED"},
        {403, "403 EXCEPTION"}, {404, "404 NOT FOUND"},       {407, "407 EXCEPTION"},
        {0, "407 EXCEPTION"},
    };
    for (const Case& c : cases) {
        Connection connection;
        {
            Ref<WKResponseImpl> response = new WKResponseImpl(connection.takeServer());
            if (c.status != 0) {
                response->setStatus(c.status);
            }
        }
        EXPECT_EQ(statusHead(c.line), connection.readToEnd()) << c.status;
    }
    // The wire form, spelled out once.
    Connection connection;
    {
        Ref<WKResponseImpl> response = new WKResponseImpl(connection.takeServer());
        response->setStatus(401);
    }
    EXPECT_EQ("HTTP/1.0 401 ACCESS DENIED\nQN-ServerIntVersion: 10.201\n\n",
              connection.readToEnd());
}

TEST(Response, StatusSetAfterTheFirstWriteIsTooLate) {
    Connection connection;
    {
        Ref<WKResponseImpl> response = new WKResponseImpl(connection.takeServer());
        response->setStatus(401);
        response->getOutputStream()->write("a").write("b");
        response->setStatus(200);
        response->getOutputStream()->write("c");
    }
    EXPECT_EQ(statusHead("401 ACCESS DENIED") + "abc", connection.readToEnd());
}

TEST(Response, BodyIsSentAtOnceUnlessSendOnceHoldsItBack) {
    for (bool once : {false, true}) {
        SCOPED_TRACE(once);
        WKCfgMgr::getCfgMgr()->setParam("QN_SEND_ONCE", once ? "true" : "false");
        Connection connection;
        {
            Ref<WKResponseImpl> response = new WKResponseImpl(connection.takeServer());
            response->setStatus(200);
            response->getOutputStream()->write("<doc/>");
            response->getOutputStream()->write("\r\n\r\n");
            // Whatever was sent is already queued at the client end.
            EXPECT_EQ(statusHead("200 OK") + (once ? "" : "<doc/>\r\n\r\n"),
                      connection.readAvailable());
        }
        EXPECT_EQ(once ? "<doc/>\r\n\r\n" : "", connection.readToEnd());
    }
}

// An answer far larger than the socket takes at once leaves in many sends,
// the first with the status line, each resuming where the one before
// stopped: the client reads every byte once, in order.
TEST(Response, AnAnswerLargerThanTheSocketArrivesWholeAndInOrder) {
    WKCfgMgr::getCfgMgr()->setParam("QN_SEND_ONCE", "false");
    Connection connection;
    // Small buffers on both ends: many sends, each cut anywhere.
    const int small = 4096;
    setsockopt(connection.server(), SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    setsockopt(connection.client(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    std::string body;
    for (int i = 0; body.size() < 3 * 1024 * 1024; ++i) {
        body += "<item>" + std::to_string(i) + "</item>";
    }
    std::string received;
    std::thread reader([&] { received = connection.readToEnd(); });
    {
        Ref<WKResponseImpl> response = new WKResponseImpl(connection.takeServer());
        response->setStatus(200);
        response->getOutputStream()->write(body);
        response->getOutputStream()->write("\r\n\r\n");
    }
    reader.join();
    const std::string expected = statusHead("200 OK") + body + "\r\n\r\n";
    EXPECT_EQ(expected.size(), received.size());
    EXPECT_TRUE(received == expected);
}

TEST(Response, UnreadInputIsDrainedSoTheClientSeesAnOrderlyClose) {
    daemontest::LogCapture log;
    Connection connection;
    connection.send("left over");
    {
        Ref<WKResponseImpl> response = new WKResponseImpl(connection.takeServer());
        response->setStatus(200);
        response->getOutputStream()->write("answer");
    }
    // Closing a local socket with unread input resets the peer instead.
    int error = -1;
    EXPECT_EQ(statusHead("200 OK") + "answer", connection.readToEnd(&error));
    EXPECT_EQ(0, error) << strerror(error);
    EXPECT_TRUE(log.has(9, "WKResponseImpl::~WKResponseImpl(): Read 9 bytes: <left over>"))
        << log.text();
}

TEST(Response, ClientThatWentAwayDoesNotEndTheProcess) {
    for (bool once : {false, true}) {
        WKCfgMgr::getCfgMgr()->setParam("QN_SEND_ONCE", once ? "true" : "false");
        Connection connection;
        connection.closeClient();
        {
            Ref<WKResponseImpl> response = new WKResponseImpl(connection.takeServer());
            response->setStatus(200);
            response->getOutputStream()->write("nobody listens").write("still nobody");
        }
    }
    SUCCEED();
}

}  // namespace
