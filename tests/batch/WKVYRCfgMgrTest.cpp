// The batch configuration queries over batch commands of a test's own: small
// scripts in a folder given as VYR_BINDIR, each printing the output a case
// gives it and noting the arguments it was run with; and over the stand-in
// batch system's own commands.
#include "batch/WKVYRCfgMgr.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "common/WKCfgMgr.h"
#include "common/WKException.h"
#include "lim/LimServer.h"
#include "support/SimCluster.h"
#include "support/TempDir.h"
#include "vqmaster/VqmServer.h"

namespace {

// VYR_BINDIR with one script per command: it prints the file "<command>
// <arguments>" when there is one, else "<command>", and appends its command
// line to calls.
class BatchCommands {
  public:
    explicit BatchCommands(const std::map<std::string, std::string>& outputs) {
        for (const char* command :
             {"vqhosts", "vyhosts", "vqqueues", "vqapp", "vqsla", "vqparams"}) {
            std::string path = m_dir.write(std::string("bin/") + command,
                                           "#!/bin/sh\nd=$(dirname \"$0\")/..\necho \"$(basename "
                                           "\"$0\") $*\" >> \"$d/calls\"\n"
                                           "f=\"$d/out/$(basename \"$0\") $*\"\n[ -f \"$f\" ] || "
                                           "f=\"$d/out/$(basename \"$0\")\"\n"
                                           "[ -f \"$f\" ] && cat \"$f\"\nexit 0\n");
            chmod(path.c_str(), 0755);
        }
        for (const auto& output : outputs) {
            m_dir.write("out/" + output.first, output.second);
        }
        WKCfgMgr::getCfgMgr()->setParam("VYR_BINDIR", m_dir.file("bin"));
        WKVYRCfgMgr::cleanup();
        WKVYRCfgMgr::init();
    }
    ~BatchCommands() { WKVYRCfgMgr::cleanup(); }
    std::string calls() const { return readFile(m_dir.file("calls")); }

  private:
    TempDir m_dir;
};

WKVYRCfgMgr* mgr() {
    return WKVYRCfgMgr::getVYRCfgMgr();
}

const char* const kIllegal = "vqhosts: Illegal Option -- b\nUsage: vqhosts [-w | -l]\n";

}  // namespace

// The "-b" probe decides whether the listings ask for "-b": an "illegal
// option" answer, in any case, means they do not.
TEST(WKVYRCfgMgr, TheHostListingsProbeDecidesTheAgentOption) {
    const struct {
        const char* probe;
        const char* queuesCall;
        const char* paramsCall;
    } cases[] = {
        {kIllegal, "vqqueues -w\n", "vqparams -l\n"},
        {"", "vqqueues -w -b\n", "vqparams -l -b\n"},
        {"HOST_NAME STATUS\n", "vqqueues -w -b\n", "vqparams -l -b\n"},
    };
    for (const auto& c : cases) {
        BatchCommands commands(
            {{"vqhosts -b", c.probe}, {"vqqueues", "QUEUE_NAME PRIO\nnormal 30\nnight 20\n\n"}});
        std::list<std::string> queues;
        mgr()->getQueues(queues);
        EXPECT_EQ(queues, (std::list<std::string>{"normal", "night"})) << c.probe;
        std::string calls = commands.calls();
        EXPECT_NE(calls.find(c.queuesCall), std::string::npos) << calls;
        EXPECT_NE(calls.find(c.paramsCall), std::string::npos) << calls;
    }
}

