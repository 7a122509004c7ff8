// The execution monitors' reports: the sensing listener on loopback, which
// hands status updates to the generator of the sender's kind, and the local
// jobs' generator, which turns them (and the status files) into job events.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "AgentTestSupport.h"
#include "common/WKCfgMgr.h"
#include "common/WKFlowInstanceStorageBase.h"
#include "common/WKPeriodicManager.h"
#include "daemon/WKSnapshotService.h"
#include "event/WKEventService.h"
#include "event/WKJobEvent.h"
#include "execution/WKEemCommon.h"
#include "execution/WKEemMessage.h"
#include "execution/WKEemPacketLocal.h"
#include "execution/WKEemPacketOtherBatch.h"
#include "execution/WKEemSensingAgent.h"
#include "execution/WKLocalJobEventGenerator.h"
#include "execution/WKLocalRunningJobs.h"
#include "instance/WKFlowInstance.h"
#include "instance/WKJobInstance.h"
#include "manager/WKFlowManager.h"
#include "storage/WKFlowInstanceStorage.h"
#include "support/Poll.h"
#include "support/instance/ControllerTestSupport.h"

using agenttest::EventRecorder;

namespace {

using Strings = std::vector<std::string>;

// Stands for the other-batch generator: what reached it, by job name.
class RecordingEemGenerator final : public WKEemJobEventGenerator {
  public:
    RecordingEemGenerator() : WKEemJobEventGenerator("otherbatch") {}
    void recover() override {}
    void startup() override {}
    void cleanup() override {}
    void processEemStatusMsg(const WKEemMessage& message) override {
        std::lock_guard<std::mutex> guard(m_lock);
        m_seen.push_back(message.jobInfo.jobName);
    }
    Strings seen() {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_seen;
    }

  private:
    std::mutex m_lock;
    Strings m_seen;
};

// The batch follower's place, which keeps the proxies.
class PlainJobGenerator final : public WKJobEventGenerator {
  public:
    PlainJobGenerator() : WKJobEventGenerator("vyr") {}
    void recover() override {}
    void startup() override {}
    void cleanup() override {}
    void doPrepare() override {}
    void doCommit() override {}
    void doAbort() override {}
};

int freePort() {
    // Two ports in a row: the daemon's and the listener's one above it.
    for (int attempt = 0; attempt < 50; ++attempt) {
        int fd = socket(AF_INET, SOCK_STREAM, 0);
        struct sockaddr_in address;
        std::memset(&address, 0, sizeof address);
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = 0;
        socklen_t length = sizeof address;
        if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            close(fd);
            continue;
        }
        close(fd);
        const int port = ntohs(address.sin_port);
        if (port < 65000) {
            return port - 1;
        }
    }
    return -1;
}

