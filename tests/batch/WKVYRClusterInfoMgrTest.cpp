// Cluster membership: which cluster lists the local host, by its short name,
// and what a failure to read tells. The batch library's readers of the shared
// and cluster files are stood in for by tables, so that hosts of any name can
// be listed; the real daemon reads the configuration's files (its server
// information names the cluster "wkcluster").
#include "batch/WKVYRClusterInfoMgr.h"

#include <gtest/gtest.h>

#include <list>
#include <map>
#include <string>
#include <vector>

#include "common/WKCfgMgr.h"
#include "common/WKException.h"
#include "support/LogCapture.h"

namespace {

using ClusterFile = WKVYRClusterInfoMgr::ClusterFile;

// What the files say: the clusters of the shared file (none when it cannot
// be read) and the readable cluster files by cluster name.
struct Files {
    bool sharedReadable = true;
    std::vector<std::string> clusters;
    std::map<std::string, ClusterFile> readable;
};

ClusterFile cluster(const std::vector<std::string>& hosts, const std::string& manager = "",
                    const std::list<std::string>& admins = {}) {
    ClusterFile file;
    file.hosts = hosts;
    file.manager = manager;
    file.admins = admins;
    return file;
}

struct Outcome {
    int code = 0;
    std::string cluster;
    std::string manager;
    std::list<std::string> admins;
};

Outcome membership(const Files& files, const std::string& localHost) {
    WKCfgMgr::getCfgMgr()->setParam("VYR_CONFDIR", "/conf");
    WKVYRClusterInfoMgr::Readers readers;
    readers.readShared = [&](const std::string& path, std::vector<std::string>& clusters) {
        EXPECT_EQ(path, "/conf/vyr.shared");
        clusters = files.clusters;
        return files.sharedReadable;
    };
    readers.readCluster = [&](const std::string& path, ClusterFile& file) {
        const std::string prefix = "/conf/vyr.cluster.";
        auto found = files.readable.find(path.substr(prefix.size()));
        if (path.compare(0, prefix.size(), prefix) != 0 || found == files.readable.end()) {
            return false;
        }
        file = found->second;
        return true;
    };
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
    Files files;
    files.clusters = {"alpha", "beta", "gamma"};
    files.readable["alpha"] = cluster({"node1", "node2"});
    files.readable["beta"] = cluster({"node7.other.org", "web3"}, "boss", {"boss", "ann", "bob"});
    files.readable["gamma"] = cluster({"web3"}, "", {"zed"});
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
        // No local host name: no cluster lists it.
        {"", 28, ""},
    };
    for (const Case& c : cases) {
        Outcome outcome = membership(files, c.localHost);
        EXPECT_EQ(outcome.code, c.code) << c.localHost;
        EXPECT_EQ(outcome.cluster, c.cluster) << c.localHost;
    }
    // A cluster without administrators has none; the manager and the
    // administrators are the found cluster's.
    EXPECT_TRUE(membership(files, "node1").admins.empty());
    Outcome beta = membership(files, "node7");
    EXPECT_EQ(beta.manager, "boss");
    EXPECT_EQ(beta.admins, (std::list<std::string>{"boss", "ann", "bob"}));
}

TEST(WKVYRClusterInfoMgr, FailsWithTheCodeOfWhatCouldNotBeRead) {
    LogCapture log;
    Files files;
    files.sharedReadable = false;
    EXPECT_EQ(membership(files, "node1").code, 8);
    // A shared file that names no cluster: 9.
    files.sharedReadable = true;
    EXPECT_EQ(membership(files, "node1").code, 9);
    // The first cluster readable but without the host, the second unreadable:
    // 9, not 28.
    files.clusters = {"alpha", "beta"};
    files.readable["alpha"] = cluster({"node1"});
    EXPECT_EQ(membership(files, "elsewhere").code, 9);
    // Both readable, neither with the host: 28.
    files.readable["beta"] = cluster({"node2"});
    EXPECT_EQ(membership(files, "elsewhere").code, 28);
}

TEST(WKVYRClusterInfoMgr, IsMadeOnceAndAnsweredOnlyOnceMade) {
    LogCapture log;
    EXPECT_THROW(WKVYRClusterInfoMgr::getClusterInfoMgr(), WKCommonException);
    // The first init fails; the instance stays and a second creation does
    // nothing, though the files would answer now.
    Files files;
    files.sharedReadable = false;
    WKVYRClusterInfoMgr::Readers readers;
    readers.readShared = [&](const std::string&, std::vector<std::string>& clusters) {
        clusters = {"alpha"};
        return files.sharedReadable;
    };
    readers.readCluster = [](const std::string&, ClusterFile& file) {
        file = cluster({"here"});
        return true;
    };
    readers.localHost = [] { return std::string("here"); };
    WKCfgMgr::getCfgMgr()->setParam("VYR_CONFDIR", "/conf");
    EXPECT_THROW(WKVYRClusterInfoMgr::createInstance(readers), WKCommonException);
    files.sharedReadable = true;
    WKVYRClusterInfoMgr::createInstance(readers);
    EXPECT_EQ(WKVYRClusterInfoMgr::getClusterInfoMgr()->getClusterName(), "");
    WKVYRClusterInfoMgr::cleanup();
    EXPECT_THROW(WKVYRClusterInfoMgr::getClusterInfoMgr(), WKCommonException);
}
