#include "batchlib/res/resProtocol.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "batchlib/base/confEnv.h"
#include "batchlib/base/vyErrno.h"
#include "batchlib/res/remoteTasks.h"
#include "batchlib/res/resRecords.h"
#include "batchlib/support/ResolverHook.h"
#include "resd/ResServer.h"
#include "support/TempDir.h"

namespace {

int codeChdir(XDR* xdrs, void* path, VYRHeader* hdr) {
    return xdr_resChdir(xdrs, static_cast<char*>(path), hdr);
}

int codeGetpid(XDR* xdrs, void* req, VYRHeader* hdr) {
    return xdr_resGetpid(xdrs, static_cast<resGetpid*>(req), hdr);
}

// The client pointed at a stand-in server on 127.0.0.1, with hostA to hostF
// on 127.0.0.1 to 127.0.0.6.
class ResProtocol : public ::testing::Test {
  protected:
    void SetUp() override {
        for (char c = 'A'; c <= 'F'; ++c) {
            std::string address = "127.0.0." + std::to_string(c - 'A' + 1);
            std::string name = std::string("host") + c;
            std::string lower = std::string("host") + static_cast<char>(c - 'A' + 'a');
            m_dns.add(name, address, lower);
            m_dns.add(lower, address, lower);
        }
        std::string error;
        ASSERT_TRUE(m_server.start("127.0.0.1", 0, &error)) << error;
        resetRemoteExec_();
    }
    void TearDown() override {
        resetRemoteTasks_();
        resetRemoteExec_();
        m_server.stop();
        unsetenv("VYR_ENVDIR");
        resetConfEnv_();
    }

    // Reads a configuration of the lines; -1 for no port line.
    int init(const std::string& lines) {
        m_dir.write("vyr.conf", "VYR_CONFDIR=" + m_dir.path() + "\nVYR_SERVERDIR=" + m_dir.path() +
                                    "\nVYR_ENABLE_UXT=N\nVYR_AUTH=none\nVYR_RES_TIMEOUT=10\n" +
                                    lines);
        setenv("VYR_ENVDIR", m_dir.path().c_str(), 1);
        resetConfEnv_();
        return vy_initRemoteExec(0, 1);
    }
    int initOnServer() { return init("VYR_RES_PORT=" + std::to_string(m_server.port()) + "\n"); }

    // Sends a change-directory request and reads its acknowledgement.
    int chdirOn(int sock, const char* path) {
        char body[RES_PATH_MAX] = {};
        snprintf(body, sizeof body, "%s", path);
        char buffer[1024];
        if (sendResRequest_(sock, RES_CHDIR, body, buffer, sizeof buffer, codeChdir, nullptr) < 0) {
            return -100;
        }
        return ackReturnCode_(sock);
    }

    int sendGetpid(int sock) {
        resGetpid req{3, -1};
        char buffer[256];
        return sendResRequest_(sock, RES_GETPID, &req, buffer, sizeof buffer, codeGetpid, nullptr);
    }

    TempDir m_dir;
    ResolverHook m_dns;
    ResServer m_server;
};

int g_handled = 0;
int recordReply(pendingReq* req) {
    ++g_handled;
    return resReplyToErrno_(req->replyCode) == 0 ? 0 : -1;
}

}  // namespace

TEST_F(ResProtocol, PortComesFromConfigurationOrTheDebugDefault) {
    ASSERT_EQ(initOnServer(), 0);
    EXPECT_EQ(resServerPort_(), m_server.port());
    ASSERT_EQ(init("VYR_RES_DEBUG=1\n"), 0);
    EXPECT_EQ(resServerPort_(), 36002);
    vyerrno = 0;
    EXPECT_EQ(init("VYR_RES_PORT=0\n"), -1);
    EXPECT_EQ(vyerrno, 27);
    vyerrno = 0;
    EXPECT_EQ(init("VYR_RES_PORT=none\n"), -1);
    EXPECT_EQ(vyerrno, 27);
}

TEST_F(ResProtocol, SecondOpenToAHostSendsNothing) {
    ASSERT_EQ(initOnServer(), 0);
    int sock = vy_openResConn("hostA");
    ASSERT_GE(sock, 0) << vyerrno;
    EXPECT_EQ(vy_openResConn("hostA"), sock);
    ASSERT_TRUE(m_server.waitRequests(1, 30));
    ASSERT_EQ(ensureResAck_("hostA"), 0);
    EXPECT_EQ(ensureResAck_("hostA"), 0) << "the acknowledgement is read once";
    auto requests = m_server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].opcode, RES_CONNECT);
    EXPECT_TRUE(requests[0].decoded);
    EXPECT_EQ(requests[0].version, 34);
    EXPECT_EQ(m_server.connections(), 1);

    vyerrno = 0;
    EXPECT_EQ(vy_openResConn("nosuchhost"), -1);
    EXPECT_EQ(vyerrno, 46);
}

