#pragma once

#include <list>
#include <string>

// The cluster the local host belongs to, its manager and its administrators, as
// the batch system's shared and cluster files tell them. Until the batch system
// monitoring reads those files this record stays empty: no cluster.
class WKVYRClusterInfoMgr {
  public:
    virtual ~WKVYRClusterInfoMgr() = default;

    static void createInstance();
    static WKVYRClusterInfoMgr* getClusterInfoMgr();
    static void cleanup();

    const std::string& getClusterName() const { return m_clusterName; }
    const std::string& getClusterManager() const { return m_clusterManager; }
    const std::list<std::string>& getAdmins() const { return m_admins; }

  private:
    WKVYRClusterInfoMgr() = default;

    std::string m_clusterName;
    std::string m_clusterManager;
    std::list<std::string> m_admins;
};
