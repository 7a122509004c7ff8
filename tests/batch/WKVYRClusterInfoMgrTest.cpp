// Cluster membership from the batch system's shared and cluster files, real
// files in a work directory of the test's own.
#include "batch/WKVYRClusterInfoMgr.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "FollowerTestSupport.h"
#include "common/WKCfgMgr.h"
#include "common/WKException.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

namespace {

std::string clusterFile(const std::vector<std::string>& hosts, const std::string& admins) {
    std::string text;
    if (!admins.empty()) {
        text += "Begin ClusterAdmins\n" + admins + "\nEnd ClusterAdmins\n";
    }
    text += "Begin Host\nHOSTNAME  MODEL   server\n";
    for (const std::string& host : hosts) {
        text += host + "  X86_64  1\n";
    }
    return text + "End Host\n";
}

// The code init throws for a configuration, 0 when it finds the cluster; and
// what it found.
struct Outcome {
    int code = 0;
    std::string cluster;
    std::string manager;
    std::list<std::string> admins;
};

Outcome membership(const std::string& localHost) {
    WKVYRClusterInfoMgr::Readers readers = WKVYRClusterInfoMgr::defaultReaders();
    readers.localHost = [localHost] { return localHost; };
    Outcome outcome;
    try {
        WKVYRClusterInfoMgr::createInstance(readers);
    } catch (const WKCommonException& e) {
        outcome.code = e.getCode();
        EXPECT_EQ(e.getSeverity(), 3);
    }
    WKVYRClusterInfoMgr* mgr = WKVYRClusterInfoMgr::getClusterInfoMgr();
    outcome.cluster = mgr->getClusterName();
    outcome.manager = mgr->getClusterManager();
    outcome.admins = mgr->getClusterAdmins();
    WKVYRClusterInfoMgr::cleanup();
    return outcome;
}

}  // namespace

TEST(WKVYRClusterInfoMgr, FindsTheFirstClusterThatListsTheLocalHostByItsShortName) {
    LogCapture log;
    TempDir conf;
    WKCfgMgr::getCfgMgr()->setParam("VYR_CONFDIR", conf.path());
    writeFile(conf.file("vyr.shared"),
              "Begin Cluster\nCLUSTERNAME  SERVERS\nalpha (m1)\nbeta (m2)\ngamma (m3)\n"
              "End Cluster\n");
    writeFile(conf.file("vyr.cluster.alpha"), clusterFile({"node1", "node2"}, ""));
    writeFile(conf.file("vyr.cluster.beta"),
              clusterFile({"node7.other.org", "web3"},
                          "ClusterManager = (boss)\nAdministrators = (ann bob)"));
    writeFile(conf.file("vyr.cluster.gamma"), clusterFile({"web3"}, "Administrators = (zed)"));

    struct Case {
        std::string localHost;
        int code;
        std::string cluster;
    };
    const std::vector<Case> cases = {
        // The official name has a domain, the file the short name alone.
        {"node2.example.org", 0, "alpha"},
        // The file's name carries another domain.
        {"node7.example.org", 0, "beta"},
        // Listed by beta and gamma: the first in the shared file's order wins.
        {"web3", 0, "beta"},
        // Case matters.
        {"NODE1", 28, ""},
        {"", 28, ""},
    };
    for (const Case& c : cases) {
        Outcome outcome = membership(c.localHost);
        EXPECT_EQ(outcome.code, c.code) << c.localHost;
        EXPECT_EQ(outcome.cluster, c.cluster) << c.localHost;
    }
    // A cluster without administrators has none; beta's manager comes first
    // among its administrators.
    EXPECT_TRUE(membership("node1").admins.empty());
    Outcome beta = membership("node7");
    EXPECT_EQ(beta.manager, "boss");
    EXPECT_EQ(beta.admins, (std::list<std::string>{"boss", "ann", "bob"}));
}

TEST(WKVYRClusterInfoMgr, FailsWithTheCodeOfWhatCouldNotBeRead) {
    LogCapture log;
    TempDir conf;
    WKCfgMgr* cfg = WKCfgMgr::getCfgMgr();
    cfg->setParam("VYR_CONFDIR", conf.path());
    // No shared file: 8.
    EXPECT_EQ(membership("node1").code, 8);
    // A shared file that names no cluster: 9.
    writeFile(conf.file("vyr.shared"), "Begin Cluster\nCLUSTERNAME SERVERS\nEnd Cluster\n");
    EXPECT_EQ(membership("node1").code, 9);
    // The first cluster readable but without the host, the second unreadable:
    // 9, not 28.
    writeFile(conf.file("vyr.shared"),
              "Begin Cluster\nCLUSTERNAME SERVERS\nalpha (m1)\nbeta (m2)\nEnd Cluster\n");
    writeFile(conf.file("vyr.cluster.alpha"), clusterFile({"node1"}, ""));
    EXPECT_EQ(membership("elsewhere").code, 9);
    // Both readable, neither with the host: 28.
    writeFile(conf.file("vyr.cluster.beta"), clusterFile({"node2"}, ""));
    EXPECT_EQ(membership("elsewhere").code, 28);
}

TEST(WKVYRClusterInfoMgr, IsMadeOnceAndAnsweredOnlyOnceMade) {
    LogCapture log;
    TempDir conf;
    WKCfgMgr::getCfgMgr()->setParam("VYR_CONFDIR", conf.path());
    EXPECT_THROW(WKVYRClusterInfoMgr::getClusterInfoMgr(), WKCommonException);
    // The first init fails (no shared file); the instance stays and a second
    // creation does nothing, though the files are there now.
    EXPECT_THROW(WKVYRClusterInfoMgr::createInstance(), WKCommonException);
    writeFile(conf.file("vyr.shared"),
              "Begin Cluster\nCLUSTERNAME SERVERS\nalpha (m1)\nEnd Cluster\n");
    WKVYRClusterInfoMgr::createInstance();
    EXPECT_EQ(WKVYRClusterInfoMgr::getClusterInfoMgr()->getClusterName(), "");
    WKVYRClusterInfoMgr::cleanup();
    EXPECT_THROW(WKVYRClusterInfoMgr::getClusterInfoMgr(), WKCommonException);
}
