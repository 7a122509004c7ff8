#include "batchlib/res/remoteTasks.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "ResClientFixture.h"
#include "batchlib/base/confEnv.h"
#include "batchlib/base/vyErrno.h"
#include "batchlib/comm/connTable.h"
#include "batchlib/comm/krb5Loader.h"
#include "batchlib/comm/libServices.h"
#include "batchlib/comm/msgHeader.h"
#include "batchlib/res/niosControl.h"
#include "batchlib/res/resProtocol.h"
#include "batchlib/res/taskControl.h"
#include "batchlib/support/LibLog.h"
#include "resd/ResServer.h"
#include "support/TempDir.h"

namespace {

class RemoteTasks : public ResClientFixture {};

}  // namespace

TEST_F(RemoteTasks, StartRunsTheCommandAndRecordsWhatWasSent) {
    std::string path = "PATH=/usr/bin:/bin";
    char* env[] = {const_cast<char*>("GREETING=hi"), path.data(), nullptr};
    int tid = start({"/bin/sh", "-c", "echo $GREETING > f"}, 0x4 | 0x10, env);
    ASSERT_EQ(tid, 1) << vyerrno;
    EXPECT_TRUE(fileHolds(m_dir.file("f"), "hi\n"));

    auto connects = requestsOf(RES_CONNECT);
    ASSERT_EQ(connects.size(), 1u);
    auto envs = requestsOf(RES_SETENV_ASYNC);
    ASSERT_EQ(envs.size(), 1u);
    EXPECT_EQ(envs[0].env, (std::vector<std::string>{"GREETING=hi", path}));
    auto cmds = requestsOf(RES_EXECUTE);
    ASSERT_EQ(cmds.size(), 1u);
    EXPECT_TRUE(cmds[0].decoded);
    EXPECT_EQ(cmds[0].niosPort[0], 0x9c) << "the port the I/O server answered";
    EXPECT_EQ(cmds[0].niosPort[1], 0x41);
    EXPECT_EQ(cmds[0].taskId, 1);
    EXPECT_EQ(cmds[0].cwd, m_dir.path());
    EXPECT_EQ(cmds[0].args, (std::vector<std::string>{"/bin/sh", "-c", "echo $GREETING > f"}));
    EXPECT_EQ(cmds[0].limits, 12);
    EXPECT_EQ(taskHasMsg_(1, nullptr), 0);

    // A start answered with 0 fails and drops the connection; its id is spent.
    ResServer::Answer zero;
    zero.code = 0;
    m_server.script(RES_EXECUTE, zero);
    vyerrno = 0;
    EXPECT_EQ(start({"/bin/true"}, 0x4), -1);
    int socks[2] = {-1, -1};
    EXPECT_FALSE(getConnSocks_("hostA", socks) && socks[0] >= 0);
    EXPECT_EQ(start({"/bin/true"}, 0x4), 3);
    EXPECT_EQ(m_server.connections(), 2);
    EXPECT_EQ(vy_startRemoteTaskAlt("hostA", nullptr, 0, nullptr), -1);
    EXPECT_EQ(vyerrno, 3);
}

TEST_F(RemoteTasks, TerminalOptionsWithoutATerminalAreDropped) {
    if (isatty(0) || isatty(1)) {
        GTEST_SKIP() << "run from a terminal";
    }
    ASSERT_EQ(start({"/bin/true"}, 0x8 | 0x4), 1) << vyerrno;
    auto cmds = requestsOf(RES_EXECUTE);
    ASSERT_EQ(cmds.size(), 1u);
    EXPECT_EQ(cmds[0].options, 0x8 | 0x4) << "no terminal bit";
    EXPECT_TRUE(requestsOf(RES_INITTTY).empty());
    // The I/O server was started in mode 0 and told of the task.
    ASSERT_TRUE(fileHasLine(m_dir.file("nios-record"), "msg 0 8 8"));
    std::vector<std::string> lines = readLines(m_dir.file("nios-record"));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0].substr(0, 5), "args ");
    EXPECT_EQ(lines[0].substr(lines[0].size() - 2), " 0");
}

TEST_F(RemoteTasks, StartWithoutTheIoServerProgramFails) {
    unlink(m_dir.file("nios").c_str());
    vyerrno = 0;
    EXPECT_EQ(start({"/bin/true"}, 0x4), -1);
    EXPECT_EQ(vyerrno, 13);
}

