// The daemon on the embedded configuration: it starts through the batch
// library's full configuration read, and the cluster files of that
// configuration name the local host in the stand-in cluster.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "batchlib/base/confEnv.h"
#include "batchlib/base/sharedConf.h"
#include "batchlib/base/vyErrno.h"
#include "batchlib/comm/clusterConf.h"
#include "batchlib/comm/hostName.h"
#include "batchlib/comm/nameService.h"
#include "support/DaemonRunner.h"

TEST(BatchConfiguration, DaemonStartsAndItsClusterFilesListTheLocalHost) {
    DaemonRunner daemon;
    ASSERT_TRUE(daemon.start()) << daemon.log();
    EXPECT_TRUE(daemon.running());

    // The same files, read the way the daemon reads them.
    setenv("VYR_ENVDIR", daemon.etcDir().c_str(), 1);
    resetConfEnv_();
    ASSERT_EQ(initenv_(nullptr, daemon.etcDir().c_str()), 0) << "vyerrno " << vyerrno;
    ASSERT_NE(genParams_[GP_VYR_CONFDIR].paramValue, nullptr);
    EXPECT_EQ(std::string(genParams_[GP_VYR_CONFDIR].paramValue), daemon.etcDir());
    std::string confDir = genParams_[GP_VYR_CONFDIR].paramValue;

    sharedConf* shared = vy_readshared((confDir + "/vyr.shared").c_str());
    ASSERT_NE(shared, nullptr) << vyerrno;
    const char* local = vy_getmyhostname2();
    ASSERT_NE(local, nullptr);
    std::string found;
    for (int i = 0; i < shared->numCls && found.empty(); ++i) {
        std::string path = confDir + "/vyr.cluster." + shared->clusterNames[i];
        clusterConf* conf = vy_readcluster(path.c_str(), shared->lsinfo, 1);
        ASSERT_NE(conf, nullptr) << path << " vyerrno " << vyerrno;
        for (int h = 0; h < conf->numHosts; ++h) {
            if (hostNamePrefixEq_(conf->hosts[h].hostName, local)) {
                found = shared->clusterNames[i];
                EXPECT_EQ(conf->hosts[h].isServer, 1);
                ASSERT_GE(conf->clinfo->nAdmins, 1);
                EXPECT_STREQ(conf->clinfo->admins[0], "root");
            }
        }
    }
    EXPECT_EQ(found, "wkcluster");
    // The library's own search over the same files agrees.
    char* mine = getmyclustername(shared->clusterNames, shared->numCls, shared->lsinfo);
    ASSERT_NE(mine, nullptr);
    EXPECT_STREQ(mine, "wkcluster");
    unsetenv("VYR_ENVDIR");
    int status = daemon.stop();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << daemon.log();
}