int connectTo(int port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    struct sockaddr_in address;
    std::memset(&address, 0, sizeof address);
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

WKEemMessage statusOf(const std::string& name, int state, int containerPid, int jobPid) {
    WKEemMessage message;
    message.type = WKEemMessage::MESSAGE_STATUS_UPDATE;
    message.response = WKEemMessage::RESPONSE_OK;
    message.jobInfo.jobName = name;
    message.jobInfo.state = state;
    message.jobInfo.containerPid = containerPid;
    message.jobInfo.jobPid = jobPid;
    return message;
}

// Whether the peer closed the connection (a read gives end of file).
bool closedByPeer(int fd) {
    char byte;
    return eventually([&] { return recv(fd, &byte, 1, MSG_DONTWAIT) == 0; });
}

class EemSensing : public ctltest::ControllerTest {
  protected:
    EemSensing() : ControllerTest(1), m_events(new EventRecorder()) {
        WKSnapshotService::init();
        EXPECT_GT(WKEventService::getEventService()->subscribe(
                      &WKJobEvent::runtimeClass, Ref<WKFilter>(), Ref<WKSubscriber>(m_events)),
                  0);
        WKPeriodicManager::init();
        WKFlowManager::init();
        WKFlowInstanceStorage::create();
        WKLocalRunningJobs::clear();
        m_local = new WKLocalJobEventGenerator();
        m_other = new RecordingEemGenerator();
        WKEventGeneratorBase::registerEventGenerator("vyr", new PlainJobGenerator());
        WKEventGeneratorBase::registerEventGenerator("local", m_local);
        WKEventGeneratorBase::registerEventGenerator("otherbatch", m_other);
        std::filesystem::create_directories(WKLocalJobEventGenerator::statusDirectory());
    }
    ~EemSensing() override {
        (void)WKFlowManager::getTaskweaveManager()->removeFromList(12);
        WKEemSensingAgent::getInstance()->stop();
        WKLocalRunningJobs::clear();
        WKFlowInstanceStorageBase::cleanup();
        WKFlowManager::cleanup();
        WKPeriodicManager::destroy();
        WKSnapshotService::cleanup();
    }

    // A running flow instance 12 with a local job "12:u:f:a".
    Ref<WKJobInstance> localJob(const std::map<std::string, std::string>& attributes = {}) {
        Ref<WKFlowInstance> flow = instance("12:u:f");
        Ref<WKJobInstance> job = addJob(flow, "u:f:a", "local");
        for (const auto& entry : attributes) {
            job->getJob()->setAttribute(entry.first, entry.second);
        }
        (void)WKFlowManager::getTaskweaveManager()->removeFromList(12);
        EXPECT_TRUE(WKFlowManager::getTaskweaveManager()->addToList(12, flow));
        return job;
    }

    Ref<EventRecorder> m_events;
    Ref<WKLocalJobEventGenerator> m_local;
    Ref<RecordingEemGenerator> m_other;
};

TEST_F(EemSensing, UpdatesReachTheGeneratorOfTheirKind) {
    localJob();
    const int port = freePort();
    ASSERT_GT(port, 0);
    WKCfgMgr::getCfgMgr()->setParam("QN_PORT", std::to_string(port));
    ASSERT_TRUE(WKEemSensingAgent::getInstance()->start());
    ASSERT_EQ(WKEemSensingAgent::getInstance()->getPort(), port + 1);

    const int fd = connectTo(port + 1);
    ASSERT_GE(fd, 0);
    // Protocol 0: the local generator, New then Start on the local host.
    ASSERT_GT(WKEemPacketLocal::getInstance()->writeEemMsg(
                  fd, statusOf("12:u:f:a", WKEemJobInfo::RUNNING, 100, 101)),
              0);
    ASSERT_TRUE(m_events->waitFor("12:u:f:a", 2));
    EXPECT_EQ(m_events->of("12:u:f:a"),
              (Strings{"New gen local", "Start gen local host Local host"}));
    // Protocol 2: the other-batch generator.
    ASSERT_GT(WKEemPacketOtherBatch::getInstance()->writeEemMsg(
                  fd, statusOf("12:u:f:b", WKEemJobInfo::PEND, 1, 2)),
              0);
    ASSERT_TRUE(eventually([&] { return m_other->seen() == Strings{"12:u:f:b"}; }));
    // Protocol 5: refused, and the connection stays.
    std::vector<char> packet = WKEemPacketLocal::getInstance()->encodeEemJobInfo(
        statusOf("12:u:f:c", WKEemJobInfo::RUNNING, 1, 2));
    const int32_t five = 5;
    std::memcpy(packet.data(), &five, sizeof five);
    ASSERT_EQ(write(fd, packet.data(), packet.size()), static_cast<ssize_t>(packet.size()));
    ASSERT_TRUE(
        eventually([&] { return m_log.text().find("Protocol error") != std::string::npos; }));
    ASSERT_GT(WKEemPacketOtherBatch::getInstance()->writeEemMsg(
                  fd, statusOf("12:u:f:d", WKEemJobInfo::PEND, 1, 2)),
              0);
    ASSERT_TRUE(eventually([&] { return m_other->seen() == Strings{"12:u:f:b", "12:u:f:d"}; }));
    EXPECT_TRUE(m_events->of("12:u:f:c").empty());

    // A header that announces 5,000 bytes closes its connection at once;
    // another connection goes on.
    const int other = connectTo(port + 1);
    ASSERT_GE(other, 0);
    const int32_t big[4] = {0, 1, 0, 5000};
    ASSERT_EQ(write(fd, big, sizeof big), static_cast<ssize_t>(sizeof big));
    EXPECT_TRUE(closedByPeer(fd));
    ASSERT_GT(WKEemPacketOtherBatch::getInstance()->writeEemMsg(
                  other, statusOf("12:u:f:e", WKEemJobInfo::PEND, 1, 2)),
              0);
    EXPECT_TRUE(eventually([&] {
        return m_other->seen() == Strings{"12:u:f:b", "12:u:f:d", "12:u:f:e"};
    }));
    close(fd);
    close(other);
}

TEST_F(EemSensing, TheListenerTakesLoopbackOnly) {
    const int port = freePort();
    ASSERT_GT(port, 0);
    WKCfgMgr::getCfgMgr()->setParam("QN_PORT", std::to_string(port));
    ASSERT_TRUE(WKEemSensingAgent::getInstance()->start());
    struct sockaddr_in bound;
    socklen_t length = sizeof bound;
    // The listener's own address is 127.0.0.1.
    const int fd = connectTo(port + 1);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(getpeername(fd, reinterpret_cast<sockaddr*>(&bound), &length), 0);
    EXPECT_EQ(ntohl(bound.sin_addr.s_addr), INADDR_LOOPBACK);
    close(fd);
}

TEST_F(EemSensing, EndedLocalJobsTakeTheirValuesFromTheStatusFile) {
    struct Case {
        const char* codes;
        int waitStatus;
        const char* end;
    };
    const Case cases[] = {
        {"", 0, "Done gen local"},
        {"1 3", 3 << 8, "Done gen local"},
        {"1 2", 3 << 8, "Exit 3 idx 0 gen local"},
        {"0 3", 3 << 8, "Done gen local"},
        // A signal is never success, and reads as a shell reports it.
        {"9", 9, "Exit 137 idx 0 gen local"},
    };
    int pid = 200;
    for (const Case& c : cases) {
        Ref<WKJobInstance> job = localJob({{"NonZeroSuccessExitCodes", c.codes}});
        WKLocalRunningJobs::add("12:u:f:a");
        WKEemJobInfo info;
        info.jobName = "12:u:f:a";
        info.containerPid = ++pid;
        info.jobPid = ++pid;
        info.state = WKEemJobInfo::ENDS;
        info.exitStatus = c.waitStatus;
        const std::string path =
            WKLocalJobEventGenerator::statusFileName(info.containerPid, info.jobPid);
        ASSERT_TRUE(WKEemCommon::updateJobfile(info, path));
        const size_t before = m_events->of("12:u:f:a").size();
        m_local->processEemStatusMsg(
            statusOf("12:u:f:a", WKEemJobInfo::ENDS, info.containerPid, info.jobPid));
        ASSERT_TRUE(m_events->waitFor("12:u:f:a", before + 2)) << c.codes;
        const Strings seen = m_events->of("12:u:f:a");
        EXPECT_EQ(Strings(seen.begin() + before, seen.end()), (Strings{c.end, "End gen local"}))
            << c.codes;
        EXPECT_FALSE(std::filesystem::exists(path)) << c.codes;
        EXPECT_EQ(WKLocalRunningJobs::count(), 0) << c.codes;
    }
}

TEST_F(EemSensing, RecoveryCountsRunningJobsAndPublishesEndsFoundInStatusFiles) {
    localJob();
    WKEemJobInfo running;
    running.jobName = "12:u:f:other";
    running.containerPid = 10;
    running.jobPid = 11;
    running.state = WKEemJobInfo::RUNNING;
    ASSERT_TRUE(
        WKEemCommon::updateJobfile(running, WKLocalJobEventGenerator::statusFileName(10, 11)));
    WKEemJobInfo ended;
    ended.jobName = "12:u:f:a";
    ended.containerPid = 20;
    ended.jobPid = 21;
    ended.state = WKEemJobInfo::ENDS;
    ended.exitStatus = 4 << 8;
    const std::string endedPath = WKLocalJobEventGenerator::statusFileName(20, 21);
    ASSERT_TRUE(WKEemCommon::updateJobfile(ended, endedPath));
    m_local->recover();

    EXPECT_TRUE(WKLocalRunningJobs::contains("12:u:f:other"));
    EXPECT_EQ(WKLocalRunningJobs::count(), 1);
    ASSERT_TRUE(m_events->waitFor("12:u:f:a", 2));
    EXPECT_EQ(m_events->of("12:u:f:a"), (Strings{"Exit 4 idx 0 gen local", "End gen local"}));
    EXPECT_FALSE(std::filesystem::exists(endedPath));
    EXPECT_TRUE(std::filesystem::exists(WKLocalJobEventGenerator::statusFileName(10, 11)));
}

TEST_F(EemSensing, StatusFilesOfBothForms) {
    WKEemJobInfo info;
    info.jobName = "12:u:f:a";
    info.containerPid = 1;
    info.jobPid = 2;
    info.state = WKEemJobInfo::DONE;
    info.exitStatus = 256;
    info.cputime = 1.5;
    info.user = "ann";
    info.command = "echo 'hi'";
    info.properties["ExecHost"] = "Local host";
    const std::string path = m_work.file("status.dat");
    ASSERT_TRUE(WKEemCommon::updateJobfile(info, path));
    WKEemJobInfo back;
    ASSERT_TRUE(WKEemCommon::readJobfile(back, path));
    EXPECT_EQ(back.toString(), info.toString());
    EXPECT_EQ(back.getProperty("ExecHost"), "Local host");

    m_work.write("plain.dat", "12:u:f:b\n3\n4\n6\n512\n0.5\n0.25\n");
    WKEemJobInfo plain;
    ASSERT_TRUE(WKEemCommon::readJobfile(plain, m_work.file("plain.dat")));
    EXPECT_EQ(plain.jobName, "12:u:f:b");
    EXPECT_EQ(plain.jobPid, 4);
    EXPECT_EQ(plain.state, WKEemJobInfo::ENDS);
    EXPECT_EQ(plain.exitStatus, 512);
    EXPECT_DOUBLE_EQ(plain.usertime, 0.25);
    m_work.write("short.dat", "12:u:f:b\n3\n4\n6\n512\n");
    EXPECT_FALSE(WKEemCommon::readJobfile(plain, m_work.file("short.dat")));
    EXPECT_FALSE(WKEemCommon::readJobfile(plain, m_work.file("missing.dat")));
}

}  // namespace