TEST_F(RemoteTasks, SignalsReachEveryHostAndStopAtTheFirstFailure) {
    ASSERT_GE(vy_openResConn("hostA"), 0);
    ASSERT_GE(vy_openResConn("hostB"), 0);
    EXPECT_EQ(vy_signalTask(0, SIGTERM), 0) << vyerrno;
    auto kills = requestsOf(RES_RKILL);
    ASSERT_EQ(kills.size(), 2u);
    for (const auto& k : kills) {
        EXPECT_EQ(k.killId, 0);
        EXPECT_EQ(k.killKind, 1);
    }
    EXPECT_NE(kills[0].connection, kills[1].connection);

    ResServer::Answer refused;
    refused.code = 3;
    m_server.script(RES_RKILL, refused);
    EXPECT_EQ(vy_signalTask(0, SIGTERM), -1);
    EXPECT_EQ(requestsOf(RES_RKILL).size(), 3u) << "the second host is not signalled";

    vyerrno = 0;
    EXPECT_EQ(vy_signalHost("hostB", 1, SIGTERM, 4), -1);
    EXPECT_EQ(vyerrno, 3);
    EXPECT_EQ(vy_signalHost("hostB", -1, SIGTERM, 1), -1);
    EXPECT_EQ(vy_signalHost("hostB", 1, 65, 1), -1);
    EXPECT_EQ(vy_signalTask(-1, SIGTERM), -1);

    // Options 5: a refused signal leaves the connection usable.
    ASSERT_GE(vy_openResConn("hostB"), 0);
    m_server.script(RES_RKILL, refused);
    EXPECT_EQ(vy_signalHost("hostB", 9, SIGTERM, 5), -1);
    EXPECT_EQ(vy_signalHost("hostB", 9, SIGTERM, 1), 0);
}

TEST_F(RemoteTasks, ChdirSendsAbsoluteAndDrivePathsOnly) {
    vyerrno = 0;
    EXPECT_EQ(vy_remoteChdir("hostA", "relative/dir"), -1);
    EXPECT_EQ(vyerrno, 3);
    EXPECT_EQ(vy_remoteChdir("hostA", "C:\\x"), 0);
    EXPECT_EQ(vy_remoteChdir("hostA", "\\\\server\\share"), 0);
    ResServer::Answer notThere;
    notThere.code = 19;
    m_server.script(RES_CHDIR, notThere);
    EXPECT_EQ(vy_remoteChdir("hostA", "/nowhere"), -2);
    EXPECT_EQ(vy_remoteChdir("hostA", ("/" + std::string(300, 'a')).c_str()), -1);
    EXPECT_EQ(vyerrno, 1);
    auto chdirs = requestsOf(RES_CHDIR);
    ASSERT_EQ(chdirs.size(), 3u);
    EXPECT_EQ(chdirs[0].text, "C:\\x");
    EXPECT_EQ(chdirs[2].text, "/nowhere");
    EXPECT_EQ(vy_remoteMkdir("hostA", "/made/here"), 0);
    EXPECT_EQ(requestsOf(RES_MKDIR).at(0).text, "/made/here");
}

TEST_F(RemoteTasks, BackgroundTerminalSnapshotIsSentAgainUnchanged) {
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave, 0);
    struct termios raw {};
    ASSERT_EQ(tcgetattr(slave, &raw), 0);
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    raw.c_cc[VEOF] = 0;
    ASSERT_EQ(tcsetattr(slave, TCSANOW, &raw), 0);

    int sock = vy_openResConn("hostA");
    ASSERT_GE(sock, 0);
    ASSERT_EQ(ensureResAck_("hostA"), 0);
    // This pseudo-terminal is not ours to control: the process is in the
    // background of it.
    ASSERT_EQ(sendTtyState_(sock, slave, 0, 1), 0);
    raw.c_cc[VEOF] = 7;
    ASSERT_EQ(tcsetattr(slave, TCSANOW, &raw), 0);
    ASSERT_EQ(sendTtyStateSync_(sock, slave, 0), 0);
    ASSERT_EQ(ackReturnCode_(sock), 0);
    auto async = requestsOf(RES_INITTTY_ASYNC);
    auto sync = requestsOf(RES_INITTTY);
    ASSERT_EQ(async.size(), 1u);
    ASSERT_EQ(sync.size(), 1u);
    for (const auto& r : {async[0], sync[0]}) {
        EXPECT_NE(r.ttyLocalFlags & ICANON, 0u);
        EXPECT_NE(r.ttyLocalFlags & ECHO, 0u);
        EXPECT_EQ(r.ttyEof, 4);
    }
    close(slave);
    close(master);
}

