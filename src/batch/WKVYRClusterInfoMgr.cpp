#include "batch/WKVYRClusterInfoMgr.h"

#include <atomic>

#include "batchlib/base/sharedConf.h"
#include "batchlib/comm/clusterConf.h"
#include "batchlib/comm/hostName.h"
#include "common/WKException.h"
#include "common/WKSettings.h"
#include "common/logMessage.h"
#include "instance/WKMetadataInfo.h"

namespace {

const char* const kSource = "WKVYRClusterInfoMgr";
std::atomic<WKVYRClusterInfoMgr*> g_instance{nullptr};

std::string shortName(const std::string& host) {
    return host.substr(0, host.find('.'));
}

// The shared configuration read last: the cluster files are read against its
// resources, host types and models. Both readers keep their results in
// process-wide storage; init runs on the start-up thread alone.
sharedConf* g_shared = nullptr;

bool readSharedFile(const std::string& path, std::vector<std::string>& clusters) {
    g_shared = vy_readshared(path.c_str());
    if (g_shared == nullptr) {
        return false;
    }
    for (int i = 0; i < g_shared->numCls; ++i) {
        clusters.emplace_back(g_shared->clusterNames[i]);
    }
    return true;
}

bool readClusterFile(const std::string& path, WKVYRClusterInfoMgr::ClusterFile& cluster) {
    if (g_shared == nullptr) {
        return false;
    }
    clusterConf* conf = vy_readcluster(path.c_str(), g_shared->lsinfo, 0);
    if (conf == nullptr) {
        return false;
    }
    std::string base = path.substr(path.rfind('/') + 1);
    const std::string prefix = "vyr.cluster.";
    cluster.name = base.compare(0, prefix.size(), prefix) == 0 ? base.substr(prefix.size()) : base;
    for (int i = 0; i < conf->numHosts; ++i) {
        cluster.hosts.emplace_back(conf->hosts[i].hostName);
    }
    if (conf->clinfo != nullptr) {
        cluster.manager = conf->clinfo->managerName;
        for (int i = 0; i < conf->clinfo->nAdmins; ++i) {
            cluster.admins.emplace_back(conf->clinfo->admins[i]);
        }
    }
    return true;
}

// The instances' metadata tells the cluster's name, empty while there is no
// cluster information.
std::string clusterNameOrEmpty() {
    try {
        return WKVYRClusterInfoMgr::getClusterInfoMgr()->getClusterName();
    } catch (const WKException&) {
        return std::string();
    }
}

const bool g_namesMetadata = (WKMetadataInfo::setClusterNameSource(&clusterNameOrEmpty), true);

}  // namespace

WKVYRClusterInfoMgr::Readers WKVYRClusterInfoMgr::defaultReaders() {
    Readers readers;
    readers.readShared = &readSharedFile;
    readers.readCluster = &readClusterFile;
    readers.localHost = [] {
        const char* name = vy_getmyhostname2();
        return name == nullptr ? std::string() : std::string(name);
    };
    return readers;
}

void WKVYRClusterInfoMgr::createInstance() {
    createInstance(defaultReaders());
}

void WKVYRClusterInfoMgr::createInstance(const Readers& readers) {
    if (g_instance.load() != nullptr) {
        return;
    }
    auto* mgr = new WKVYRClusterInfoMgr(readers);
    g_instance.store(mgr);
    mgr->init();
}

WKVYRClusterInfoMgr* WKVYRClusterInfoMgr::getClusterInfoMgr() {
    WKVYRClusterInfoMgr* mgr = g_instance.load();
    if (mgr == nullptr) {
        throwSingletonMissing(kSource, "WKVYRClusterInfoMgr::getClusterInfoMgr", __LINE__);
    }
    return mgr;
}

void WKVYRClusterInfoMgr::cleanup() {
    delete g_instance.exchange(nullptr);
}

void WKVYRClusterInfoMgr::init() {
    std::string confDir;
    if (!WKSettings::VYR_CONFDIR.read(confDir)) {
        throw WKCommonException(10, 3);
    }
    std::string sharedPath = confDir + "/vyr.shared";
    logMessage(kSource, 7, "WKVYRClusterInfoMgr::init: vyr.shared file [%s]", sharedPath.c_str());
    std::vector<std::string> clusters;
    if (!m_readers.readShared(sharedPath, clusters)) {
        logMessage(kSource, 9, "vy_readshared failed: %m");
        throw WKCommonException(8, 3);
    }
    logMessage(kSource, 7, "WKVYRClusterInfoMgr::init: Number of clusters [%d]",
               static_cast<int>(clusters.size()));
    logMessage(kSource, 7, "WKVYRClusterInfoMgr::init: Clusters names are:");
    ClusterFile found;
    bool lastRead = false;
    for (size_t i = 0; i < clusters.size(); ++i) {
        logMessage(kSource, 7, "WKVYRClusterInfoMgr::init: cluster name[%d]: %s",
                   static_cast<int>(i), clusters[i].c_str());
        ClusterFile cluster;
        lastRead = m_readers.readCluster(confDir + "/vyr.cluster." + clusters[i], cluster);
        if (lastRead && inCluster(cluster)) {
            logMessage(kSource, 9, "WKVYRClusterInfoMgr::init: in cluster %s", clusters[i].c_str());
            m_clusterName = clusters[i];
            found = cluster;
            break;
        }
    }
    if (!lastRead) {
        logMessage(kSource, 9, "WKVYRClusterInfoMgr::init: Can't find cluster for this host");
        throw WKCommonException(9, 3);
    }
    if (m_clusterName.empty()) {
        logMessage(kSource, 9, "WKVYRClusterInfoMgr::init: Can't find host in any cluster");
        throw WKCommonException(28, 3);
    }
    m_clusterManager = found.manager;
    m_clusterAdmins.insert(m_clusterAdmins.end(), found.admins.begin(), found.admins.end());
    logMessage(kSource, 9, "WKVYRClusterInfoMgr::init: Member of cluster [%s]",
               m_clusterName.c_str());
    logMessage(kSource, 9, "WKVYRClusterInfoMgr::init: Cluster manager [%s]",
               m_clusterManager.c_str());
    for (const std::string& admin : m_clusterAdmins) {
        logMessage(kSource, 7, "WKVYRClusterInfoMgr::init: Admin [%s]", admin.c_str());
    }
}

bool WKVYRClusterInfoMgr::inCluster(const ClusterFile& cluster) const {
    std::string official = m_readers.localHost ? m_readers.localHost() : std::string();
    if (official.empty()) {
        return false;
    }
    std::string mine = shortName(official);
    logMessage(kSource, 7, "inCluster: my hostname: %s", official.c_str());
    for (size_t i = 0; i < cluster.hosts.size(); ++i) {
        logMessage(kSource, 9, "inCluster: host[%d]: %s", static_cast<int>(i),
                   cluster.hosts[i].c_str());
        if (shortName(cluster.hosts[i]) == mine) {
            logMessage(kSource, 9, "inCluster: host %s belongs to cluster %s", official.c_str(),
                       cluster.name.c_str());
            return true;
        }
    }
    return false;
}
