// The embedded default configuration's users, hosts and queues files, as the
// run folder gets them, read by the readers.
#include <gtest/gtest.h>
#include <strings.h>
#include <sys/utsname.h>

#include <cstdlib>
#include <string>

#include "batchlib/base/batchErrors.h"
#include "batchlib/base/confEnv.h"
#include "batchlib/base/confPreproc.h"
#include "batchlib/base/sharedConf.h"
#include "batchlib/comm/clusterConf.h"
#include "batchlib/conf/hostsReader.h"
#include "batchlib/conf/queuesFile.h"
#include "batchlib/conf/usersReader.h"
#include "batchlib/support/LibLog.h"
#include "batchlib/support/ResolverHook.h"
#include "support/TempDir.h"

namespace {

TEST(EmbeddedConf, UsersHostsAndQueuesFilesReadWithoutAMessage) {
    TempDir run;
    // The script writes the configuration into the run folder, so the test reads what a real setup
    // would get. The quotes keep a path with blanks in one piece.
    std::string command = std::string(WK_SOURCE_DIR) + "/scripts/mkconf.sh '" + run.path() + "' '" +
                          run.file("sim") + "' >/dev/null";
    ASSERT_EQ(system(command.c_str()), 0);
    struct utsname self {};
    ASSERT_EQ(uname(&self), 0);
    // The hosts file is expected to end up with this machine as its single host; the comparison
    // below ignores case.
    const std::string host = self.nodename;
    // The local host resolves the same on every machine the test runs on.
    ResolverHook resolver;
    resolver.add(host, "127.0.0.1", host);
    LibLog log;
    resetConfEnv_();
    // The order matters: the cluster file is read against the lsinfo of the shared file, and the
    // later readers need both results.
    sharedConf* shared = vy_readshared(run.file("etc/vyr.shared").c_str());
    ASSERT_NE(shared, nullptr);
    clusterConf* cluster =
        vy_readcluster(run.file("etc/vyr.cluster.wkcluster").c_str(), shared->lsinfo, 0);
    ASSERT_NE(cluster, nullptr);

    confHandle* users = vy_getconf(run.file("etc/vyq.users").c_str());
    ASSERT_NE(users, nullptr);
    usersFileConf* usersResult = vyq_readuser(users, 1, cluster);
    ASSERT_NE(usersResult, nullptr) << log.text();
    // A result alone does not show that the file was accepted whole, so the error number and the
    // log are looked at too.
    EXPECT_EQ(vyqerrno, 0) << log.text();
    ASSERT_EQ(usersResult->numUsers, 1);
    EXPECT_STREQ(usersResult->users[0].user, "default");

    confHandle* hosts = vy_getconf(run.file("etc/vyq.hosts").c_str());
    ASSERT_NE(hosts, nullptr);
    hostsFileConf* hostsResult = vyq_readhost(hosts, shared->lsinfo, 1, cluster);
    ASSERT_NE(hostsResult, nullptr) << log.text();
    EXPECT_EQ(vyqerrno, 0) << log.text();
    ASSERT_EQ(hostsResult->numHosts, 1) << log.text();
    EXPECT_EQ(strcasecmp(hostsResult->hosts[0].host, host.c_str()), 0)
        << hostsResult->hosts[0].host;
    EXPECT_EQ(hostsResult->hosts[0].maxJobs, -1);
    // The queues as the checking daemons read them, against those results.
    confHandle* queues = vy_getconf(run.file("etc/vyq.queues").c_str());
    ASSERT_NE(queues, nullptr);
    queuesFileConf* queuesResult = vyq_readqueue(queues, shared->lsinfo, 1, shared, cluster);
    ASSERT_NE(queuesResult, nullptr) << log.text();
    EXPECT_EQ(vyqerrno, 0) << log.text();
    ASSERT_EQ(queuesResult->numQueues, 3) << log.text();
    EXPECT_STREQ(queuesResult->queues[0].queue, "normal");
    // The two blanks at the end are part of the text the reader stores.
    EXPECT_STREQ(queuesResult->queues[1].preemption, "PREEMPTIVE[normal]  ");
    EXPECT_STREQ(queuesResult->queues[2].queue, "short");
    // These are the names the readers put before their messages, and "File " catches the usual
    // start of a message from any other check.
    for (const char* reader : {"vyq_readuser", "vyq_readhost", "vyq_readqueue", "do_Users",
                               "do_Hosts", "do_Queues", "File "}) {
        EXPECT_FALSE(log.has(reader)) << log.text();
    }
    // The queues go first because they were read against the hosts and users results, which must
    // last until then.
    freeQConf(1);
    freeConfHandle_(queues);
    freeHostsConf(hostsResult, 0);
    freeUsersConf(usersResult, 0);
    freeConfHandle_(users);
    freeConfHandle_(hosts);
}

}  // namespace