TEST_F(ResProtocol, SerialsWrapToTenAfterTheLastOne) {
    for (int expected = 0; expected < 65535; ++expected) {
        ASSERT_EQ(resTakeSerial_(), expected);
    }
    EXPECT_EQ(resTakeSerial_(), 10);
    EXPECT_EQ(resTakeSerial_(), 11);

    // On the wire: the connect request takes 65534, the next two 10 and 11.
    resetRemoteExec_();
    ASSERT_EQ(initOnServer(), 0);
    for (int i = 0; i < 65534; ++i) {
        (void)resTakeSerial_();
    }
    int sock = vy_openResConn("hostA");
    ASSERT_GE(sock, 0);
    ASSERT_EQ(ensureResAck_("hostA"), 0);
    EXPECT_EQ(chdirOn(sock, "/tmp"), 0);
    EXPECT_EQ(chdirOn(sock, "/var"), 0);
    auto requests = m_server.requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].serial, 65534);
    EXPECT_EQ(requests[1].serial, 10);
    EXPECT_EQ(requests[2].serial, 11);
    EXPECT_EQ(requests[2].text, "/var");
}

TEST_F(ResProtocol, ReplyCodesBecomeErrorNumbers) {
    struct Case {
        int code;
        int error;
    } cases[] = {{0, 0}, {38, 0}, {2, 28}, {6, 33}, {11, 37}, {39, 69}, {50, 10050}, {-1, 9999}};
    for (const Case& c : cases) {
        EXPECT_EQ(resReplyToErrno_(c.code), c.error) << c.code;
        EXPECT_EQ(vyerrno, c.error);
    }

    ASSERT_EQ(initOnServer(), 0);
    int sock = vy_openResConn("hostA");
    ASSERT_GE(sock, 0);
    ASSERT_EQ(ensureResAck_("hostA"), 0);
    ResServer::Answer success;
    success.code = 38;
    m_server.script(RES_CHDIR, success);
    ResServer::Answer unknown;
    unknown.code = 50;
    m_server.script(RES_CHDIR, unknown);
    EXPECT_EQ(chdirOn(sock, "/a"), 0);
    EXPECT_EQ(chdirOn(sock, "/b"), -1);
    EXPECT_EQ(vyerrno, 10050);
    EXPECT_EQ(resReplyVersion_(), 34);
}

TEST_F(ResProtocol, AsynchronousReplyDuringASynchronousWaitCompletesAtOnce) {
    ASSERT_EQ(initOnServer(), 0);
    int sock = vy_openResConn("hostA");
    ASSERT_GE(sock, 0);
    ASSERT_EQ(ensureResAck_("hostA"), 0);
    ASSERT_EQ(taskTableAdd_(7, sock, 0, "hostA", 1), 0);

    ResServer::Answer held;
    held.holdForNext = true;
    m_server.script(RES_GETPID, held);
    ResServer::Answer withMessages;
    withMessages.taskMessages = 2;
    m_server.script(RES_CHDIR, withMessages);

    ASSERT_EQ(sendGetpid(sock), 0);
    pendingReq* req =
        newPendingReq_(3, resCurrentSerial_(), sock, nullptr, recordReply, nullptr, nullptr);
    ASSERT_NE(req, nullptr);
    ASSERT_EQ(pendingReqQueue_(req), 0);
    g_handled = 0;
    EXPECT_EQ(pendingReqDone_(req), 0);

    // The server answers the process-id request only together with this one.
    EXPECT_EQ(chdirOn(sock, "/tmp"), 0);
    EXPECT_EQ(pendingReqDone_(req), 1);
    EXPECT_EQ(g_handled, 1);
    EXPECT_EQ(waitPendingReq_(req), 0) << "nothing is left to read";
    EXPECT_EQ(g_handled, 1);
    freePendingReq_(req);

    // The task messages that came before the reply were kept in order.
    for (int i = 0; i < 2; ++i) {
        char text[64];
        int n = vy_recvTaskMsg(7, text, sizeof text);
        ASSERT_GT(n, 0) << vyerrno;
        EXPECT_EQ(std::string(text, static_cast<size_t>(n)), "task message " + std::to_string(i));
    }
    EXPECT_EQ(taskHasMsg_(7, nullptr), 0);
}