// A listing that fails leaves the caller's list as it was; service classes are
// appended; a host listing fills Name, Status, Type, Model and Server.
TEST(WKVYRCfgMgr, ListingsFillOrLeaveTheCallersList) {
    BatchCommands commands({{"vqhosts -b", kIllegal},
                            {"vqqueues", "Failed in an LSF library call\n"},
                            {"vqsla",
                             "SERVICE CLASS NAME:  gold\r\n -- top\nSERVICE CLASS NAME:  "
                             "silver\nSERVICE CLASS NAME:  tail"},
                            {"vqhosts -w", "HOST_NAME STATUS JL/U\nhostA ok -\nhostB closed -\n"},
                            {"vyhosts -w",
                             "HOST_NAME type model cpuf ncpus maxmem maxswp server\n"
                             "hostB LINUX64 X86 1.0 4 1G 0M Yes\n"
                             "hostC LINUX X86 1.0 4 1G 0M Yes\n"}});
    std::list<std::string> queues{"kept"};
    mgr()->getQueues(queues);
    EXPECT_EQ(queues, std::list<std::string>{"kept"});
    std::list<std::string> services;
    mgr()->getServiceClasses(services);
    mgr()->getServiceClasses(services);
    EXPECT_EQ(services, (std::list<std::string>{"gold", "silver", "gold", "silver"}));

    std::list<Ref<WKVYRHostInfo>> hosts;
    mgr()->getHostProperties(hosts);
    ASSERT_EQ(hosts.size(), 2u);
    EXPECT_EQ(hosts.front()->getName(), "hostA");
    EXPECT_EQ(hosts.front()->getStatus(), "ok");
    EXPECT_EQ(hosts.front()->getType(), "Unknown Type");
    EXPECT_FALSE(hosts.front()->isServer());
    EXPECT_EQ(hosts.back()->getName(), "hostB");
    EXPECT_EQ(hosts.back()->getStatus(), "closed");
    EXPECT_EQ(hosts.back()->getType(), "LINUX64");
    EXPECT_EQ(hosts.back()->getModel(), "X86");
    EXPECT_TRUE(hosts.back()->isServer());
}

// One host's record, from both long listings; processor counts that are no
// positive number count 1.
TEST(WKVYRCfgMgr, HostInformationFromBothLongListings) {
    BatchCommands commands(
        {{"vqhosts -b", kIllegal},
         {"vyhosts -l hostA",
          "\nHOST_NAME:  hostA\ntype model cpuf ncpus ndisks maxmem maxswp maxtmp rexpri server "
          "nprocs ncores nthreads\nUNKNOWN_AU X86 2.5 8 1 16G 2G 10G 0 Yes 4 -3 2\n\nRESOURCES: "
          "(linux fast)\n"},
         {"vqhosts -l hostA",
          "HOST  hostA\n\nSTATUS CPUF JL/U MAX NJOBS RUN SSUSP USUSP RSV "
          "DISPATCH_WINDOW\nok 2.50 - 8 0 0 0 0 0 (8:00-18:00) (20:00-22:00)\n"},
         {"vyhosts -l ghost", "ghost: Unknown host\n"}});
    WKVYRHostInfo host;
    mgr()->getHostInfo("hostA", host);
    EXPECT_EQ(host.getName(), "hostA");
    EXPECT_EQ(host.getType(), "UNKNOWN_AUTO_DETECT");
    EXPECT_TRUE(host.isServer());
    EXPECT_EQ(host.getCpuCount(), 4);
    EXPECT_EQ(host.getCpuFactor(), "2.5");
    EXPECT_EQ(host.getMaxMemory(), "16G");
    EXPECT_EQ(host.getMaxTempSpace(), "10G");
    EXPECT_EQ(host.getResources(), "(linux fast)");
    EXPECT_EQ(host.getDispatchWindows(), "(8:00-18:00) (20:00-22:00)");
    WKVYRHostInfo ghost;
    try {
        mgr()->getHostInfo("ghost", ghost);
        ADD_FAILURE() << "no exception";
    } catch (const WKCommonException& e) {
        EXPECT_EQ(e.getCode(), 33);
    }
}

// The maximum user priority: a number after "=", -1 without one, -2 while the
// batch system is down (also when the command itself reported no failure).
TEST(WKVYRCfgMgr, MaxUserPriorityFromTheParameters) {
    const struct {
        const char* output;
        int priority;
    } cases[] = {
        {"The maximum job priority a user can give:\n    MAX_USER_PRIORITY = 100\n", 100},
        {"MAX_USER_PRIORITY\n", -1},
        {"DEFAULT_QUEUE = normal\n", -1},
        {"VYR is down. Please wait ...\n", -2},
        {"batch daemon not responding ... still trying\n", -2},
    };
    for (const auto& c : cases) {
        BatchCommands commands({{"vqhosts -b", kIllegal}, {"vqparams -l", c.output}});
        EXPECT_EQ(mgr()->getMaxUserPriority(false), c.priority) << c.output;
    }
}

