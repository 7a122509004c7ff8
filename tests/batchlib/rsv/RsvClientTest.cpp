#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "batchlib/rsv/rsvClient.h"
#include "batchlib/rsv/rsvInfo.h"
#include "batchlib/rsv/rsvRequests.h"
#include "batchlib/support/LibLog.h"
#include "batchlib/support/MasterFixture.h"

namespace {

// Reservation requests to the stand-in master daemon.
class RsvClientTest : public MasterFixture {
  protected:
    addRsvRequest request(int options, const char* names, int slots) {
        addRsvRequest r{};
        r.options = options;
        r.name = const_cast<char*>(names);
        r.procRange[0] = slots;
        r.numAskedHosts = 1;
        r.askedHosts = m_hosts;
        r.timeWindow = const_cast<char*>("1:10:0-1:12:0");
        r.options |= RsvOpt_Recurring;
        return r;
    }
    int traffic() const { return m_master->count(45) + m_master->count(46) + m_master->count(125); }
    char m_host[2] = "a";
    char* m_hosts[1] = {m_host};
};

TEST_F(RsvClientTest, RequestsRefusedBeforeAnyTraffic) {
    char id[RSV_ID_BUFFER] = "";
    struct Case {
        int options;
        const char* name;
        int expected;
    };
    std::string longName(41, 'n');
    std::string fortyName = "n" + std::string(39, '-');
    const Case cases[] = {
        {RsvOpt_Named, "9lives", 322},
        {RsvOpt_Named, longName.c_str(), 322},
        {RsvOpt_Named, "bad name", 322},
    };
    for (const Case& c : cases) {
        addRsvRequest r = request(RsvOpt_User | c.options, "alice", 2);
        r.rsvName = const_cast<char*>(c.name);
        EXPECT_EQ(vyq_rsvAdd(&r, id), -1) << c.name;
        EXPECT_EQ(vyqerrno, c.expected) << c.name;
    }
    addRsvRequest noOwner = request(0, "alice", 2);
    EXPECT_EQ(vyq_rsvAdd(&noOwner, id), -1);
    EXPECT_EQ(vyqerrno, 35);
    addRsvRequest noSlots = request(RsvOpt_User, "alice", 0);
    EXPECT_EQ(vyq_rsvAdd(&noSlots, id), -1);
    EXPECT_EQ(vyqerrno, 35);
    addRsvRequest badWindow = request(RsvOpt_User, "alice", 2);
    badWindow.timeWindow = const_cast<char*>("1:10:0-12:0");
    EXPECT_EQ(vyq_rsvAdd(&badWindow, id), -1);
    EXPECT_EQ(vyqerrno, 337);
    std::string longHost(70, 'h');
    char* hosts[] = {longHost.data()};
    addRsvRequest badHost = request(RsvOpt_User, "alice", 2);
    badHost.askedHosts = hosts;
    EXPECT_EQ(vyq_rsvAdd(&badHost, id), -1);
    EXPECT_EQ(vyqerrno, 23);
    // A description is the call's to release, whatever the outcome.
    addRsvRequest described = request(0, "alice", 2);
    described.text2 = strdup("gone");
    EXPECT_EQ(vyq_rsvAdd(&described, id), -1);
    EXPECT_EQ(described.text2, nullptr);

    modRsvRequest both{};
    both.rsvId = const_cast<char*>("alice#0");
    both.add.options = RsvOpt_AddResources | RsvOpt_TimeWindow;
    both.add.numAskedHosts = 1;
    both.add.askedHosts = m_hosts;
    EXPECT_EQ(vyq_rsvModify(&both), -1);
    EXPECT_EQ(vyqerrno, 35);
    modRsvRequest requirementOnly{};
    requirementOnly.rsvId = const_cast<char*>("alice#0");
    requirementOnly.add.options = RsvOpt_AddResources;
    requirementOnly.add.text1 = const_cast<char*>("mem>100");
    EXPECT_EQ(vyq_rsvModify(&requirementOnly), -1);
    EXPECT_EQ(vyqerrno, 316);
    EXPECT_EQ(vyq_rsvRemove(nullptr), -1);
    EXPECT_EQ(vyqerrno, 35);
    EXPECT_EQ(vyq_rsvInfo(nullptr, nullptr), nullptr);
    EXPECT_EQ(vyqerrno, 35);
    EXPECT_EQ(traffic(), 0);
    EXPECT_EQ(m_master->count(47), 0);
}

TEST_F(RsvClientTest, AddListModifyAndRemove) {
    char id[RSV_ID_BUFFER] = "";
    addRsvRequest r = request(RsvOpt_User, "alice bob", 2);
    r.text2 = strdup(std::string(600, 'd').c_str());
    ASSERT_EQ(vyq_rsvAdd(&r, id), 0) << vyqerrno;
    EXPECT_STREQ(id, "rsv#1");
    EXPECT_EQ(r.text2, nullptr);
    EXPECT_EQ(m_master->count(45), 1);

    int count = -1;
    rsvInfoEnt* all = vyq_rsvInfo(nullptr, &count);
    ASSERT_NE(all, nullptr) << vyqerrno;
    ASSERT_EQ(count, 1);
    EXPECT_STREQ(all[0].text1, "rsv#1");
    EXPECT_STREQ(all[0].text2, "alice bob");
    EXPECT_STREQ(all[0].text3, "1:10:0-1:12:0");
    XDR freeing;
    freeing.x_op = XDR_FREE;
    VYRHeader hdr{};
    hdr.version = 35;
    for (int i = 0; i < count; ++i) {
        xdr_rsvInfoEnt(&freeing, &all[i], &hdr);
    }
    free(all);
    EXPECT_EQ(vyq_rsvInfo("rsv#9", &count), nullptr);
    EXPECT_EQ(vyqerrno, 191);
    EXPECT_EQ(count, 0);

    modRsvRequest mod{};
    mod.rsvId = id;
    mod.add.options = RsvOpt_Description;
    mod.add.text2 = const_cast<char*>("moved");
    ASSERT_EQ(vyq_rsvModify(&mod), 0) << vyqerrno;
    EXPECT_EQ(m_master->count(125), 1);

    ASSERT_EQ(vyq_rsvRemove(id), 0);
    EXPECT_EQ(vyq_rsvInfo(id, &count), nullptr);
    EXPECT_EQ(vyqerrno, 191);
}

TEST_F(RsvClientTest, PreAndPostCommandsAreRefusedBeforeAnythingIsSent) {
    LibLog log;
    const std::string line =
        "the pre- and post-command events of a reservation cannot travel in this request; "
        "nothing was sent.";
    rsvExecInfo* exec = nullptr;
    ASSERT_EQ(RsvExecCmd_parse("pre[shift=-10],post=/bin/echo x", &exec), 0);
    ASSERT_NE(exec, nullptr);
    char id[RSV_ID_BUFFER] = "";

    // An add request that is sound in every other way.
    addRsvRequest add = request(RsvOpt_User, "alice", 2);
    add.execCmd = exec;
    add.text2 = strdup("with commands");
    EXPECT_EQ(vyq_rsvAdd(&add, id), -1);
    EXPECT_EQ(vyqerrno, 35);
    EXPECT_EQ(add.text2, nullptr);
    EXPECT_EQ(add.execCmd, exec);
    EXPECT_EQ(log.count("vyq_rsvAdd: " + line), 1) << log.text();

    // A modification of its commands: a well-formed record is refused as
    // untravelling, a record without its command by the check itself.
    modRsvRequest mod{};
    mod.rsvId = const_cast<char*>("alice#0");
    mod.add.options = RsvOpt_Exec;
    mod.add.execCmd = exec;
    EXPECT_EQ(vyq_rsvModify(&mod), -1);
    EXPECT_EQ(vyqerrno, 35);
    EXPECT_EQ(log.count("vyq_rsvModify: " + line), 1) << log.text();
    rsvExecInfo noCommand{};
    mod.add.execCmd = &noCommand;
    EXPECT_EQ(vyq_rsvModify(&mod), -1);
    EXPECT_EQ(vyqerrno, 35);
    rsvExecInfo noEvents{const_cast<char*>("/bin/true"), 2, nullptr};
    mod.add.execCmd = &noEvents;
    EXPECT_EQ(vyq_rsvModify(&mod), -1);
    EXPECT_EQ(vyqerrno, 35);
    mod.add.execCmd = nullptr;
    EXPECT_EQ(vyq_rsvModify(&mod), -1);
    EXPECT_EQ(vyqerrno, 35);
    EXPECT_EQ(log.count(line), 2);
    EXPECT_EQ(traffic(), 0);

    // Without the commands the same requests go through.
    add.execCmd = nullptr;
    ASSERT_EQ(vyq_rsvAdd(&add, id), 0) << vyqerrno;
    EXPECT_EQ(m_master->count(45), 1);
    EXPECT_EQ(RsvExecCmd_free(&exec), 0);
}

TEST_F(RsvClientTest, TheDaemonsAnswersBecomeTheErrorNumber) {
    m_master->requestSteps(46, {VqmServer::Step{VqmServer::Step::Reply, 191}});
    EXPECT_EQ(vyq_rsvRemove("nobody#1"), -1);
    EXPECT_EQ(vyqerrno, 191);
    m_master->requestSteps(45, {VqmServer::Step{VqmServer::Step::Reply, 190}});
    char id[RSV_ID_BUFFER] = "";
    addRsvRequest r = request(RsvOpt_User, "alice", 2);
    EXPECT_EQ(vyq_rsvAdd(&r, id), -1);
    EXPECT_EQ(vyqerrno, 190);
    m_master->requestSteps(125, {VqmServer::Step{VqmServer::Step::Reply, 311}});
    modRsvRequest mod{};
    mod.rsvId = const_cast<char*>("nobody#1");
    mod.add.options = RsvOpt_Disable;
    mod.text2 = const_cast<char*>("4:5");
    EXPECT_EQ(vyq_rsvModify(&mod), -1);
    EXPECT_EQ(vyqerrno, 311);
}

}  // namespace