TEST_F(RemoteTasks, PidUsageAndSignalOfARunningTask) {
    int tid = start({"/bin/sleep", "120"}, 0x4 | 0x10);
    ASSERT_GT(tid, 0) << vyerrno;
    int pid = vy_getTaskPid(tid);
    EXPECT_GT(pid, 0);
    EXPECT_EQ(pid, m_server.taskPid(tid));
    taskRusage ru{};
    ASSERT_EQ(vy_getTaskRusage(tid, &ru, 0), 0) << vyerrno;
    EXPECT_EQ(ru.usage.mem, 1234);
    EXPECT_EQ(ru.usage.swap, 5678);
    freeTaskRusage_(&ru);
    // By host and process id: over the host's connection, none without one.
    taskRusage byPid{};
    ASSERT_EQ(vy_getRusage("hostA", pid, &byPid, 0), 0) << vyerrno;
    EXPECT_EQ(byPid.usage.mem, 1234);
    freeTaskRusage_(&byPid);
    vyerrno = 0;
    EXPECT_EQ(vy_getRusage("hostF", pid, &byPid, 0), -1);
    EXPECT_EQ(vyerrno, 42);
    ASSERT_EQ(vy_signalTask(tid, SIGKILL), 0);
    auto kills = requestsOf(RES_RKILL);
    ASSERT_EQ(kills.size(), 1u);
    EXPECT_EQ(kills[0].killId, tid);
    vyerrno = 0;
    EXPECT_EQ(vy_getTaskPid(99), -1);
    EXPECT_EQ(vyerrno, 43);
}

TEST_F(RemoteTasks, MessagesQueueInOrderAndEndWithTheMarker) {
    int tid = start({"/bin/true"}, 0x4 | 0x10);
    ASSERT_GT(tid, 0) << vyerrno;
    // Two messages and the end marker come before the process id reply.
    ResServer::Answer withMessages;
    withMessages.taskMessages = 2;
    withMessages.messageTask = tid;
    withMessages.endMessages = true;
    m_server.script(RES_GETPID, withMessages);
    EXPECT_GT(vy_getTaskPid(tid), 0);
    int length = -1;
    EXPECT_EQ(taskHasMsg_(tid, &length), 1);
    EXPECT_EQ(length, 14);

    int ready = -1;
    EXPECT_EQ(waitTaskMsgs_(1, &tid, &ready, 0, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(ready, 1) << "a queued message answers at once";

    char small[4];
    vyerrno = 0;
    EXPECT_EQ(vy_recvTaskMsg(tid, small, sizeof small), -1);
    EXPECT_EQ(vyerrno, 2);
    char text[64];
    int n = vy_recvTaskMsg(tid, text, sizeof text);
    ASSERT_EQ(n, 14);
    EXPECT_EQ(std::string(text, 14), "task message 1") << "the short receive dropped message 0";
    EXPECT_EQ(vy_recvTaskMsg(tid, text, sizeof text), 0);
    vyerrno = 0;
    EXPECT_EQ(vy_recvTaskMsg(tid, text, sizeof text), -1);
    EXPECT_EQ(vyerrno, 43);

    // Sending: the header names the task, the server acknowledges.
    EXPECT_EQ(vy_sendTaskMsg(tid, "hello", 5), 5) << vyerrno;
    auto sent = requestsOf(RES_TASKMSG);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].data, "hello");
    EXPECT_EQ(sent[0].reserved, tid);
}

