#pragma once

#include <functional>
#include <list>
#include <string>
#include <vector>

// The cluster the local host belongs to, its manager and its administrators,
// found once at start-up: the batch system's shared file "vyr.shared" names
// the clusters, and the first cluster file "vyr.cluster.<name>" (both in
// VYR_CONFDIR) whose hosts include the local host, compared by the short
// names before the first ".", is the host's cluster.
//
// Created and filled on the start-up thread; only read afterwards.
class WKVYRClusterInfoMgr final {
  public:
    // What one cluster file tells.
    struct ClusterFile {
        std::string name;
        std::string manager;
        std::list<std::string> admins;
        std::vector<std::string> hosts;
    };
    // How the files are read and the local host is named: the cluster names
    // of a shared file, the content of a cluster file (each false when the
    // file cannot be read), and the local host's official name (empty when
    // unknown).
    struct Readers {
        std::function<bool(const std::string& path, std::vector<std::string>& clusters)> readShared;
        std::function<bool(const std::string& path, ClusterFile& cluster)> readCluster;
        std::function<std::string()> localHost;
    };

    // Creates the instance and fills it (init) unless it exists. What init
    // throws reaches the caller; the instance stays, as far as it was filled.
    static void createInstance();
    // The same with other readers.
    static void createInstance(const Readers& readers);
    // The instance; message 26001 and WKCommonException 2 before creation.
    static WKVYRClusterInfoMgr* getClusterInfoMgr();
    static void cleanup();
    // The batch system's own readers of the files and the host name.
    static Readers defaultReaders();

    // Throws WKCommonException (severity 3): 10 without VYR_CONFDIR, 8 when
    // "vyr.shared" cannot be read, 9 when the last cluster file tried cannot
    // be read (or no cluster is named), 28 when no cluster lists the host.
    void init();
    bool inCluster(const ClusterFile& cluster) const;

    const std::string& getClusterName() const { return m_clusterName; }
    const std::string& getClusterManager() const { return m_clusterManager; }
    const std::list<std::string>& getClusterAdmins() const { return m_clusterAdmins; }
    const std::list<std::string>& getAdmins() const { return m_clusterAdmins; }

  private:
    explicit WKVYRClusterInfoMgr(Readers readers) : m_readers(std::move(readers)) {}

    std::string m_clusterName;
    std::string m_clusterManager;
    std::list<std::string> m_clusterAdmins;
    Readers m_readers;
};