// Without QN_LOCAL_JOBS_LIMIT the limit follows the local host's processors
// as the batch system counts them: four fewer than two gives one job, more
// gives two fewer than the processors.
TEST(WKVYRCfgMgr, LocalJobsLimitFollowsTheLocalHostsProcessors) {
    const struct {
        const char* counts;
        const char* limit;
    } cases[] = {{"8 2 1", "14"}, {"2 1 1", "1"}, {"4 1 2", "2"}};
    for (const auto& c : cases) {
        BatchCommands commands(
            {{"vqhosts -b", kIllegal},
             {"vyhosts", std::string("HOST_NAME:  here\ntype model cpuf ncpus ndisks maxmem maxswp "
                                     "maxtmp rexpri server nprocs ncores nthreads\nLINUX64 X86 1.0 "
                                     "8 1 1G 0M 0M 0 Yes ") +
                             c.counts + "\n"},
             {"vqhosts", "STATUS\nok\n"}});
        std::string value;
        WKCfgMgr::getCfgMgr()->validateParameterValue("QN_LOCAL_JOBS_LIMIT", value);
        EXPECT_EQ(value, c.limit) << c.counts;
    }
}

// The stand-in batch system's own commands, as the daemon runs them.
TEST(WKVYRCfgMgr, TheStandInCommandsAnswer) {
    SimCluster cluster;
    setenv("VYR_ENVDIR", cluster.etcDir().c_str(), 1);
    WKCfgMgr::getCfgMgr()->setParam("VYR_BINDIR", WK_SIM_BIN_DIR);
    WKVYRCfgMgr::cleanup();
    WKVYRCfgMgr::init();
    EXPECT_EQ(mgr()->getMaxUserPriority(false), 100);
    std::list<std::string> queues;
    mgr()->getQueues(queues);
    EXPECT_EQ(queues, std::list<std::string>{"normal"});
    EXPECT_NE(mgr()->getQueueInfo("normal").find("QUEUE: normal"), std::string::npos);
    std::list<std::string> profiles{"old"};
    mgr()->getAppProfiles(profiles);
    EXPECT_TRUE(profiles.empty());
    WKVYRCfgMgr::cleanup();
    unsetenv("VYR_ENVDIR");
}

// A group load that outlives its time limit keeps the manager it uses: cleanup
// releases the daemon's hold, the late load ends on a live object and frees
// it, and the next manager loads afresh.
TEST(WKVYRCfgMgr, AGroupLoadThatTimedOutKeepsItsManagerPastCleanup) {
    LimServer::Options limOptions;
    limOptions.masterName = "localhost";
    LimServer lim(limOptions);
    VqmServer master(VqmServer::Options{});
    std::string error;
    ASSERT_TRUE(lim.start(&error)) << error;
    ASSERT_TRUE(master.start(&error)) << error;
    SimCluster cluster(lim.port(), master.port());
    setenv("VYR_ENVDIR", cluster.etcDir().c_str(), 1);
    master.setGroups({{"wkgrp", 0, "bob carol", "ann"}});
    VqmServer::Step late;
    late.delayMs = 5000;
    master.requestSteps(7, {late});
    WKVYRCfgMgr::cleanup();
    WKVYRCfgMgr::init();
    std::weak_ptr<WKVYRCfgMgr> first = WKVYRCfgMgr::shareVYRCfgMgr();
    std::list<Ref<WKVYRUserGroupInfo>> groups;
    EXPECT_THROW(WKVYRCfgMgr::loadUserGroupsWithin(groups, 1), WKCommonException);
    EXPECT_TRUE(groups.empty());
    WKVYRCfgMgr::cleanup();
    // The master has not answered yet: the load still holds the manager.
    EXPECT_FALSE(first.expired());
    for (int i = 0; i < 600 && !first.expired(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_TRUE(first.expired());
    EXPECT_EQ(master.count(7), 1);
    WKVYRCfgMgr::init();
    WKVYRCfgMgr::loadUserGroupsWithin(groups, 60);
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups.front()->getName(), "wkgrp");
    WKVYRCfgMgr::cleanup();
    unsetenv("VYR_ENVDIR");
}