TEST_F(RemoteTasks, ReceiveWaitsForAMessageAndALostConnectionEndsIt) {
    int tid = start({"/bin/true"}, 0x4 | 0x10);
    ASSERT_GT(tid, 0) << vyerrno;
    // The messages come with the reply of another request and are read by
    // the receive's own wait.
    ResServer::Answer later;
    later.taskMessages = 1;
    later.messageTask = tid;
    later.silent = true;
    m_server.script(RES_TASKMSG, later);
    ResServer::Answer dropped;
    dropped.drop = true;
    m_server.script(RES_TASKMSG, dropped);
    taskEntry* e = taskTableFind_(tid);
    ASSERT_NE(e, nullptr);
    int peer = e->sock;
    // A message that awaits no acknowledgement: written by hand.
    VYRHeader hdr{};
    defaultVYRHeader_(&hdr);
    hdr.opcode = RES_TASKMSG;
    char buffer[64];
    XDR xdrs;
    xdrmem_create(&xdrs, buffer, sizeof buffer, XDR_ENCODE);
    ASSERT_TRUE(xdr_VYRHeader(&xdrs, &hdr));
    int used = static_cast<int>(xdr_getpos(&xdrs));
    xdr_destroy(&xdrs);
    ASSERT_EQ(write(peer, buffer, static_cast<size_t>(used)), used);
    char text[64];
    int n = vy_recvTaskMsg(tid, text, sizeof text);
    ASSERT_EQ(n, 14) << vyerrno;
    EXPECT_EQ(std::string(text, 14), "task message 0");
    // The next request makes the server close: the receive meets the end.
    ASSERT_EQ(write(peer, buffer, static_cast<size_t>(used)), used);
    vyerrno = 0;
    EXPECT_EQ(vy_recvTaskMsg(tid, text, sizeof text), -1);
    EXPECT_EQ(vyerrno, 42);
    vyerrno = 0;
    EXPECT_EQ(vy_recvTaskMsg(tid, text, sizeof text), -1);
    EXPECT_EQ(vyerrno, 42);
    EXPECT_EQ(taskTableFind_(tid), nullptr);
}

TEST_F(RemoteTasks, ForwardedTicketTravelsWithTheEnvironmentAndStaysNowhere) {
    LibLog log;
    logclassArray[59] = '1';
    ASSERT_EQ(configure("VYQ_KRB_TGT_FWD=y\nVYQ_KRB_LIB_PATH=" WK_SIM_BIN_DIR "/krb5\n"), 0);
    const long now = time(nullptr);
    std::string cache =
        m_dir.write("cc",
                    "wk-krb5-cache 1\nprincipal alice@EXAMPLE.ORG\ncred alice@EXAMPLE.ORG "
                    "krbtgt/EXAMPLE.ORG@EXAMPLE.ORG " +
                        std::to_string(now - 10) + " " + std::to_string(now - 10) + " " +
                        std::to_string(now + 3600) + " " + std::to_string(now + 7200) + " T\n");
    setenv("KRB5CCNAME", ("FILE:" + cache).c_str(), 1);
    EXPECT_EQ(vy_sendEnvironment("hostA"), 0) << vyerrno;
    EXPECT_EQ(getenv("VYR_ENCODED_TGT_DATA"), nullptr);
    auto sent = requestsOf(RES_SETENV);
    ASSERT_EQ(sent.size(), 1u);
    std::string ticket;
    for (const std::string& e : sent[0].env) {
        if (e.rfind("VYR_ENCODED_TGT_DATA=", 0) == 0) {
            ticket = e.substr(strlen("VYR_ENCODED_TGT_DATA="));
        }
    }
    EXPECT_EQ(ticket.substr(0, 6), "776B2D") << "the hex of the file cache";
    EXPECT_FALSE(log.has(ticket.substr(0, 40))) << "the ticket is never logged";
    unsetenv("KRB5CCNAME");
    logclassArray[59] = 0;
    base_krb5Unload();
}

TEST(TaskTable, IdsOnASocketGrowPastTheChainCount) {
    resetRemoteTasks_();
    for (int tid = 1; tid <= 30; ++tid) {
        ASSERT_EQ(taskTableAdd_(tid, tid % 2 == 0 ? 5 : 6, 0, "h", tid % 3 == 0), 0);
    }
    int count = 0;
    int* ids = nullptr;
    ASSERT_EQ(taskTableIdsOnSock_(6, &count, &ids), 0);
    EXPECT_EQ(count, 15);
    free(ids);
    taskTableDisconnect_(5);
    vyerrno = 0;
    EXPECT_EQ(taskTableFind_(2), nullptr);
    EXPECT_EQ(vyerrno, 42);
    EXPECT_NE(taskTableLookup_(2), nullptr);
    EXPECT_EQ(taskTableFind_(99), nullptr);
    EXPECT_EQ(vyerrno, 43);
    // A task with a queue has two references.
    EXPECT_EQ(taskTableRelease_(3), 0);
    EXPECT_NE(taskTableLookup_(3), nullptr);
    EXPECT_EQ(taskTableRelease_(3), 0);
    EXPECT_EQ(taskTableLookup_(3), nullptr);
    EXPECT_EQ(taskTableRelease_(3), -1);
    resetRemoteTasks_();
}