TEST_F(ResProtocol, ReplyOfAnUnknownSerialIsAProtocolError) {
    ASSERT_EQ(initOnServer(), 0);
    int sock = vy_openResConn("hostA");
    ASSERT_GE(sock, 0);
    ASSERT_EQ(ensureResAck_("hostA"), 0);
    ResServer::Answer held;
    held.holdForNext = true;
    m_server.script(RES_GETPID, held);
    ASSERT_EQ(sendGetpid(sock), 0);  // nobody waits for this one
    vyerrno = 0;
    EXPECT_EQ(chdirOn(sock, "/tmp"), -1);
    EXPECT_EQ(vyerrno, 33);
}

TEST_F(ResProtocol, DroppedConnectionFailsTheReadAndIsForgotten) {
    ASSERT_EQ(initOnServer(), 0);
    ResServer::Answer drop;
    drop.drop = true;
    m_server.script(RES_CONNECT, drop);
    int sock = vy_openResConn("hostA");
    ASSERT_GE(sock, 0);
    vyerrno = 0;
    EXPECT_EQ(ensureResAck_("hostA"), -1);
    EXPECT_EQ(vyerrno, 2);
    // The next call opens a fresh connection.
    int again = vy_openResConn("hostA");
    ASSERT_GE(again, 0);
    EXPECT_EQ(ensureResAck_("hostA"), 0);
    EXPECT_EQ(m_server.connections(), 2);
}

TEST_F(ResProtocol, ConnectRecordCarriesMesubOutputAndTheCachedFormOnlyOnce) {
    m_dir.write("mesub", "#!/bin/sh\nprintf ext-$RUN_FOR_CON_RES\n");
    ASSERT_EQ(chmod(m_dir.file("mesub").c_str(), 0755), 0);
    ASSERT_EQ(initOnServer(), 0);

    int plain = vy_openResConn("hostA");
    ASSERT_GE(plain, 0);
    close(plain);
    dropResConn_("hostA");
    int skipped = openResConn_("hostA", 4);
    ASSERT_GE(skipped, 0);
    close(skipped);
    dropResConn_("hostA");
    int first = openResConnCached_("hostA");
    ASSERT_GE(first, 0);
    close(first);
    dropResConn_("hostA");
    int second = openResConnCached_("hostA");
    ASSERT_GE(second, 0);

    ASSERT_TRUE(m_server.waitRequests(4, 30));
    auto requests = m_server.requests();
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[0].extLength, 7) << "\"ext-yes\": mesub ran for the connection";
    EXPECT_EQ(requests[1].extLength, 0) << "option 4 skips mesub";
    EXPECT_EQ(requests[1].options, 4);
    EXPECT_EQ(requests[2].extLength, 7);
    EXPECT_EQ(requests[3].extLength, 0) << "the cached caller record carries no external data";
    for (const auto& request : requests) {
        EXPECT_TRUE(request.decoded);
    }
    EXPECT_STREQ(getenv("RUN_FOR_CON_RES"), "");
}

TEST_F(ResProtocol, RootReservesSocketsThenGivesUpGroupAndUser) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root";
    }
    m_dir.write("vyr.conf",
                "VYR_CONFDIR=" + m_dir.path() + "\nVYR_SERVERDIR=" + m_dir.path() +
                    "\nVYR_ENABLE_UXT=N\nVYR_RES_PORT=" + std::to_string(m_server.port()) + "\n");
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // A root process started by another user: the real ids are that user's.
        if (setresgid(65534, 0, 0) != 0 || setresuid(65534, 0, 0) != 0) {
            _exit(2);
        }
        setenv("VYR_ENVDIR", m_dir.path().c_str(), 1);
        resetConfEnv_();
        int reserved = vy_initRemoteExec(4, 0);
        if (reserved != 4) {
            _exit(3);
        }
        uid_t r, e, s;
        gid_t gr, ge, gs;
        getresuid(&r, &e, &s);
        getresgid(&gr, &ge, &gs);
        _exit(e == 65534 && s == 65534 && ge == 65534 && gs == 65534 ? 0 : 4);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(ResProtocol, HostWithoutAServerFailsTheConnectTwice) {
    ASSERT_EQ(initOnServer(), 0);
    // hostB is 127.0.0.2, where nothing listens on the server's port.
    vyerrno = 0;
    EXPECT_EQ(vy_openResConn("hostB"), -1);
    EXPECT_EQ(vyerrno, 70);
    EXPECT_EQ(ensureResAck_("hostB"), -1) << "no connection was recorded";
    EXPECT_EQ(m_server.connections(), 0);
}
