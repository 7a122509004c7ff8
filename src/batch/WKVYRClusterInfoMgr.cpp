#include "batch/WKVYRClusterInfoMgr.h"

#include <strings.h>

#include <atomic>
#include <fstream>
#include <sstream>

#include "batchlib/comm/hostName.h"
#include "common/WKCfgMgr.h"
#include "common/WKException.h"
#include "common/logMessage.h"

namespace {

const char* const kSource = "WKVYRClusterInfoMgr";
std::atomic<WKVYRClusterInfoMgr*> g_instance{nullptr};

std::string shortName(const std::string& host) {
    return host.substr(0, host.find('.'));
}

// The batch library's readers of the shared and cluster files are not part
// of the library yet; until they are, these read the little that cluster
// membership needs: the names of the Cluster section, and the Host and
// ClusterAdmins sections of a cluster file. Lines are words; "#" begins a
// comment; sections run from "Begin <name>" to "End <name>", in any case.
std::vector<std::string> wordsOf(const std::string& line) {
    std::string text = line.substr(0, line.find('#'));
    for (char& c : text) {
        if (c == '(' || c == ')' || c == '=') {
            c = ' ';
        }
    }
    std::istringstream in(text);
    std::vector<std::string> words;
    std::string word;
    while (in >> word) {
        words.push_back(word);
    }
    return words;
}

// The lines of every section of a file, by section name (lower case); false
// when the file cannot be read.
bool readSections(const std::string& path,
                  std::vector<std::pair<std::string, std::vector<std::string>>>& sections) {
    std::ifstream in(path);
    if (!in) {
        return false;
    }
    std::string line;
    std::string current;
    while (std::getline(in, line)) {
        std::vector<std::string> words = wordsOf(line);
        if (words.size() >= 2 && strcasecmp(words[0].c_str(), "begin") == 0) {
            current = words[1];
            for (char& c : current) {
                c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
            }
            sections.emplace_back(current, std::vector<std::string>());
        } else if (!words.empty() && strcasecmp(words[0].c_str(), "end") == 0) {
            current.clear();
        } else if (!current.empty() && !words.empty()) {
            sections.back().second.push_back(line.substr(0, line.find('#')));
        }
    }
    return !in.bad();
}

bool readSharedFile(const std::string& path, std::vector<std::string>& clusters) {
    std::vector<std::pair<std::string, std::vector<std::string>>> sections;
    if (!readSections(path, sections)) {
        return false;
    }
    for (const auto& section : sections) {
        if (section.first != "cluster") {
            continue;
        }
        // The first line is the header of the columns.
        for (size_t i = 1; i < section.second.size(); ++i) {
            clusters.push_back(wordsOf(section.second[i]).front());
        }
    }
    return true;
}

bool readClusterFile(const std::string& path, WKVYRClusterInfoMgr::ClusterFile& cluster) {
    std::vector<std::pair<std::string, std::vector<std::string>>> sections;
    if (!readSections(path, sections)) {
        return false;
    }
    std::string base = path.substr(path.rfind('/') + 1);
    const std::string prefix = "vyr.cluster.";
    cluster.name = base.compare(0, prefix.size(), prefix) == 0 ? base.substr(prefix.size()) : base;
    std::list<std::string> managers;
    for (const auto& section : sections) {
        if (section.first == "host") {
            for (size_t i = 1; i < section.second.size(); ++i) {
                cluster.hosts.push_back(wordsOf(section.second[i]).front());
            }
        } else if (section.first == "clusteradmins") {
            for (const std::string& line : section.second) {
                std::vector<std::string> words = wordsOf(line);
                std::string key = words.front();
                std::list<std::string>& into =
                    strncasecmp(key.c_str(), "clustermanager", 14) == 0 ? managers : cluster.admins;
                into.insert(into.end(), words.begin() + 1, words.end());
            }
        }
    }
    // Managers are administrators too, and come first.
    if (!managers.empty()) {
        cluster.manager = managers.front();
        cluster.admins.insert(cluster.admins.begin(), managers.begin(), managers.end());
    }
    return true;
}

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
    if (!WKCfgMgr::getCfgMgr()->getParam("VYR_CONFDIR", confDir)) {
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
